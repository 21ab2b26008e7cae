// The platform seam, Linux side: the project's own small Win32 layer over POSIX.
//
// Logic files include "platform.h" and call Win32 by its own names; on Linux this header is the
// one they find. The layer offers just the calls the project makes, each with the behaviour the
// platform documents for it: the same results, the same failures and the same GetLastError
// values, so that one set of tests holds for the layer and for real Windows. Where POSIX cannot
// show a Win32 behaviour, the layer's choice is written beside the call.
//
// What holds for every call:
//   - Paths are narrow strings. Backslash and slash both separate path parts. A drive prefix
//     (any letter, "C:") names the one POSIX root, so "C:\tmp\a" is /tmp/a. A relative name
//     is taken from the current folder, and "." and ".." are resolved on the name itself, as
//     the platform does, before the file system sees it.
//   - Names are case-insensitive and case-preserving, as on the platform: "SETUP.EXE" and
//     "setup.exe" name one file, which keeps the spelling it was created with. Letters fold in
//     the layer's ANSI code page, 1252. A POSIX folder may hold names that differ only in case
//     (made outside the layer): the exact spelling then wins, else the first in byte order.
//   - The platform's name normalisation applies: the last part of a name loses its trailing
//     dots and spaces ("a.txt. " is "a.txt"), a folder part one trailing dot ("sub.\x" is
//     "sub\x"). The reserved characters < > : " | ? * and the codes 1 to 31 make every call
//     that takes a name fail with ERROR_INVALID_NAME; a colon is allowed only after a drive
//     letter, and after a device name.
//   - The DOS device names (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with the
//     superscript digits 1 to 3, CONIN$, CONOUT$), in any case, alone or with an extension,
//     trailing spaces or dots, or a colon, name a device in every folder that exists, as does
//     "\\.\NAME". NUL is the null device; the layer has no other devices, and opening one fails
//     with ERROR_FILE_NOT_FOUND, as the platform's open of a device with nothing behind it
//     does. No call makes, changes or removes a file or folder under a device name.
//   - A name of MAX_PATH characters or more fails with ERROR_FILENAME_EXCED_RANGE, as the
//     platform's narrow-string calls do without long-path support. The limit is on the name as
//     given: a relative name may make a longer full name with the current folder, as under
//     Wine. CreateDirectoryA stops at 248, the room its documentation keeps for an 8.3 name
//     inside the new folder.
//   - Handles are small opaque values that are never reused within a process, so a handle used
//     after CloseHandle fails with ERROR_INVALID_HANDLE instead of reaching another file.
//   - A file's hidden, system and archive attributes and its creation time are kept in user
//     extended attributes ("user.plainsfx.attributes", "user.plainsfx.creation_time"); on a
//     file system without them they are dropped. A file without the attribute record counts as
//     archive-only, which is what the platform gives every new file. Read-only is the absence of
//     every write permission bit; the layer checks that bit itself, since POSIX lets root write
//     anyway. On folders read-only is only recorded, as the platform does not honour it there.
//   - One thread: the layer keeps its tables unguarded, as the project is single-threaded. Only
//     the last-error value is per thread, as on the platform.
//   - Writing to a pipe whose reader is gone raises SIGPIPE on POSIX, and its default action
//     ends the process; the platform reports ERROR_NO_DATA instead. So the first time the layer
//     opens a handle it sets SIGPIPE to be ignored, for the whole process (the project installs
//     no handler of its own).
//   - SECURITY_ATTRIBUTES are accepted and ignored: the layer starts no processes, so nothing
//     can inherit a handle (every descriptor is close-on-exec).
//
// Tests steer the layer (fault injection, handle counts) through control/layer_control.h, which
// product code never includes.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Types, with the sizes Win32 gives them on both 32- and 64-bit Windows.

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using BOOL = int;
using CHAR = char;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;

using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPHANDLE = HANDLE*;

#define WINAPI
#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Overlapped I/O is not offered: every caller passes a null OVERLAPPED pointer.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// ---------------------------------------------------------------------------------------------
// Constants: the values are the platform's (checked against the real headers on Windows builds).

#define PLATFORM_VALUE(name, type, value) inline constexpr type name = value;
#include "../layer_values.inc"
#undef PLATFORM_VALUE

// ---------------------------------------------------------------------------------------------
// Errors.

// The last error is kept per thread. A call that succeeds leaves it as it was unless its
// description below says otherwise.
DWORD GetLastError();
void SetLastError(DWORD error);

// ---------------------------------------------------------------------------------------------
// Files and handles.

// Opens or creates a file.
//   - Access: GENERIC_READ, GENERIC_WRITE, both, or 0 (a handle to query, that can neither read
//     nor write). Other access bits are not offered (ERROR_INVALID_PARAMETER).
//   - Share mode: checked against every other open of the same file (same device and inode) in
//     this process, as the platform's table of valid pairs says; a conflict fails with
//     ERROR_SHARING_VIOLATION. An open with access 0 neither conflicts nor blocks. Duplicates
//     of a handle are one open, which stays in force until the last of them is closed.
//   - Disposition: CREATE_NEW fails with ERROR_FILE_EXISTS on an existing file; OPEN_EXISTING
//     and TRUNCATE_EXISTING fail with ERROR_FILE_NOT_FOUND on a missing one, and every
//     disposition fails with ERROR_PATH_NOT_FOUND when a folder on the way is missing.
//     CREATE_ALWAYS and OPEN_ALWAYS leave ERROR_ALREADY_EXISTS when the file was there, and
//     NO_ERROR when they made it; the others leave NO_ERROR on success. TRUNCATE_EXISTING
//     without GENERIC_WRITE, which the platform's documentation forbids, fails with
//     ERROR_INVALID_PARAMETER, as does a disposition outside the five.
//   - Attributes: a new file gets the read-only, hidden and system attributes asked for, plus
//     archive. A file created read-only is writable through the handle that created it.
//     CREATE_ALWAYS over an existing file adds the attributes asked for (and archive) to the
//     file's own; other dispositions ignore them. FILE_FLAG_ values and other attributes are
//     ignored, and so is templateFile.
//   - Refusals with ERROR_ACCESS_DENIED: a folder (folders cannot be opened); a read-only file
//     opened for GENERIC_WRITE, or overwritten by CREATE_ALWAYS or TRUNCATE_EXISTING; and, as
//     documented, CREATE_ALWAYS over a hidden or system file unless those attributes are asked
//     for again.
//   - CREATE_NEW on a folder fails with ERROR_FILE_EXISTS.
//   - An empty name fails with ERROR_PATH_NOT_FOUND; a name that ends in a separator but does
//     not name a folder fails with ERROR_INVALID_NAME, or ERROR_FILE_NOT_FOUND when nothing
//     is there and the disposition creates nothing.
//   - The null device opens with any disposition (OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS).
//     Devices and FIFOs open without waiting for the other end; a FIFO opened for writing with
//     no reader fails with ERROR_PIPE_NOT_CONNECTED.
// Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to `bytesToRead` bytes at the file pointer; `bytesRead` is set to 0 first, then to
// what was read. On a file it reads until the count is met or the file ends: at the end it
// succeeds with 0 bytes. On a pipe it waits for at least one byte and returns what is there;
// once every writer is gone it fails with ERROR_BROKEN_PIPE. A read of 0 bytes does the same on
// a pipe without taking anything (it waits for data, or fails once the writers are gone and
// nothing is left), as Wine shows, and succeeds at once elsewhere. A handle without
// GENERIC_READ fails with ERROR_ACCESS_DENIED; a null buffer for a count above 0 with
// ERROR_NOACCESS. `overlapped` must be null (ERROR_INVALID_PARAMETER otherwise).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);

// Writes all `bytesToWrite` bytes at the file pointer, or fails with `bytesWritten` telling how
// many reached the file: ERROR_DISK_FULL when the device is full, ERROR_NO_DATA on a pipe whose
// reading end is closed (a write of 0 bytes too), ERROR_ACCESS_DENIED on a handle without
// GENERIC_WRITE, ERROR_INVALID_USER_BUFFER for a null buffer with a count above 0 (as Wine
// reports it). `overlapped` must be null.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// Moves the file pointer from FILE_BEGIN, FILE_CURRENT or FILE_END (another method:
// ERROR_INVALID_PARAMETER). With `distanceToMoveHigh` null the distance is a signed 32-bit
// value and the new position must fit in 32 bits (ERROR_INVALID_PARAMETER otherwise); with it,
// the two form one signed 64-bit distance and the high half of the new position is written
// back. Returns the low half of the new position, or INVALID_SET_FILE_POINTER with the reason in
// GetLastError: a position before the start gives ERROR_NEGATIVE_SEEK. A failure leaves the
// pointer where it was. Because 0xFFFFFFFF is also a valid low half, a successful move to such
// a position sets the last error to NO_ERROR, which is how callers tell the two apart. Pipes
// have no pointer (ERROR_INVALID_FUNCTION).
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);

// FILE_TYPE_DISK for files, FILE_TYPE_PIPE for pipes, FIFOs and sockets, FILE_TYPE_CHAR for
// character devices (the null device, terminals); FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE
// for anything that is not an open handle, and FILE_TYPE_UNKNOWN with NO_ERROR for an open
// handle of another kind.
DWORD GetFileType(HANDLE file);

// The pseudo handle of the current process: the same value as INVALID_HANDLE_VALUE, as on the
// platform. Closing it does nothing and succeeds. DuplicateHandle makes a real handle of it,
// which names no file: calls on files refuse it with ERROR_INVALID_HANDLE.
HANDLE GetCurrentProcess();

// Only the current process is known, as source and as target, by its pseudo handle or a real
// one (another process handle: ERROR_INVALID_HANDLE). The duplicate of a file handle refers to
// the same open file, so the two share one file pointer and one share-mode entry. With
// DUPLICATE_SAME_ACCESS it has the source's access; without, it has `desiredAccess`, which may
// only narrow the source's (more: ERROR_ACCESS_DENIED). A process handle, the pseudo handle
// included, gives a real handle to the process, as documented. DUPLICATE_CLOSE_SOURCE closes
// the source handle whatever else happens, as documented, unless the source process is unknown
// (then it cannot be closed there, as Wine shows). A null `targetHandle` makes no duplicate.
// Other option bits: ERROR_INVALID_PARAMETER.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                     LPHANDLE targetHandle, DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// Closing a handle that is not open fails with ERROR_INVALID_HANDLE. Closing a standard handle
// ends the layer's handle but leaves the process's descriptor open: the C library's streams use
// it too.
BOOL CloseHandle(HANDLE object);

// STD_INPUT_HANDLE, STD_OUTPUT_HANDLE or STD_ERROR_HANDLE: the process's standard streams, the
// same handle on every call (after CloseHandle, the same closed value). A stream that is not
// open gives NULL; another value gives INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE.
HANDLE GetStdHandle(DWORD stdHandle);

// An anonymous pipe: a read handle (GENERIC_READ only) and a write handle (GENERIC_WRITE only).
// `size` is a hint and is ignored.
BOOL CreatePipe(LPHANDLE readPipe, LPHANDLE writePipe, LPSECURITY_ATTRIBUTES pipeAttributes,
                DWORD size);

// Sets the creation, last access and last write times of an open file; a null pointer or a
// FILETIME of 0 leaves that time as it is. The platform's 0xFFFFFFFF/0xFFFFFFFF ("stop updating
// this time through this handle") is not offered: it too leaves the time as it is. Needs a
// handle opened with GENERIC_WRITE (ERROR_ACCESS_DENIED otherwise). Times from 0x8000000000000000
// on are refused (ERROR_INVALID_PARAMETER); the file system may clamp times it cannot hold.
// Last access and last write times keep the full 100-nanosecond precision where the file system
// does. Handles other than files: ERROR_INVALID_FUNCTION.
BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime);

// Gets the times of an open file; any pointer may be null. Needs no particular access. The
// creation time is the one SetFileTime recorded, else the file system's birth time where it
// keeps one, else the earlier of the last write and last status change times (neither can come
// before the file's creation). Handles other than files: ERROR_INVALID_FUNCTION.
BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime);

// ---------------------------------------------------------------------------------------------
// Names in the file system.
//
// Device names, as Wine shows them: every device reads as an archive-only file; on the null
// device CreateDirectoryA and SetFileAttributesA succeed and make or change nothing,
// RemoveDirectoryA fails with ERROR_INVALID_HANDLE and DeleteFileA with
// ERROR_INVALID_PARAMETER; on the other devices, which the layer does not have, they fail with
// ERROR_FILE_NOT_FOUND.

// Fails with ERROR_ALREADY_EXISTS when the name exists (folder or file), ERROR_PATH_NOT_FOUND
// when its parent folder does not.
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// Fails with ERROR_DIR_NOT_EMPTY on a folder that holds anything, ERROR_DIRECTORY on a file,
// ERROR_FILE_NOT_FOUND on a missing name, ERROR_SHARING_VIOLATION on the current folder (the
// process holds it open), as under Wine.
BOOL RemoveDirectoryA(LPCSTR pathName);
// Fails with ERROR_ACCESS_DENIED on a read-only file or a folder, ERROR_SHARING_VIOLATION while
// the file is open without FILE_SHARE_DELETE. The name goes at once, even while shared handles
// stay open (as on current Windows file systems); those handles keep working.
BOOL DeleteFileA(LPCSTR fileName);

// The attributes of a file or folder: READONLY, HIDDEN, SYSTEM, ARCHIVE and DIRECTORY, or
// FILE_ATTRIBUTE_NORMAL alone when none is set. INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a missing name.
DWORD GetFileAttributesA(LPCSTR fileName);
// Replaces the read-only, hidden, system and archive attributes with those given (NORMAL or 0:
// none of them). DIRECTORY and other bits are ignored. Clearing read-only gives back the write
// permission the process's umask allows.
BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes);

// The current folder in the platform's form ("C:\dir\sub"), without a trailing backslash
// except for the root ("C:\"), spelled as SetCurrentDirectoryA was given it. Returns the length
// written (without the terminator), or, when the buffer is too small, the size needed (with the
// terminator) and leaves the buffer untouched.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
// Fails with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND on a missing name, ERROR_DIRECTORY on
// a file or a device, ERROR_INVALID_NAME on an empty name. The platform keeps the current
// folder in MAX_PATH characters with a trailing backslash, so its full name must fit as well
// (ERROR_FILENAME_EXCED_RANGE).
BOOL SetCurrentDirectoryA(LPCSTR pathName);
// `fileName` made absolute against the current folder, "." and ".." resolved, trailing dots and
// spaces dropped, in the platform's form and spelled as given; a device name gives
// "\\.\NAME". Whether it exists is not checked, nor are reserved characters. *filePart (when
// asked for) points at the last part in the buffer, or is null when the name ends in a
// separator or names a device. The same return rule as GetCurrentDirectoryA; 0 with
// ERROR_PATH_NOT_FOUND for an empty name.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// The folder for temporary files: TMP, else TEMP (an empty value counts as unset), else /tmp;
// made absolute against the current folder, in the platform's form, with exactly one trailing
// backslash. Whether it exists is not checked, as documented. The same return rule as
// GetCurrentDirectoryA.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);

// ---------------------------------------------------------------------------------------------
// Time conversion. FILETIME counts 100-nanosecond intervals since 1601-01-01; no time zone.

// Refuses (FALSE, ERROR_INVALID_PARAMETER) a date or time outside the MS-DOS format's ranges:
// month 1 to 12, a day that exists in that month of that year, hours to 23, minutes to 59, a
// seconds field to 29 (58 seconds). The all-zero value has month 0 and is refused too.
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime);
// Refuses (FALSE, ERROR_INVALID_PARAMETER) fields out of the documented ranges: year 1601 to
// 30827, month 1 to 12, a day that exists in that month of that year (no 29 February outside
// leap years), hours to 23, minutes and seconds to 59, milliseconds to 999. wDayOfWeek is
// ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Fills every field, wDayOfWeek included (0 is Sunday). Refuses (FALSE,
// ERROR_INVALID_PARAMETER) values from 0x8000000000000000 on.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);

// ---------------------------------------------------------------------------------------------
// Windows, messages, painting and message boxes.

#include "windowing.h"

// ---------------------------------------------------------------------------------------------
// Folder listing, sizes, the Windows folder, moves, the shell's deletion, the text stream,
// letter case in names.

#include "../ansi_case.h"
#include "../text_output.h"
#include "platform_folders.h"

// ---------------------------------------------------------------------------------------------
// Modules and the DLL search, resources, temporary names, wsprintfA, launches.

#include "platform_program.h"

// The Linux layer, continued: folder listing, file sizes, the Windows folder, moves now and at
// the next start of the machine, and the shell's deletion of whole folders. platform.h includes
// this at its end; logic files include "platform.h" only. What holds for every call there (names,
// handles, attributes, one thread) holds here too.
#pragma once

// ---------------------------------------------------------------------------------------------
// Types. (HWND comes from windowing.h: SHFileOperationA takes one only to show its user
// interface over it, and the layer shows none.)

using FILEOP_FLAGS = WORD;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

struct SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    LPCSTR pFrom;
    LPCSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
};
using LPSHFILEOPSTRUCTA = SHFILEOPSTRUCTA*;

// ---------------------------------------------------------------------------------------------
// Listing a folder.

// Starts a search: `fileName` is a folder, a separator and a last part in which '*' stands for
// any run of characters and '?' for any one, letter case ignored; "*.*", like any pattern that
// ends in ".*", also matches a name without a dot. A last part without wildcards names one
// entry. A folder other than the root lists "." and ".." first, then its entries by name,
// letter case ignored, as NTFS orders them. Entries are looked at when the search starts, so an
// entry removed meanwhile is still reported once.
//   - The first match goes into *findFileData (attributes as GetFileAttributesA gives them,
//     times, size, name; cAlternateFileName is empty: the layer has no short names) and a
//     search handle is returned, which only FindNextFileA and FindClose take.
//   - INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches or the name ends in a
//     separator; ERROR_PATH_NOT_FOUND when the folder is missing or the name is empty;
//     ERROR_INVALID_NAME when the folder part names a file (as Wine answers; the documentation
//     names no error).
HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData);
// The next match, or FALSE with ERROR_NO_MORE_FILES once there is none.
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData);
// Ends a search. Anything but an open search handle: FALSE with ERROR_INVALID_HANDLE.
BOOL FindClose(HANDLE findFile);

// ---------------------------------------------------------------------------------------------
// Sizes and the Windows folder.

// The size of an open file: the low half, and the high half through `fileSizeHigh` when it is
// not null. Needs no particular access. A character device has size 0; a pipe fails with
// ERROR_INVALID_FUNCTION and leaves *fileSizeHigh alone. On failure the result is
// INVALID_FILE_SIZE; since that is also a valid low half, a success that gives it sets the last
// error to NO_ERROR.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);

// The Windows folder as a test set it (control/system_control.h), character for character.
// Returns the length written (without the terminator); when `size` is too small, the size
// needed (with the terminator), leaving the buffer alone. Until a test sets a folder the layer
// has none: 0 with ERROR_PATH_NOT_FOUND.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// ---------------------------------------------------------------------------------------------
// Moves, now and at the next start.

// With MOVEFILE_DELAY_UNTIL_REBOOT nothing moves now: the pair (the full name of
// `existingFileName`, the full name of `newFileName` or nothing when it is null, which asks for
// a deletion) is appended to the layer's list of pending operations, which the simulated restart
// carries out in order (control/system_control.h). Neither name needs to exist. The platform
// allows this to administrators only; a test can make the call refuse, as it does for other
// users, and then it fails with the error the test chose. Combined with MOVEFILE_COPY_ALLOWED
// it fails with ERROR_INVALID_PARAMETER, as documented.
//
// Without it, the file or folder is renamed at once, on the same file system (across file
// systems: ERROR_NOT_SAME_DEVICE; MOVEFILE_COPY_ALLOWED is not offered and changes nothing):
//   - A missing `existingFileName` gives ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND; a file
//     open without FILE_SHARE_DELETE, ERROR_SHARING_VIOLATION. The same name twice succeeds.
//   - An existing `newFileName` gives ERROR_ALREADY_EXISTS unless MOVEFILE_REPLACE_EXISTING is
//     given; then a file is replaced, a read-only one too (as Wine does; the documentation says
//     nothing), but not one that is open, nor a folder (ERROR_ACCESS_DENIED). A folder never
//     replaces anything (ERROR_ACCESS_DENIED). A missing folder on the way to `newFileName`
//     gives ERROR_PATH_NOT_FOUND.
//   - A null `newFileName` deletes `existingFileName` as DeleteFileA does (as Wine does; the
//     documentation describes a null name only for delayed moves).
// Other flag bits are ignored.
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
// MoveFileExA with no flags.
BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName);

// ---------------------------------------------------------------------------------------------
// The shell's file operations.

// Only FO_DELETE is offered (another wFunc: ERROR_INVALID_PARAMETER, as Wine answers an unknown
// one). pFrom is a list of names, each ended by a NUL, the list by an empty name; wildcards are
// not offered and are taken as part of a name. Each name is deleted in turn, a folder with
// everything in it, read-only files and folders included; links are removed, never followed.
// Entries inside a folder go in the order FindFirstFileA lists them.
//   - Returns 0 on success. The first failure ends the operation and is returned, as Wine does:
//     ERROR_FILE_NOT_FOUND for a missing name in an existing folder, 0x7C (the shell's
//     DE_INVALIDFILES) when its folder is missing too, ERROR_SHARING_VIOLATION for a file open
//     without FILE_SHARE_DELETE, ERROR_ACCESS_DENIED for an empty first name (as Wine answers),
//     ERROR_INVALID_PARAMETER for a null structure or list. What was deleted before it stays
//     deleted. The return value is not a GetLastError code and the last error is not set.
//   - fFlags: FOF_ALLOWUNDO moves each name into the recycle bin a test set up
//     (control/system_control.h), or, when there is none, deletes it for good, as the platform
//     does on a volume without a recycle bin. The layer has no user interface: it never shows
//     progress, asks or reports, whatever FOF_SILENT, FOF_NOCONFIRMATION and FOF_NOERRORUI say
//     (a missing FOF_NOCONFIRMATION counts as a "yes"); the control side keeps each call's
//     structure so that tests can see what was asked for. Other flags change nothing.
//   - fAnyOperationsAborted is set to FALSE: no user can cancel. hwnd, pTo, hNameMappings and
//     lpszProgressTitle are not used.
int SHFileOperationA(LPSHFILEOPSTRUCTA fileOp);

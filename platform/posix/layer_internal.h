// What the layer's source files share: the handle table, fault checks, errno mapping, names and
// the attribute record. Nothing outside platform/posix includes this.
#pragma once

#include "control/layer_control.h"
#include "control/program_control.h"
#include "control/system_control.h"
#include "platform.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layer::detail {

// One open of a file: what CreateFileA, CreatePipe or GetStdHandle made. Duplicated handles
// share it, and with it the descriptor, so they share the file pointer too.
struct OpenFile {
    int fd = -1;
    // A standard stream: the descriptor belongs to the process and is never closed here.
    bool borrowed = false;
    // Takes part in share-mode checks: a regular file opened with read or write access.
    bool shareTracked = false;
    // FILE_TYPE_DISK, _PIPE or _CHAR at the time of the open: files move whole counts, pipes
    // and devices what one POSIX call gives.
    DWORD kind = FILE_TYPE_UNKNOWN;
    dev_t device = 0;
    ino_t inode = 0;
    // The access and share mode of the open itself, which the share check compares.
    DWORD access = 0;
    DWORD share = 0;
    ~OpenFile();
};

struct HandleEntry {
    // Null for a handle to the current process (what DuplicateHandle makes of the pseudo
    // handle): such a handle names no file.
    std::shared_ptr<OpenFile> file;
    // What this handle may do; a duplicate may have less than the open it shares.
    DWORD access = 0;
    bool standard = false;
};

// A handle value never handed out before; AddHandle takes its values from here too.
HANDLE NewHandleValue();
HANDLE AddHandle(std::shared_ptr<OpenFile> file, DWORD access, bool standard = false);
// A handle to the current process, closed like any other handle.
HANDLE AddProcessHandle();
// The entry of an open file handle; null for anything else, process handles included.
HandleEntry* FindHandle(HANDLE handle);
// The pseudo handle of the current process, or an open handle to it.
bool IsProcessHandle(HANDLE handle);
// Closes a file or process handle; false when it is not open.
bool RemoveHandle(HANDLE handle);

// Would an open of (device, inode) with `access` and `share` conflict with one already open?
bool ShareConflict(dev_t device, ino_t inode, DWORD access, DWORD share);
// Is (device, inode) open by anyone who did not allow deletion?
bool DeleteConflict(dev_t device, ino_t inode);

// Sets the last error and returns `result`: how a call reports its failure (FALSE unless the
// call has another failure value).
template <typename Result = BOOL>
Result Fail(DWORD error, Result result = FALSE) {
    SetLastError(error);
    return result;
}

// SIGPIPE would end the process where the platform reports ERROR_NO_DATA; ignore it once.
void IgnoreSigpipe();

// True when an armed fault fails this call; `error` is then what to report.
bool FaultFires(Call call, HANDLE handle, DWORD& error);
// How many of `wanted` bytes the simulated disk still takes on `handle`; sets `full` when that
// is fewer than asked.
std::size_t DiskRoom(HANDLE handle, std::size_t wanted, bool& full);
void UseDiskRoom(HANDLE handle, std::size_t used);
// Counts a write that the simulated disk refused.
void CountDiskFull();
// The transfer cap applied to one POSIX read or write of `wanted` bytes.
std::size_t TransferSize(std::size_t wanted);

// The platform's error for a POSIX errno; `fallback` for those without a closer match.
DWORD ErrorFromErrno(int error, DWORD fallback = ERROR_GEN_FAILURE);

// Names compare without regard to case, folded by FoldAnsiCase (ansi_case.h).
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAnsiCase(x) == FoldAnsiCase(y);
           });
}

// The DOS device names: the null device, which the layer has, and the others (consoles, serial
// and parallel ports), which it has not.
enum class Device { None, Null, Other };

// A name as the file system sees it.
struct Name {
    // Absolute, "." and ".." resolved, trailing dots and spaces dropped as the platform drops
    // them, and every part that exists spelled as it is on disk (names are case-insensitive);
    // a trailing '/' kept. "/dev/null" for the null device, empty for another device.
    std::string posix;
    bool endsWithSeparator = false;
    Device device = Device::None;
};
// 0 or the error to report: ERROR_FILENAME_EXCED_RANGE for a name of `limit` characters or more
// (0: no limit), ERROR_PATH_NOT_FOUND for an empty name or a device name in a missing folder,
// ERROR_INVALID_NAME for reserved characters.
DWORD ResolveName(LPCSTR name, Name& out, std::size_t limit = MAX_PATH);
// ERROR_FILE_NOT_FOUND when the folder that would hold `posix` exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingNameError(const std::string& posix);
// `posix` without the '/' that a name ending in a separator keeps; "/" stays.
std::string WithoutTrailingSeparator(std::string posix);
// The folder that holds `posix` (a trailing '/' aside): "/" for the root and what is in it.
std::string ParentFolder(const std::string& posix);
// "/a/b" -> "C:\a\b"; "/" -> "C:\".
std::string PlatformForm(const std::string& posixAbsolute);
// Copies `text` out under the GetCurrentDirectoryA return rule.
DWORD CopyOut(const std::string& text, DWORD bufferLength, LPSTR buffer);
// Replaces `part` with the name in the open folder `folder` that equals it but for letter case:
// the first in byte order when there are several (made outside the layer, which a
// case-sensitive file system allows), so that the choice does not depend on the order of the
// listing. False when there is none. (layer_spellings.cpp)
bool FindSpelling(int folder, std::string& part);

// The attribute record (hidden, system, archive; read-only too on folders).
inline constexpr DWORD kRecordedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
std::optional<DWORD> ReadAttributeRecord(const std::string& posix);
// 0 or errno; a file system without user attributes counts as success (the record is dropped).
int WriteAttributeRecord(const std::string& posix, DWORD attributes);
int WriteAttributeRecord(int fd, DWORD attributes);
// The platform attributes of a file or folder with status `st`.
DWORD AttributesOf(const std::string& posix, const struct stat& st);
// The platform's file type for a POSIX file mode.
DWORD KindOf(mode_t mode);
inline bool IsReadOnlyMode(mode_t mode) {
    return (mode & 0222) == 0;
}
// The write bits a file gets back when read-only is cleared.
mode_t WritableMode(mode_t mode);

// FILETIME <-> POSIX time.
std::uint64_t TicksOf(const FILETIME& time);
FILETIME FileTimeOf(std::uint64_t ticks);
std::uint64_t TicksFromPosix(std::int64_t seconds, long nanoseconds);
// False for ticks the platform refuses (from 2^63 on).
bool PosixFromTicks(std::uint64_t ticks, std::int64_t& seconds, long& nanoseconds);

// Sets the user extended attribute `key` on an open file, read-only files included: 0 or errno;
// a file system without user attributes counts as success and drops the value.
int SetUserAttribute(int fd, const char* key, const std::string& value);

// DeleteFileA on a resolved name: 0 or the error to report.
DWORD DeleteFileName(const Name& name);

// The times of a file or folder by name, as GetFileTime gives them through a handle.
bool FileTimesOf(const std::string& posix, FILETIME& creation, FILETIME& lastAccess,
                 FILETIME& lastWrite);

// The names in a folder other than "." and "..", in the order the platform lists them: by
// name, letter case ignored. False when the folder cannot be read (errno tells why).
bool SortedEntries(const std::string& posixFolder, std::vector<std::string>& names);

// What system_control.h sets, and the searches FindFirstFileA opened.
struct SystemState {
    std::string windowsFolder;
    std::vector<PendingOperation> pending;
    DWORD delayedMoveRefusal = NO_ERROR;
    std::string recycleBin;
    std::vector<ShellOperation> shellLog;
    std::vector<Launch> launches;
    // A program that no test steers starts what it launches; ResetSystem turns that off.
    bool startLaunched = true;
};
SystemState& TheSystem();
std::size_t OpenSearchCount();
// Closes every search and puts SystemState back as it was at the start, except that launches
// are only recorded from then on.
void ResetSystem();
// Puts back what program_control.h sets: no resources, SetDefaultDllDirectories present.
void ResetProgram();

} // namespace layer::detail

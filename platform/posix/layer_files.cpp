// Files and handles: opening, reading, writing, the file pointer, duplicates, pipes, the
// standard streams and file times.
#include "layer_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace layer::detail;
using layer::Call;

namespace {

constexpr DWORD kAccessRights = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kCreationAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kFileRecord =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
constexpr const char* kCreationRecord = "user.plainsfx.creation_time";

// Devices and FIFOs could wait in open() for their other end; the platform's CreateFile does
// not. So open without waiting, then make the descriptor blocking, as the platform's handles
// are (some regular files, on procfs or FUSE, honour O_NONBLOCK too).
int OpenWithoutWaiting(const char* path, int flags, mode_t mode) {
    int fd = -1;
    do
        fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0)
            ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

// A standard stream may come from its parent in non-blocking mode, which is the parent's to
// keep; a transfer that would block waits for the descriptor instead, as a synchronous
// platform call does. True when it is worth trying again.
bool WaitedFor(int fd, short event) {
    if (errno == EINTR)
        return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    pollfd watched{fd, event, 0};
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Waits until the pipe holds data (true) or every writer is gone with nothing left (false).
bool PipeHasData(int fd) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)
            return true;
        if (watched.revents != 0)
            return false;
    }
}

bool PipeReaderGone(int fd) {
    pollfd watched{fd, POLLOUT, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLERR) != 0;
}

std::shared_ptr<OpenFile> MakeOpenFile(int fd, const struct stat& st, DWORD access, DWORD share) {
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    file->kind = KindOf(st.st_mode);
    file->shareTracked = S_ISREG(st.st_mode) && (access & kAccessRights) != 0;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    file->access = access;
    file->share = share;
    return file;
}

// The hidden and system attributes of an existing file must be asked for again when
// CREATE_ALWAYS overwrites it.
bool KeepsHiddenAndSystem(DWORD existing, DWORD asked) {
    for (const DWORD bit : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM})
        if ((existing & bit) && !(asked & bit))
            return false;
    return true;
}

// Closes a half-made open and reports `error`; a file this call created goes too.
HANDLE Abandon(int fd, bool created, const Name& name, DWORD error) {
    ::close(fd);
    if (created)
        ::unlink(name.posix.c_str());
    return Fail(error, INVALID_HANDLE_VALUE);
}

FILETIME FileTimeFromPosix(std::int64_t seconds, long nanoseconds) {
    return FileTimeOf(TicksFromPosix(seconds, nanoseconds));
}

bool ParseCreationRecord(const char* value, ssize_t size, std::uint64_t& ticks) {
    if (size <= 0)
        return false;
    char* end = nullptr;
    ticks = std::strtoull(value, &end, 10);
    return end != value;
}

bool ReadCreationRecord(int fd, std::uint64_t& ticks) {
    char value[32] = {};
    return ParseCreationRecord(value, ::fgetxattr(fd, kCreationRecord, value, sizeof value - 1),
                               ticks);
}

bool ReadCreationRecord(const std::string& posix, std::uint64_t& ticks) {
    char value[32] = {};
    return ParseCreationRecord(
        value, ::getxattr(posix.c_str(), kCreationRecord, value, sizeof value - 1), ticks);
}

// The times GetFileTime reports for a file with status `sx` and, when it has one, the creation
// time that SetFileTime recorded. Any pointer may be null.
void TimesFrom(const struct statx& sx, bool recorded, std::uint64_t recordedTicks,
               LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime) {
    const auto fromStatx = [](const statx_timestamp& t) {
        return FileTimeFromPosix(t.tv_sec, static_cast<long>(t.tv_nsec));
    };
    if (lastAccessTime != nullptr)
        *lastAccessTime = fromStatx(sx.stx_atime);
    if (lastWriteTime != nullptr)
        *lastWriteTime = fromStatx(sx.stx_mtime);
    if (creationTime != nullptr) {
        if (recorded) {
            *creationTime = FileTimeOf(recordedTicks);
        } else if (sx.stx_mask & STATX_BTIME) {
            *creationTime = fromStatx(sx.stx_btime);
        } else {
            const std::uint64_t written = TicksOf(fromStatx(sx.stx_mtime));
            const std::uint64_t changed = TicksOf(fromStatx(sx.stx_ctime));
            *creationTime = FileTimeOf(std::min(written, changed));
        }
    }
}

int WriteCreationRecord(int fd, std::uint64_t ticks) {
    return SetUserAttribute(fd, kCreationRecord, std::to_string(ticks));
}

// A FILETIME that SetFileTime is asked to apply: not null, not 0, not the "stop updating" mark.
bool TimeGiven(const FILETIME* time) {
    if (time == nullptr)
        return false;
    const std::uint64_t ticks = TicksOf(*time);
    return ticks != 0 && ticks != ~std::uint64_t{0};
}

} // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    DWORD error = 0;
    if (FaultFires(Call::CreateFileA, nullptr, error))
        return Fail(error, INVALID_HANDLE_VALUE);
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
        (desiredAccess & ~kAccessRights) != 0 ||
        (creationDisposition == TRUNCATE_EXISTING && !(desiredAccess & GENERIC_WRITE)))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);

    Name name;
    if ((error = ResolveName(fileName, name)))
        return Fail(error, INVALID_HANDLE_VALUE);
    const bool wantRead = desiredAccess & GENERIC_READ;
    const bool wantWrite = desiredAccess & GENERIC_WRITE;
    // The null device opens whatever the disposition; the layer has no other device.
    if (name.device == Device::Other)
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (name.device == Device::Null) {
        const int fd = OpenWithoutWaiting(name.posix.c_str(), O_RDWR, 0);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = ErrorFromErrno(errno);
            if (fd >= 0)
                ::close(fd);
            return Fail(error, INVALID_HANDLE_VALUE);
        }
        const HANDLE handle =
            AddHandle(MakeOpenFile(fd, st, desiredAccess, shareMode), desiredAccess);
        SetLastError(creationDisposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : NO_ERROR);
        return handle;
    }

    const bool overwrite =
        creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    // The descriptor may do more than the handle (truncating needs it writable); the handle's
    // own access is what ReadFile and WriteFile check.
    const bool fdWrite = wantWrite || overwrite;
    const int accessMode = fdWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    const DWORD asked = flagsAndAttributes & kCreationAttributes;
    const mode_t newMode = (asked & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    const bool mayCreate = creationDisposition == CREATE_NEW ||
                           creationDisposition == CREATE_ALWAYS ||
                           creationDisposition == OPEN_ALWAYS;

    // Most creations make a new file: that is tried first, and what stands under the name is
    // looked at only when it fails.
    struct stat st {};
    int fd = -1;
    int createError = 0;
    if (mayCreate && !name.endsWithSeparator) {
        fd = OpenWithoutWaiting(name.posix.c_str(), accessMode | O_CREAT | O_EXCL, newMode);
        createError = fd < 0 ? errno : 0;
    }
    const bool created = fd >= 0;
    if (!created) {
        if (::stat(name.posix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return Fail(creationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS
                                                              : ERROR_ACCESS_DENIED,
                            INVALID_HANDLE_VALUE);
        } else if (errno == ENOENT) {
            const DWORD missing = MissingNameError(name.posix);
            if (missing == ERROR_PATH_NOT_FOUND)
                return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
            // A name ending in a separator can only be a folder, and CreateFileA makes none.
            if (name.endsWithSeparator)
                return Fail(mayCreate ? ERROR_INVALID_NAME : ERROR_FILE_NOT_FOUND,
                            INVALID_HANDLE_VALUE);
            // The name is free and its folder is there, yet the file could not be made.
            // (A link to nowhere also refused it, as existing: that is for the checks below.)
            if (createError != 0 && createError != EEXIST)
                return Fail(ErrorFromErrno(createError), INVALID_HANDLE_VALUE);
        } else if (errno == ENOTDIR && name.endsWithSeparator) {
            return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
        } else {
            return Fail(ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
        }
        if (creationDisposition == CREATE_NEW)
            return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        fd = OpenWithoutWaiting(name.posix.c_str(), accessMode, 0);
    }
    if (fd < 0)
        return Fail(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno),
                    INVALID_HANDLE_VALUE);

    if (::fstat(fd, &st) != 0)
        return Abandon(fd, created, name, ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode))
        return Abandon(fd, created, name, ERROR_ACCESS_DENIED);

    const bool regular = S_ISREG(st.st_mode);
    DWORD record = FILE_ATTRIBUTE_ARCHIVE;
    if (!created && regular) {
        // Root may write anything, so read-only is the layer's own check.
        if (IsReadOnlyMode(st.st_mode) && (wantWrite || overwrite))
            return Abandon(fd, false, name, ERROR_ACCESS_DENIED);
        record = ReadAttributeRecord(name.posix).value_or(FILE_ATTRIBUTE_ARCHIVE);
        if (creationDisposition == CREATE_ALWAYS && !KeepsHiddenAndSystem(record, asked))
            return Abandon(fd, false, name, ERROR_ACCESS_DENIED);
    }
    if (regular && ShareConflict(st.st_dev, st.st_ino, desiredAccess, shareMode))
        return Abandon(fd, created, name, ERROR_SHARING_VIOLATION);

    if (created) {
        if (asked & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            if (const int failure =
                    WriteAttributeRecord(fd, (asked & kFileRecord) | FILE_ATTRIBUTE_ARCHIVE))
                return Abandon(fd, true, name, ErrorFromErrno(failure));
    } else if (regular && overwrite) {
        if (::ftruncate(fd, 0) != 0)
            return Abandon(fd, false, name, ErrorFromErrno(errno));
        if (creationDisposition == CREATE_ALWAYS) {
            // The attributes asked for join the file's own, and archive is set again.
            const DWORD combined = record | (asked & kFileRecord) | FILE_ATTRIBUTE_ARCHIVE;
            if (combined != record)
                if (const int failure = WriteAttributeRecord(fd, combined))
                    return Abandon(fd, false, name, ErrorFromErrno(failure));
            if ((asked & FILE_ATTRIBUTE_READONLY) && ::fchmod(fd, st.st_mode & 07555) != 0)
                return Abandon(fd, false, name, ErrorFromErrno(errno));
        }
    }

    const HANDLE handle = AddHandle(MakeOpenFile(fd, st, desiredAccess, shareMode), desiredAccess);
    const bool found =
        !created && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(found ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr)
        *bytesRead = 0;
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (FaultFires(Call::ReadFile, file, error))
        return Fail(error);
    // Without an overlapped structure the count is where the platform reports the transfer.
    if (overlapped != nullptr || bytesRead == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(entry->access & GENERIC_READ))
        return Fail(ERROR_ACCESS_DENIED);
    if (bytesToRead != 0 && buffer == nullptr)
        return Fail(ERROR_NOACCESS);
    const OpenFile& open = *entry->file;
    // A read of nothing from a pipe waits for data, and fails once every writer is gone and
    // nothing is left, as Wine shows; elsewhere it succeeds at once.
    if (bytesToRead == 0)
        return open.kind != FILE_TYPE_PIPE || PipeHasData(open.fd) ? TRUE : Fail(ERROR_BROKEN_PIPE);

    const bool whole = open.kind == FILE_TYPE_DISK;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < bytesToRead) {
        const ssize_t got = ::read(open.fd, bytes + done, TransferSize(bytesToRead - done));
        if (got < 0) {
            if (WaitedFor(open.fd, POLLIN))
                continue;
            error = ErrorFromErrno(errno, ERROR_READ_FAULT);
            if (bytesRead != nullptr)
                *bytesRead = static_cast<DWORD>(done);
            return Fail(error);
        }
        if (got == 0) {
            // A pipe at its end has lost every writer; a file or device has simply ended.
            if (open.kind == FILE_TYPE_PIPE)
                return Fail(ERROR_BROKEN_PIPE);
            break;
        }
        done += static_cast<std::size_t>(got);
        if (!whole)
            break;
    }
    if (bytesRead != nullptr)
        *bytesRead = static_cast<DWORD>(done);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (FaultFires(Call::WriteFile, file, error))
        return Fail(error);
    if (overlapped != nullptr || bytesWritten == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(entry->access & GENERIC_WRITE))
        return Fail(ERROR_ACCESS_DENIED);
    if (bytesToWrite != 0 && buffer == nullptr)
        return Fail(ERROR_INVALID_USER_BUFFER);
    const int fd = entry->file->fd;
    // POSIX writes nothing to a pipe without looking at it; the platform reports a reader
    // that is gone even then.
    if (bytesToWrite == 0 && entry->file->kind == FILE_TYPE_PIPE && PipeReaderGone(fd))
        return Fail(ERROR_NO_DATA);

    bool diskFull = false;
    const std::size_t room = DiskRoom(file, bytesToWrite, diskFull);
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < room) {
        const ssize_t put = ::write(fd, bytes + done, TransferSize(room - done));
        if (put <= 0) {
            if (put < 0 && WaitedFor(fd, POLLOUT))
                continue;
            error = put < 0 ? ErrorFromErrno(errno, ERROR_WRITE_FAULT) : ERROR_WRITE_FAULT;
            UseDiskRoom(file, done);
            if (bytesWritten != nullptr)
                *bytesWritten = static_cast<DWORD>(done);
            return Fail(error);
        }
        done += static_cast<std::size_t>(put);
    }
    UseDiskRoom(file, done);
    if (bytesWritten != nullptr)
        *bytesWritten = static_cast<DWORD>(done);
    if (diskFull) {
        CountDiskFull();
        return Fail(ERROR_DISK_FULL);
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
    DWORD error = 0;
    if (FaultFires(Call::SetFilePointer, file, error))
        return Fail(error, INVALID_SET_FILE_POINTER);
    const int fd = entry->file->fd;
    if (entry->file->kind == FILE_TYPE_PIPE)
        return Fail(ERROR_INVALID_FUNCTION, INVALID_SET_FILE_POINTER);

    const std::int64_t distance =
        distanceToMoveHigh == nullptr
            ? std::int64_t{distanceToMove}
            : static_cast<std::int64_t>(
                  (std::uint64_t{static_cast<DWORD>(*distanceToMoveHigh)} << 32) |
                  static_cast<DWORD>(distanceToMove));
    std::int64_t base = 0;
    switch (moveMethod) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT: {
        const off_t current = ::lseek(fd, 0, SEEK_CUR);
        if (current < 0)
            return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
        base = current;
        break;
    }
    case FILE_END: {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
        base = st.st_size;
        break;
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, distance, &target))
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
    if (distanceToMoveHigh == nullptr && target > std::int64_t{0xFFFFFFFF})
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    const off_t reached = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
    if (reached < 0)
        return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
    const auto position = static_cast<std::uint64_t>(reached);
    if (distanceToMoveHigh != nullptr)
        *distanceToMoveHigh = static_cast<LONG>(static_cast<DWORD>(position >> 32));
    const auto low = static_cast<DWORD>(position);
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(NO_ERROR);
    return low;
}

DWORD GetFileType(HANDLE file) {
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    DWORD error = 0;
    if (FaultFires(Call::GetFileType, file, error)) {
        SetLastError(error);
        return FILE_TYPE_UNKNOWN;
    }
    // A file opened by name stays what it is; a standard stream's descriptor may have been
    // pointed elsewhere since, so it is asked afresh.
    if (!entry->file->borrowed && entry->file->kind == FILE_TYPE_DISK)
        return FILE_TYPE_DISK;
    struct stat st {};
    if (::fstat(entry->file->fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FILE_TYPE_UNKNOWN;
    }
    const DWORD kind = KindOf(st.st_mode);
    if (kind == FILE_TYPE_UNKNOWN)
        SetLastError(NO_ERROR);
    return kind;
}

HANDLE GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                     LPHANDLE targetHandle, DWORD desiredAccess, BOOL, DWORD options) {
    // A source handle in an unknown process cannot be closed there.
    if (!IsProcessHandle(sourceProcess))
        return Fail(ERROR_INVALID_HANDLE);
    const bool closeSource = options & DUPLICATE_CLOSE_SOURCE;
    // Otherwise DUPLICATE_CLOSE_SOURCE closes the source whatever else happens, as documented.
    // (Closing the process pseudo handle does nothing.)
    const auto finish = [&](HANDLE duplicate, DWORD error) {
        if (closeSource && sourceHandle != GetCurrentProcess())
            RemoveHandle(sourceHandle);
        if (error != 0)
            return Fail(error);
        if (targetHandle != nullptr)
            *targetHandle = duplicate;
        return TRUE;
    };
    const bool sourceIsProcess = IsProcessHandle(sourceHandle);
    const HandleEntry* entry = FindHandle(sourceHandle);
    if (!sourceIsProcess && entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (FaultFires(Call::DuplicateHandle, sourceHandle, error))
        return finish(nullptr, error);
    if (!IsProcessHandle(targetProcess))
        return finish(nullptr, ERROR_INVALID_HANDLE);
    if ((options & ~(DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) != 0)
        return finish(nullptr, ERROR_INVALID_PARAMETER);
    // The current process, by its pseudo handle or a real one, gives a real handle to it.
    if (sourceIsProcess)
        return finish(targetHandle != nullptr ? AddProcessHandle() : nullptr, 0);
    DWORD access = entry->access;
    if (!(options & DUPLICATE_SAME_ACCESS)) {
        if ((desiredAccess & ~kAccessRights) != 0)
            return finish(nullptr, ERROR_INVALID_PARAMETER);
        if ((desiredAccess & ~entry->access) != 0)
            return finish(nullptr, ERROR_ACCESS_DENIED);
        access = desiredAccess;
    }
    // Copied before the table changes under AddHandle.
    std::shared_ptr<OpenFile> open = entry->file;
    return finish(targetHandle != nullptr ? AddHandle(std::move(open), access) : nullptr, 0);
}

BOOL CloseHandle(HANDLE object) {
    if (object == GetCurrentProcess())
        return TRUE;
    if (!RemoveHandle(object))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

HANDLE GetStdHandle(DWORD stdHandle) {
    static HANDLE standard[3] = {};
    int fd = -1;
    if (stdHandle == STD_INPUT_HANDLE)
        fd = 0;
    else if (stdHandle == STD_OUTPUT_HANDLE)
        fd = 1;
    else if (stdHandle == STD_ERROR_HANDLE)
        fd = 2;
    else
        return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
    if (standard[fd] != nullptr)
        return standard[fd];
    const int status = ::fcntl(fd, F_GETFL);
    struct stat st {};
    if (status < 0 || ::fstat(fd, &st) != 0)
        return nullptr;
    const int mode = status & O_ACCMODE;
    const DWORD access = mode == O_RDONLY   ? GENERIC_READ
                         : mode == O_WRONLY ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
    auto open = MakeOpenFile(fd, st, access, FILE_SHARE_READ | FILE_SHARE_WRITE);
    open->borrowed = true;
    open->shareTracked = false;
    standard[fd] = AddHandle(std::move(open), access, true);
    return standard[fd];
}

BOOL CreatePipe(LPHANDLE readPipe, LPHANDLE writePipe, LPSECURITY_ATTRIBUTES, DWORD) {
    DWORD error = 0;
    if (FaultFires(Call::CreatePipe, nullptr, error))
        return Fail(error);
    if (readPipe == nullptr || writePipe == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Fail(ErrorFromErrno(errno));
    struct stat st {};
    ::fstat(fds[0], &st);
    *readPipe = AddHandle(MakeOpenFile(fds[0], st, GENERIC_READ, 0), GENERIC_READ);
    *writePipe = AddHandle(MakeOpenFile(fds[1], st, GENERIC_WRITE, 0), GENERIC_WRITE);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (FaultFires(Call::SetFileTime, file, error))
        return Fail(error);
    if (entry->file->kind != FILE_TYPE_DISK)
        return Fail(ERROR_INVALID_FUNCTION);
    if (!(entry->access & GENERIC_WRITE))
        return Fail(ERROR_ACCESS_DENIED);

    // Every time is checked before any is applied, so a refusal changes nothing.
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    const FILETIME* given[2] = {lastAccessTime, lastWriteTime};
    for (int i = 0; i < 2; ++i) {
        if (!TimeGiven(given[i]))
            continue;
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        if (!PosixFromTicks(TicksOf(*given[i]), seconds, nanoseconds))
            return Fail(ERROR_INVALID_PARAMETER);
        times[i].tv_sec = static_cast<time_t>(seconds);
        times[i].tv_nsec = nanoseconds;
    }
    const bool setCreation = TimeGiven(creationTime);
    std::int64_t unusedSeconds = 0;
    long unusedNanoseconds = 0;
    if (setCreation && !PosixFromTicks(TicksOf(*creationTime), unusedSeconds, unusedNanoseconds))
        return Fail(ERROR_INVALID_PARAMETER);

    const int fd = entry->file->fd;
    if ((times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT) &&
        ::futimens(fd, times) != 0)
        return Fail(ErrorFromErrno(errno));
    if (setCreation)
        if (const int failure = WriteCreationRecord(fd, TicksOf(*creationTime)))
            return Fail(ErrorFromErrno(failure));
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime) {
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    if (FaultFires(Call::GetFileTime, file, error))
        return Fail(error);
    if (entry->file->kind != FILE_TYPE_DISK)
        return Fail(ERROR_INVALID_FUNCTION);

    const int fd = entry->file->fd;
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return Fail(ErrorFromErrno(errno));
    std::uint64_t ticks = 0;
    const bool recorded = creationTime != nullptr && ReadCreationRecord(fd, ticks);
    TimesFrom(sx, recorded, ticks, creationTime, lastAccessTime, lastWriteTime);
    return TRUE;
}

bool layer::detail::FileTimesOf(const std::string& posix, FILETIME& creation, FILETIME& lastAccess,
                                FILETIME& lastWrite) {
    struct statx sx {};
    if (::statx(AT_FDCWD, posix.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    std::uint64_t ticks = 0;
    const bool recorded = ReadCreationRecord(posix, ticks);
    TimesFrom(sx, recorded, ticks, &creation, &lastAccess, &lastWrite);
    return true;
}

// Names in the file system: how a platform name becomes a POSIX path, the attribute record, and
// the calls that work on names rather than handles.
#include "layer_internal.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace layer::detail {
namespace {

constexpr const char* kAttributeRecord = "user.plainsfx.attributes";

// CreateDirectoryA keeps room for an 8.3 name inside the new folder.
constexpr std::size_t kFolderNameLimit = MAX_PATH - 12;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool CurrentFolder(std::string& out) {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            out = buffer.data();
            return true;
        }
        if (errno != ERANGE)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool UnsupportedRecord(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Resolves `name` for a call on names: the usual checks, then `limit` on the full length.
DWORD ResolveForCall(LPCSTR name, Name& out, std::size_t limit) {
    if (const DWORD error = ResolveName(name, out))
        return error;
    if (out.fullLength >= limit)
        return ERROR_FILENAME_EXCED_RANGE;
    return 0;
}

} // namespace

DWORD ResolveName(LPCSTR name, Name& out) {
    out = Name{};
    if (name == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string text(name);
    if (text.empty())
        return ERROR_PATH_NOT_FOUND;
    if (EqualsNoCase(text, "NUL")) {
        out.nullDevice = true;
        out.posix = "/dev/null";
        out.fullLength = text.size();
        return 0;
    }
    // Every drive is the one POSIX root.
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        text.erase(0, 2);
    std::replace(text.begin(), text.end(), '\\', '/');
    out.endsWithSeparator = text.size() > 1 && text.back() == '/';
    if (text.empty() || text[0] != '/') {
        std::string folder;
        if (!CurrentFolder(folder))
            return ErrorFromErrno(errno);
        text = folder + "/" + text;
    }
    // "." and ".." go by the name alone, as on the platform, not by where links lead.
    std::vector<std::string_view> parts;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (const std::string_view part : parts) {
        out.posix += '/';
        out.posix += part;
    }
    if (out.posix.empty())
        out.posix.push_back('/');
    out.fullLength = 2 + out.posix.size();
    // Kept so that POSIX, too, refuses "file/" where a folder is needed.
    if (out.endsWithSeparator && out.posix != "/")
        out.posix += '/';
    return 0;
}

DWORD MissingNameError(const std::string& posix) {
    std::string path = posix;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string parent =
        slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                   : ERROR_PATH_NOT_FOUND;
}

std::string PlatformForm(const std::string& posixAbsolute) {
    std::string path = posixAbsolute;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::replace(path.begin(), path.end(), '/', '\\');
    return "C:" + path;
}

DWORD CopyOut(const std::string& text, DWORD bufferLength, LPSTR buffer) {
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (buffer == nullptr || bufferLength < needed)
        return needed;
    std::memcpy(buffer, text.c_str(), needed);
    return needed - 1;
}

std::optional<DWORD> ReadAttributeRecord(const std::string& posix) {
    char value[16] = {};
    const ssize_t size = ::getxattr(posix.c_str(), kAttributeRecord, value, sizeof value - 1);
    if (size <= 0)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(value, &end, 10);
    if (end == value)
        return std::nullopt;
    return static_cast<DWORD>(parsed) & kRecordedAttributes;
}

// Sets the user extended attribute `key`: 0 or errno, and a file system without user
// attributes counts as success (the value is dropped). POSIX lets only those who may write to a
// file change its extended attributes, and the platform has no such rule (a read-only file can
// still be made hidden, and a file created read-only gets its creation time), so on a file
// whose owner has no write permission the owner's write bit is lent for the moment of the
// change. layer_files.cpp uses the descriptor form for the creation time.
int SetUserAttribute(const std::string& posix, const char* key, const std::string& value) {
    if (::setxattr(posix.c_str(), key, value.data(), value.size(), 0) == 0)
        return 0;
    int error = errno;
    struct stat st {};
    if (error == EACCES && ::stat(posix.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR) &&
        ::chmod(posix.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) {
        error = ::setxattr(posix.c_str(), key, value.data(), value.size(), 0) == 0 ? 0 : errno;
        ::chmod(posix.c_str(), st.st_mode & 07777);
    }
    return UnsupportedRecord(error) ? 0 : error;
}

int SetUserAttribute(int fd, const char* key, const std::string& value) {
    if (::fsetxattr(fd, key, value.data(), value.size(), 0) == 0)
        return 0;
    int error = errno;
    struct stat st {};
    if (error == EACCES && ::fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR) &&
        ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0) {
        error = ::fsetxattr(fd, key, value.data(), value.size(), 0) == 0 ? 0 : errno;
        ::fchmod(fd, st.st_mode & 07777);
    }
    return UnsupportedRecord(error) ? 0 : error;
}

int WriteAttributeRecord(const std::string& posix, DWORD attributes) {
    return SetUserAttribute(posix, kAttributeRecord,
                            std::to_string(attributes & kRecordedAttributes));
}

int WriteAttributeRecord(int fd, DWORD attributes) {
    return SetUserAttribute(fd, kAttributeRecord, std::to_string(attributes & kRecordedAttributes));
}

DWORD AttributesOf(const std::string& posix, const struct stat& st) {
    const std::optional<DWORD> recorded = ReadAttributeRecord(posix);
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes = FILE_ATTRIBUTE_DIRECTORY | recorded.value_or(0);
    } else {
        constexpr DWORD kFileRecord =
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
        attributes = recorded ? *recorded & kFileRecord : FILE_ATTRIBUTE_ARCHIVE;
        if (IsReadOnlyMode(st.st_mode))
            attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD KindOf(mode_t mode) {
    if (S_ISREG(mode) || S_ISBLK(mode) || S_ISDIR(mode))
        return FILE_TYPE_DISK;
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return FILE_TYPE_PIPE;
    if (S_ISCHR(mode))
        return FILE_TYPE_CHAR;
    return FILE_TYPE_UNKNOWN;
}

mode_t WritableMode(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t writable = mode | (0222 & ~mask);
    if (IsReadOnlyMode(writable))
        writable |= S_IWUSR;
    return writable;
}

} // namespace layer::detail

using namespace layer::detail;
using layer::Call;

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    DWORD error = 0;
    if (FaultFires(Call::CreateDirectoryA, nullptr, error))
        return Fail(error);
    Name name;
    if ((error = ResolveForCall(pathName, name, kFolderNameLimit)))
        return Fail(error);
    if (name.nullDevice)
        return Fail(ERROR_ALREADY_EXISTS);
    if (::mkdir(name.posix.c_str(), 0777) == 0)
        return TRUE;
    if (errno == ENOENT)
        return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(ErrorFromErrno(errno));
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
    DWORD error = 0;
    if (FaultFires(Call::RemoveDirectoryA, nullptr, error))
        return Fail(error);
    Name name;
    if ((error = ResolveForCall(pathName, name, MAX_PATH)))
        return Fail(error == ERROR_PATH_NOT_FOUND && pathName && !*pathName ? ERROR_INVALID_NAME
                                                                            : error);
    if (name.nullDevice)
        return Fail(ERROR_DIRECTORY);
    struct stat st {};
    if (::lstat(name.posix.c_str(), &st) != 0)
        return Fail(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    if (::rmdir(name.posix.c_str()) == 0)
        return TRUE;
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno));
}

DWORD layer::detail::DeleteFileName(const Name& name) {
    if (name.nullDevice)
        return ERROR_ACCESS_DENIED;
    struct stat st {};
    if (::lstat(name.posix.c_str(), &st) != 0)
        return errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (S_ISREG(st.st_mode)) {
        if (IsReadOnlyMode(st.st_mode))
            return ERROR_ACCESS_DENIED;
        if (DeleteConflict(st.st_dev, st.st_ino))
            return ERROR_SHARING_VIOLATION;
    }
    if (::unlink(name.posix.c_str()) == 0)
        return 0;
    return ErrorFromErrno(errno);
}

BOOL DeleteFileA(LPCSTR fileName) {
    DWORD error = 0;
    if (FaultFires(Call::DeleteFileA, nullptr, error))
        return Fail(error);
    Name name;
    if ((error = ResolveForCall(fileName, name, MAX_PATH)) || (error = DeleteFileName(name)))
        return Fail(error);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    DWORD error = 0;
    Name name;
    if (FaultFires(Call::GetFileAttributesA, nullptr, error) ||
        (error = ResolveForCall(fileName, name, MAX_PATH))) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    if (::stat(name.posix.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(name.posix, st);
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
    DWORD error = 0;
    if (FaultFires(Call::SetFileAttributesA, nullptr, error))
        return Fail(error);
    Name name;
    if ((error = ResolveForCall(fileName, name, MAX_PATH)))
        return Fail(error);
    if (name.nullDevice)
        return Fail(ERROR_ACCESS_DENIED);
    struct stat st {};
    if (::stat(name.posix.c_str(), &st) != 0)
        return Fail(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode)) {
        if (const int failure = WriteAttributeRecord(name.posix, fileAttributes))
            return Fail(ErrorFromErrno(failure));
        return TRUE;
    }
    const bool readOnly = fileAttributes & FILE_ATTRIBUTE_READONLY;
    if (readOnly != IsReadOnlyMode(st.st_mode)) {
        const mode_t mode = st.st_mode & 07777;
        const mode_t wanted = readOnly ? (mode & ~0222) : WritableMode(mode);
        if (::chmod(name.posix.c_str(), wanted) != 0)
            return Fail(ErrorFromErrno(errno));
    }
    if (const int failure =
            WriteAttributeRecord(name.posix, fileAttributes & ~FILE_ATTRIBUTE_READONLY))
        return Fail(ErrorFromErrno(failure));
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    std::string folder;
    if (!CurrentFolder(folder)) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    return CopyOut(PlatformForm(folder), bufferLength, buffer);
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    Name name;
    if (const DWORD error = ResolveName(fileName, name)) {
        SetLastError(error);
        return 0;
    }
    std::string full = name.nullDevice ? std::string("\\\\.\\NUL") : PlatformForm(name.posix);
    if (name.endsWithSeparator && full.back() != '\\')
        full += '\\';
    const DWORD result = CopyOut(full, bufferLength, buffer);
    if (filePart != nullptr && result < bufferLength) {
        const std::size_t last = full.rfind('\\');
        *filePart = last + 1 < full.size() ? buffer + last + 1 : nullptr;
    }
    return result;
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    if (pathName != nullptr && *pathName == '\0')
        return Fail(ERROR_INVALID_NAME);
    Name name;
    // The platform keeps the current folder with a trailing backslash and its terminator.
    if (const DWORD error = ResolveForCall(pathName, name, MAX_PATH - 1))
        return Fail(error);
    if (name.nullDevice)
        return Fail(ERROR_DIRECTORY);
    struct stat st {};
    if (::stat(name.posix.c_str(), &st) != 0)
        return Fail(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    if (::chdir(name.posix.c_str()) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    const char* value = nullptr;
    for (const char* variable : {"TMP", "TEMP"}) {
        value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            break;
        value = nullptr;
    }
    Name name;
    if (const DWORD error = ResolveName(value != nullptr ? value : "/tmp", name)) {
        SetLastError(error);
        return 0;
    }
    std::string folder = name.nullDevice ? "C:\\" : PlatformForm(name.posix);
    if (folder.back() != '\\')
        folder += '\\';
    return CopyOut(folder, bufferLength, buffer);
}

// Names in the file system: how a platform name becomes a POSIX path, the attribute record, and
// the calls that work on names rather than handles.
#include "layer_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters no name may hold: < > : " | ? * and the codes 1 to 31. (A colon after a drive
// letter, or after a device name, is taken off before the check.)
bool IsReserved(char c) {
    const auto code = static_cast<unsigned char>(c);
    return (code >= 1 && code <= 31) || std::strchr("<>:\"|?*", c) != nullptr;
}

// What a name's last part is, as a DOS device name: CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to
// LPT9 (the ISO 8859-1 superscript digits 1 to 3 count as digits there, as documented), CONIN$
// and CONOUT$, in any case, alone or followed by spaces, an extension or a colon. They name the
// device in every folder. `base` gets the name without what follows it.
Device DeviceOf(std::string_view part, std::string_view& base) {
    base = part.substr(0, part.find_first_of(".:"));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    if (EqualsNoCase(base, "NUL"))
        return Device::Null;
    for (const std::string_view other : {"CON", "PRN", "AUX", "CONIN$", "CONOUT$"})
        if (EqualsNoCase(base, other))
            return Device::Other;
    if (base.size() == 4 &&
        (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT"))) {
        const auto digit = static_cast<unsigned char>(base[3]);
        if ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)
            return Device::Other;
    }
    return Device::None;
}

// A name taken apart by the platform's rules, before anything on disk is looked at.
struct ParsedName {
    bool absolute = false; // from the root, not from the current folder
    // The parts in order, "." and ".." still among them, trailing dots and spaces dropped as
    // the platform drops them; for a device, the parts of its folder.
    std::vector<std::string> parts;
    bool endsWithSeparator = false;
    Device device = Device::None;
    std::string deviceName;  // as written, without extension: "nul" for "folder\nul.txt"
    bool devicePath = false; // written as "\\.\NAME"
};

// `checkReserved`: refuse reserved characters, as every call that opens a name does (and
// GetFullPathNameA, which looks at no file, does not).
DWORD ParseName(LPCSTR name, std::size_t limit, ParsedName& out, bool checkReserved = true) {
    out = ParsedName{};
    if (name == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::string_view text(name);
    // The limit applies to the name as given, not to the full name a relative one makes with
    // the current folder: so Wine does, and the documentation does not say otherwise.
    if (limit != 0 && text.size() >= limit)
        return ERROR_FILENAME_EXCED_RANGE;
    if (text.find_first_not_of(' ') == std::string_view::npos)
        return ERROR_PATH_NOT_FOUND;
    if (text.size() > 4 && IsSeparator(text[0]) && IsSeparator(text[1]) && text[2] == '.' &&
        IsSeparator(text[3])) {
        const std::string_view device = text.substr(4);
        out.device = EqualsNoCase(device, "NUL") ? Device::Null : Device::Other;
        out.deviceName = device;
        out.devicePath = true;
        return 0;
    }
    // Every drive is the one POSIX root.
    const std::string_view path =
        text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':' ? text.substr(2) : text;
    const std::size_t lastSeparator = path.find_last_of("\\/");
    const std::size_t lastStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    std::string_view base;
    out.device = DeviceOf(path.substr(lastStart), base);
    const std::string_view checked = out.device == Device::None ? path : path.substr(0, lastStart);
    if (checkReserved && std::any_of(checked.begin(), checked.end(), IsReserved))
        return ERROR_INVALID_NAME;
    out.deviceName = base;
    out.absolute = !path.empty() && IsSeparator(path[0]);
    out.endsWithSeparator = path.size() > 1 && IsSeparator(path.back());

    std::size_t begin = 0;
    while (begin < checked.size()) {
        std::size_t end = begin;
        while (end < checked.size() && !IsSeparator(checked[end]))
            ++end;
        std::string part(checked.substr(begin, end - begin));
        const bool last = end == path.size();
        begin = end + 1;
        if (part.empty())
            continue;
        if (part != "." && part != "..") {
            if (last) {
                // The last part loses every trailing dot and space; one that loses everything
                // names its folder.
                while (!part.empty() && (part.back() == '.' || part.back() == ' '))
                    part.pop_back();
                if (part.empty()) {
                    out.endsWithSeparator = true;
                    continue;
                }
            } else if (part.back() == '.') {
                // A folder part loses one trailing dot; what is left may not be dots alone
                // ("x\...\y" would otherwise climb), as Wine refuses it.
                part.pop_back();
                if (part.find_first_not_of('.') == std::string::npos)
                    return ERROR_INVALID_NAME;
            }
        }
        out.parts.push_back(std::move(part));
    }
    return 0;
}

// The parts of an absolute name ("/a/b" or "C:\a\b"; a drive is skipped).
std::vector<std::string> SplitAbsolute(std::string_view path) {
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':')
        path.remove_prefix(2);
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin < path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end > begin)
            parts.emplace_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// `relative` applied to `parts`: "." stays, ".." leaves the last part (never above the root).
// So the platform resolves them, on the name alone, before the file system sees it.
void ApplyParts(const std::vector<std::string>& relative, std::vector<std::string>& parts) {
    for (const std::string& part : relative) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
}

std::string JoinPosix(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
    }
    return path.empty() ? std::string("/") : path;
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

int OpenFolder(const char* path, int at = AT_FDCWD) {
    return ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The POSIX path of absolute `parts`, each part that exists in another case spelled as on disk.
// A POSIX file system is case-sensitive and the platform's is not; finding a name in another
// case means looking through its folder (FindSpelling), so the name as spelled is tried first,
// and folders are looked through only from the deepest one that opens as spelled.
std::string MatchCase(std::vector<std::string>& parts) {
    struct stat st {};
    if (parts.empty() || ::lstat(JoinPosix(parts, parts.size()).c_str(), &st) == 0)
        return JoinPosix(parts, parts.size());
    std::size_t i = parts.size() - 1;
    int folder = OpenFolder(JoinPosix(parts, i).c_str());
    while (folder < 0 && i > 0)
        folder = OpenFolder(JoinPosix(parts, --i).c_str());
    // Part i is not there as spelled; the ones after it are looked for as spelled first.
    for (bool spelled = false; folder >= 0; spelled = true) {
        const bool found =
            (spelled && ::fstatat(folder, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ||
            FindSpelling(folder, parts[i]);
        const int inner = found && i + 1 < parts.size() ? OpenFolder(parts[i].c_str(), folder) : -1;
        ::close(folder);
        folder = inner;
        ++i;
    }
    return JoinPosix(parts, parts.size());
}

// The current folder as SetCurrentDirectoryA was given it (the platform keeps the spelling it
// was given), while the process is still there.
struct SpelledFolder {
    std::string text;
    dev_t device = 0;
    ino_t inode = 0;
};
std::optional<SpelledFolder> spelledCurrentFolder;

// The current folder in the platform's form.
bool CurrentFolderText(std::string& out) {
    struct stat st {};
    if (spelledCurrentFolder && ::stat(".", &st) == 0 &&
        st.st_dev == spelledCurrentFolder->device && st.st_ino == spelledCurrentFolder->inode) {
        out = spelledCurrentFolder->text;
        return true;
    }
    std::string folder;
    if (!CurrentFolder(folder))
        return false;
    out = PlatformForm(folder);
    return true;
}

// The parts of a parsed name made absolute: the current folder's, spelled as given to
// SetCurrentDirectoryA (`spelled`) or as on disk, then its own, "." and ".." applied.
DWORD AbsoluteParts(const ParsedName& parsed, bool spelled, std::vector<std::string>& parts) {
    parts.clear();
    if (!parsed.absolute) {
        std::string current;
        if (!(spelled ? CurrentFolderText(current) : CurrentFolder(current)))
            return ErrorFromErrno(errno);
        parts = SplitAbsolute(current);
    }
    ApplyParts(parsed.parts, parts);
    return 0;
}

// The platform's full form of a parsed name: "C:\dir\name" spelled as given, a trailing
// backslash where the name had one, "\\.\NAME" for a device.
DWORD FullForm(const ParsedName& parsed, std::string& out) {
    if (parsed.device != Device::None) {
        out = "\\\\.\\" + parsed.deviceName;
        return 0;
    }
    std::vector<std::string> parts;
    if (const DWORD error = AbsoluteParts(parsed, true, parts))
        return error;
    out = "C:";
    for (const std::string& part : parts)
        out += "\\" + part;
    if (parts.empty() || parsed.endsWithSeparator)
        out += '\\';
    return 0;
}

DWORD Resolve(const ParsedName& parsed, Name& out) {
    out = Name{};
    out.device = parsed.device;
    if (parsed.devicePath) {
        out.posix = parsed.device == Device::Null ? "/dev/null" : "";
        return 0;
    }
    std::vector<std::string> parts;
    if (const DWORD error = AbsoluteParts(parsed, false, parts))
        return error;
    std::string posix = MatchCase(parts);
    if (parsed.device != Device::None) {
        // A device name needs its folder to be there, as Wine shows.
        struct stat st {};
        if (::stat(posix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ERROR_PATH_NOT_FOUND;
        out.posix = parsed.device == Device::Null ? "/dev/null" : "";
        return 0;
    }
    out.posix = std::move(posix);
    out.endsWithSeparator = parsed.endsWithSeparator;
    // Kept so that POSIX, too, refuses "file/" where a folder is needed.
    if (out.endsWithSeparator && out.posix != "/")
        out.posix += '/';
    return 0;
}

bool UnsupportedRecord(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

} // namespace

DWORD ResolveName(LPCSTR name, Name& out, std::size_t limit) {
    ParsedName parsed;
    if (const DWORD error = ParseName(name, limit, parsed)) {
        out = Name{};
        return error;
    }
    return Resolve(parsed, out);
}

std::string WithoutTrailingSeparator(std::string posix) {
    while (posix.size() > 1 && posix.back() == '/')
        posix.pop_back();
    return posix;
}

std::string ParentFolder(const std::string& posix) {
    const std::string path = WithoutTrailingSeparator(posix);
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

DWORD MissingNameError(const std::string& posix) {
    struct stat st {};
    return ::stat(ParentFolder(posix).c_str(), &st) == 0 && S_ISDIR(st.st_mode)
               ? ERROR_FILE_NOT_FOUND
               : ERROR_PATH_NOT_FOUND;
}

std::string PlatformForm(const std::string& posixAbsolute) {
    std::string path = WithoutTrailingSeparator(posixAbsolute);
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

// The calls below meet device names as Wine shows: the null device takes folder calls and
// attribute changes without complaint and makes nothing, and refuses deletion; every device
// reads as an archive-only file. The layer has no other devices, so calls on those fail as the
// platform's do for a device with nothing behind it.

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    DWORD error = 0;
    if (FaultFires(Call::CreateDirectoryA, nullptr, error))
        return Fail(error);
    Name name;
    if ((error = ResolveName(pathName, name, kFolderNameLimit)))
        return Fail(error);
    if (name.device != Device::None)
        return name.device == Device::Null ? TRUE : Fail(ERROR_FILE_NOT_FOUND);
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
    if ((error = ResolveName(pathName, name)))
        return Fail(error == ERROR_PATH_NOT_FOUND && pathName && !*pathName ? ERROR_INVALID_NAME
                                                                            : error);
    // Wine refuses the null device as an invalid handle.
    if (name.device != Device::None)
        return Fail(name.device == Device::Null ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND);
    struct stat st {};
    if (::lstat(name.posix.c_str(), &st) != 0)
        return Fail(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    // The process holds its current folder open, so the platform cannot remove it.
    struct stat current {};
    if (::stat(".", &current) == 0 && current.st_dev == st.st_dev && current.st_ino == st.st_ino)
        return Fail(ERROR_SHARING_VIOLATION);
    if (::rmdir(name.posix.c_str()) == 0)
        return TRUE;
    return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno));
}

DWORD layer::detail::DeleteFileName(const Name& name) {
    // Wine refuses the null device as an invalid parameter.
    if (name.device != Device::None)
        return name.device == Device::Null ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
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
    if ((error = ResolveName(fileName, name)) || (error = DeleteFileName(name)))
        return Fail(error);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    DWORD error = 0;
    Name name;
    if (FaultFires(Call::GetFileAttributesA, nullptr, error) ||
        (error = ResolveName(fileName, name))) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (name.device != Device::None)
        return FILE_ATTRIBUTE_ARCHIVE;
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
    if ((error = ResolveName(fileName, name)))
        return Fail(error);
    if (name.device != Device::None)
        return name.device == Device::Null ? TRUE : Fail(ERROR_FILE_NOT_FOUND);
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
    if (!CurrentFolderText(folder)) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    return CopyOut(folder, bufferLength, buffer);
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    ParsedName parsed;
    std::string full;
    DWORD error = ParseName(fileName, 0, parsed, false);
    if (error == 0)
        error = FullForm(parsed, full);
    if (error != 0) {
        SetLastError(error);
        return 0;
    }
    const DWORD result = CopyOut(full, bufferLength, buffer);
    if (filePart != nullptr && result < bufferLength) {
        // A device has no file part, unless it was named as one ("\\.\NUL"), as Wine shows.
        const std::size_t last = full.rfind('\\');
        const bool hasPart =
            parsed.device == Device::None ? last + 1 < full.size() : parsed.devicePath;
        *filePart = hasPart ? buffer + last + 1 : nullptr;
    }
    return result;
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    if (pathName != nullptr && *pathName == '\0')
        return Fail(ERROR_INVALID_NAME);
    ParsedName parsed;
    Name name;
    std::string full;
    DWORD error = ParseName(pathName, MAX_PATH, parsed);
    if (error == 0)
        error = FullForm(parsed, full);
    // The platform keeps the current folder in MAX_PATH characters with a trailing backslash,
    // so the full name must fit too. (Wine takes a longer one, and then cannot report it.)
    if (error == 0 && full.size() + (full.back() == '\\' ? 0 : 1) >= MAX_PATH)
        error = ERROR_FILENAME_EXCED_RANGE;
    if (error == 0)
        error = Resolve(parsed, name);
    if (error != 0)
        return Fail(error);
    // A device is no folder. (Wine makes it the current folder all the same.)
    if (name.device != Device::None)
        return Fail(ERROR_DIRECTORY);
    struct stat st {};
    if (::stat(name.posix.c_str(), &st) != 0)
        return Fail(errno == ENOENT ? MissingNameError(name.posix) : ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    if (::chdir(name.posix.c_str()) != 0)
        return Fail(ErrorFromErrno(errno));
    if (full.size() > 3 && full.back() == '\\')
        full.pop_back();
    spelledCurrentFolder = SpelledFolder{full, st.st_dev, st.st_ino};
    return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    DWORD fault = 0;
    if (FaultFires(layer::Call::GetTempPathA, nullptr, fault)) {
        SetLastError(fault);
        return 0;
    }
    const char* value = nullptr;
    for (const char* variable : {"TMP", "TEMP"}) {
        value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            break;
        value = nullptr;
    }
    ParsedName parsed;
    std::string folder;
    DWORD error = ParseName(value != nullptr ? value : "/tmp", 0, parsed);
    if (error == 0 && parsed.device == Device::None)
        error = FullForm(parsed, folder);
    if (error != 0) {
        SetLastError(error);
        return 0;
    }
    if (parsed.device != Device::None)
        folder = "C:\\";
    if (folder.back() != '\\')
        folder += '\\';
    return CopyOut(folder, bufferLength, buffer);
}

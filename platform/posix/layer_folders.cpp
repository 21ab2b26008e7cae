// Folder listing (FindFirstFileA and its search handles), file sizes and the Windows folder, and
// the state that system_control.h sets.
#include "layer_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace layer::detail {
namespace {

struct Search {
    std::vector<WIN32_FIND_DATAA> matches;
    std::size_t next = 0;
};

std::unordered_map<HANDLE, Search>& Searches() {
    static std::unordered_map<HANDLE, Search> searches;
    return searches;
}

// The sort key of a letter: NTFS orders names by their capitals, so "_" comes after "Z".
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// '*' stands for any run of characters, '?' for any one; letter case is ignored.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || FoldAnsiCase(pattern[p]) == FoldAnsiCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// A pattern that ends in ".*" also matches a name without a dot, so "*.*" matches every name,
// as on the platform.
bool PatternMatches(std::string_view pattern, std::string_view name) {
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos &&
        WildcardMatch(pattern.substr(0, pattern.size() - 2), name))
        return true;
    return WildcardMatch(pattern, name);
}

bool FindData(const std::string& posix, const std::string& name, WIN32_FIND_DATAA& data) {
    struct stat st {};
    if (::stat(posix.c_str(), &st) != 0 && ::lstat(posix.c_str(), &st) != 0)
        return false;
    if (name.size() >= sizeof data.cFileName)
        return false;
    data = WIN32_FIND_DATAA{};
    data.dwFileAttributes = AttributesOf(posix, st);
    FileTimesOf(posix, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
    if (!S_ISDIR(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
    return true;
}

} // namespace

bool SortedEntries(const std::string& posixFolder, std::vector<std::string>& names) {
    names.clear();
    DIR* folder = ::opendir(posixFolder.c_str());
    if (folder == nullptr)
        return false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto byUpper = [](char x, char y) {
            return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
        };
        if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byUpper))
            return true;
        if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byUpper))
            return false;
        return a < b;
    });
    return true;
}

SystemState& TheSystem() {
    static SystemState system;
    return system;
}

std::size_t OpenSearchCount() {
    return Searches().size();
}

void ResetSystem() {
    Searches().clear();
    TheSystem() = SystemState{};
    TheSystem().startLaunched = false;
}

} // namespace layer::detail

using namespace layer::detail;
using layer::Call;

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData) {
    DWORD error = 0;
    if (FaultFires(Call::FindFirstFileA, nullptr, error))
        return Fail(error, INVALID_HANDLE_VALUE);
    if (fileName == nullptr || findFileData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    // The pattern holds wildcards, which no name may: only its folder is resolved as a name,
    // and the whole is held to the rules that need no resolving.
    if (*fileName == '\0')
        return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (std::strlen(fileName) >= MAX_PATH)
        return Fail(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);

    // The folder is everything up to the last separator; the pattern is what follows it.
    const std::string_view text(fileName);
    const std::size_t separator = text.find_last_of("\\/");
    const std::string pattern(separator == std::string_view::npos ? text
                                                                  : text.substr(separator + 1));
    Name folder;
    const std::string folderText(separator == std::string_view::npos
                                     ? std::string_view(".")
                                     : text.substr(0, separator + 1));
    if ((error = ResolveName(folderText.c_str(), folder)))
        return Fail(error, INVALID_HANDLE_VALUE);
    const std::string folderPath = WithoutTrailingSeparator(folder.posix);
    struct stat st {};
    if (::stat(folderPath.c_str(), &st) != 0)
        return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    if (pattern.empty())
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

    std::vector<std::string> names;
    if (!SortedEntries(folderPath, names))
        return Fail(ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    const std::string prefix = folderPath == "/" ? "/" : folderPath + "/";
    Search search;
    WIN32_FIND_DATAA data{};
    // The root has no "." and "..", as on the platform.
    if (folderPath != "/") {
        if (PatternMatches(pattern, ".") && FindData(folderPath, ".", data))
            search.matches.push_back(data);
        if (PatternMatches(pattern, "..") && FindData(ParentFolder(folderPath), "..", data))
            search.matches.push_back(data);
    }
    for (const std::string& name : names)
        if (PatternMatches(pattern, name) && FindData(prefix + name, name, data))
            search.matches.push_back(data);
    if (search.matches.empty())
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

    *findFileData = search.matches[0];
    search.next = 1;
    const HANDLE handle = NewHandleValue();
    Searches().emplace(handle, std::move(search));
    return handle;
}

BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData) {
    const auto it = Searches().find(findFile);
    if (it == Searches().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD error = 0;
    if (FaultFires(Call::FindNextFileA, findFile, error)) {
        SetLastError(error);
        return FALSE;
    }
    if (findFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Search& search = it->second;
    if (search.next >= search.matches.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *findFileData = search.matches[search.next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    if (Searches().erase(findFile) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    const HandleEntry* entry = FindHandle(file);
    if (entry == nullptr)
        return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    DWORD error = 0;
    if (FaultFires(Call::GetFileSize, file, error))
        return Fail(error, INVALID_FILE_SIZE);
    struct stat st {};
    if (::fstat(entry->file->fd, &st) != 0)
        return Fail(ErrorFromErrno(errno), INVALID_FILE_SIZE);
    std::uint64_t size = 0;
    if (S_ISREG(st.st_mode))
        size = static_cast<std::uint64_t>(st.st_size);
    else if (!S_ISCHR(st.st_mode))
        return Fail(ERROR_INVALID_FUNCTION, INVALID_FILE_SIZE);
    if (fileSizeHigh != nullptr)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    const auto low = static_cast<DWORD>(size);
    if (low == INVALID_FILE_SIZE)
        SetLastError(NO_ERROR);
    return low;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    DWORD error = 0;
    if (FaultFires(Call::GetWindowsDirectoryA, nullptr, error)) {
        SetLastError(error);
        return 0;
    }
    const std::string& folder = TheSystem().windowsFolder;
    if (folder.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyOut(folder, size, buffer);
}

namespace layer {

void SetWindowsFolder(const std::string& folder) {
    TheSystem().windowsFolder = folder;
}

} // namespace layer

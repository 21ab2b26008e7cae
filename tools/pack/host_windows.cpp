// The machine that packs, on Windows: the ANSI calls, so that names reach the payload in the
// code page the stub will hand them back to.
#include "pack.h"
#include "platform.h"

#include <cstdio>

const char HOST_PATH_SEPARATOR = '\\';

namespace {

std::string ErrorText(DWORD error) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(error));
    return message.empty() ? number : message + " (" + number + ")";
}

// Seconds since 1970 of a FILETIME (100-nanosecond units since 1601).
std::int64_t UnixSeconds(const FILETIME& time) {
    const std::uint64_t ticks =
        (std::uint64_t{time.dwHighDateTime} << 32) | std::uint64_t{time.dwLowDateTime};
    return static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
}

// The handle closes when the owner goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

} // namespace

PathKind GetPathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

bool ListFolder(const std::string& folder, std::vector<FolderItem>* items, std::string* error) {
    items->clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        *error = ErrorText(GetLastError());
        return false;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        FolderItem item{};
        item.name = name;
        item.kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder
                                                                             : PathKind::file;
        item.readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        item.size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
        item.times.write = UnixSeconds(found.ftLastWriteTime);
        item.times.access = UnixSeconds(found.ftLastAccessTime);
        item.times.creation = UnixSeconds(found.ftCreationTime);
        items->push_back(item);
    } while (FindNextFileA(search, &found));
    const DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        *error = ErrorText(ended);
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, Bytes* data, std::string* error) {
    data->clear();
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.get(), &size)) {
        *error = ErrorText(GetLastError());
        return false;
    }
    // Refused before a byte is read: from 4 GiB on, a 32-bit build's size_t would not even hold
    // the size, and the file would be read as its size modulo 4 GiB.
    const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
    if (bytes > data->max_size()) {
        *error = std::to_string(bytes) + " bytes, more than a " +
                 std::to_string(8 * sizeof(void*)) + "-bit plainsfx-pack can hold in memory";
        return false;
    }
    data->resize(static_cast<std::size_t>(bytes));
    std::size_t done = 0;
    while (done < data->size()) {
        const std::size_t left = data->size() - done;
        const DWORD piece = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD got = 0;
        const bool read = ReadFile(file.get(), data->data() + done, piece, &got, nullptr) != 0;
        if (!read || got == 0) {
            *error = read ? "the file became shorter while it was read" : ErrorText(GetLastError());
            data->clear();
            return false;
        }
        done += got;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const Bytes& data, std::string* error) {
    std::string temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; created == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temporary = path + ".plainsfx-pack-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(attempt) + ".tmp";
        created = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (created == INVALID_HANDLE_VALUE) {
        *error = ErrorText(GetLastError());
        return false;
    }
    Handle file(created);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const std::size_t left = data.size() - done;
        const DWORD piece = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD wrote = 0;
        ok = WriteFile(file.get(), data.data() + done, piece, &wrote, nullptr) && wrote == piece;
        done += wrote;
    }
    ok = ok && FlushFileBuffers(file.get());
    ok = file.Close() && ok;
    ok = ok && MoveFileExA(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        *error = ErrorText(GetLastError());
        DeleteFileA(temporary.c_str());
    }
    return ok;
}

std::string CommandFolder() {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
        return "";
    std::string path(buffer, length);
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

bool SameFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* names[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        Handle file(CreateFileA(names[i]->c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info[i]))
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

std::vector<std::string> CommandArgumentsUtf8(int argc, char** argv) {
    // argv holds what the ANSI code page could hold of each word; the command line's own
    // UTF-16 words hold all of it.
    (void)argv;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words != nullptr && count == argc && i < count; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, words[i], -1, text.data(), length, nullptr, nullptr);
        text.resize(text.size() - 1);
        arguments.push_back(text);
    }
    LocalFree(words);
    return arguments;
}

// zipread: lists and reads ZIP archives through the archive reader's public operations.
//
//   zipread list ARCHIVE [--source name|handle|memory]
//   zipread extract ARCHIVE DIR [--source name|handle|memory]
//   zipread cat ARCHIVE INDEX
//   zipread --help | --version
//
// `list` prints one tab-separated line per entry: index, attributes (0x%02X), compressed size,
// uncompressed size, write time (YYYY-MM-DDTHH:MM:SSZ, the FILETIME read as UTC), name.
// `extract` writes every entry under DIR (made if missing) by its name, with its folders,
// attributes and times. It refuses, and does not write, an entry whose name could reach
// outside DIR or anything but a file in it: an absolute name, a ".." part, a colon (a drive or
// a stream), or a device name; the other entries are still extracted. Names go to the ANSI
// calls as stored, as the installer's do, so that what zipread writes on Windows is what the
// installer would: a name stored in UTF-8 lands as its reading in the ANSI code page. `cat`
// writes one entry's bytes to standard output.
// `--source` says how the archive is opened: by its name (the default), through a handle the
// tool opens, or from a memory block holding the whole file.
//
// `--help` prints the usage and `--version` the project's version, both on standard output,
// wherever they stand among the arguments.
//
// Exit status: 0 on success, and after --help or --version; 1 on any failure, with a line on
// standard error for each, naming the reader's status; 2 for a usage error, with the usage on
// standard error.
#include "archive.h"
#include "platform.h"
#include "windows_names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void PrintUsage(std::FILE* to) {
    std::fputs("usage: zipread list ARCHIVE [--source name|handle|memory]\n"
               "       zipread extract ARCHIVE DIR [--source name|handle|memory]\n"
               "       zipread cat ARCHIVE INDEX\n"
               "       zipread --help | --version\n",
               to);
}

// The archive as opened by one of the three kinds. Owns what it opened; closes the archive
// and then its own handle or block when it goes.
class OpenedArchive {
public:
    OpenedArchive() = default;
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;
    ~OpenedArchive() {
        if (archive_ != nullptr)
            CloseArchive(archive_);
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }

    // ARC_OK, or the status that says why the archive did not open.
    ArchiveStatus Open(const char* path, std::int32_t kind) {
        if (kind == ARC_FILENAME) {
            archive_ = OpenArchive(path, 0, ARC_FILENAME);
        } else if (kind == ARC_HANDLE) {
            file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ == INVALID_HANDLE_VALUE)
                return ARC_OPEN_FAILED;
            archive_ = OpenArchive(file_, 0, ARC_HANDLE);
        } else {
            if (!ReadWholeFile(path))
                return ARC_OPEN_FAILED;
            archive_ = OpenArchive(block_.get(), blockSize_, ARC_MEMORY);
        }
        return archive_ != nullptr ? ARC_OK : GetLastArchiveStatus();
    }

    ArchiveHandle* get() const { return archive_; }

private:
    // The whole file in one block, read through the platform like every other name the tool
    // takes: the reader then works on memory alone.
    bool ReadWholeFile(const char* path) {
        HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        LONG high = 0;
        SetLastError(NO_ERROR);
        const DWORD size = SetFilePointer(file, 0, &high, FILE_END);
        bool ok = high == 0 && !(size == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) &&
                  SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
        if (ok) {
            blockSize_ = size;
            block_.reset(new (std::nothrow) std::uint8_t[std::size_t{blockSize_} + 1]);
            ok = block_ != nullptr;
        }
        for (std::uint32_t done = 0; ok && done < blockSize_;) {
            DWORD got = 0;
            ok = ReadFile(file, block_.get() + done, blockSize_ - done, &got, nullptr) && got > 0;
            done += got;
        }
        CloseHandle(file);
        return ok;
    }

    ArchiveHandle* archive_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint32_t blockSize_ = 0;
};

void FormatTime(const FILETIME& time, char (&text)[64]) {
    SYSTEMTIME parts;
    if (!FileTimeToSystemTime(&time, &parts)) {
        std::snprintf(text, sizeof text, "(invalid time)");
        return;
    }
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{parts.wYear},
                  unsigned{parts.wMonth}, unsigned{parts.wDay}, unsigned{parts.wHour},
                  unsigned{parts.wMinute}, unsigned{parts.wSecond});
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

int Fail(const char* path, const char* what, ArchiveStatus status) {
    std::fprintf(stderr, "zipread: %s: %s: %s\n", path, what, ArchiveStatusName(status));
    return EXIT_FAILED;
}

// Opens the archive at `openPath` (named `path` in messages) and counts its entries: 0, or
// EXIT_FAILED after a message.
int OpenAndCount(OpenedArchive& archive, const char* path, const char* openPath, std::int32_t kind,
                 std::int32_t* count) {
    if (const ArchiveStatus status = archive.Open(openPath, kind); status != ARC_OK)
        return Fail(path, "cannot open", status);
    ArchiveEntry entry;
    if (const ArchiveStatus status = GetArchiveEntry(archive.get(), -1, &entry); status != ARC_OK)
        return Fail(path, "cannot count entries", status);
    *count = entry.index;
    return 0;
}

int ListEntries(const char* path, std::int32_t kind) {
    OpenedArchive archive;
    std::int32_t count = 0;
    if (const int failed = OpenAndCount(archive, path, path, kind, &count))
        return failed;
    ArchiveEntry entry;
    for (std::int32_t i = 0; i < count; ++i) {
        if (const ArchiveStatus status = GetArchiveEntry(archive.get(), i, &entry);
            status != ARC_OK) {
            char what[32];
            std::snprintf(what, sizeof what, "entry %d", static_cast<int>(i));
            return Fail(path, what, status);
        }
        char written[64];
        FormatTime(entry.writeTime, written);
        std::printf("%d\t0x%02X\t%lu\t%lu\t%s\t%s\n", static_cast<int>(entry.index),
                    static_cast<unsigned>(entry.attributes),
                    static_cast<unsigned long>(entry.compressedSize),
                    static_cast<unsigned long>(entry.uncompressedSize), written, entry.name);
    }
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
}

// Why an entry's name must not be written under the target folder, or null when it may. The
// folder is the current one when the entries are extracted, so what matters is that no name
// can step out of it, name another root, or open a device.
const char* UnsafeNameReason(const char* name) {
    if (IsSeparator(name[0]))
        return "absolute name";
    // A drive, an alternate data stream, or (in a double-byte code page) a character that
    // Windows would read as a drive: no file name of its own holds a colon.
    if (std::strchr(name, ':') != nullptr)
        return "name with a colon";
    const char* part = name;
    while (*part != '\0') {
        const char* end = part;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        const std::size_t length = static_cast<std::size_t>(end - part);
        // Windows drops trailing dots and spaces from a name, so ". ." or "..." may act as "..".
        std::size_t dots = 0;
        bool onlyDotsAndSpaces = length > 0;
        for (const char* c = part; c != end; ++c) {
            dots += *c == '.';
            onlyDotsAndSpaces = onlyDotsAndSpaces && (*c == '.' || *c == ' ');
        }
        if (onlyDotsAndSpaces && dots >= 2)
            return "name with a \"..\" part";
        if (IsDeviceName(part, length))
            return "device name";
        part = *end == '\0' ? end : end + 1;
    }
    return nullptr;
}

// Some tools store folders with a trailing separator but without the folder attribute. No file
// can have such a name, so the tool treats the entry as the folder it names.
bool NamesAFolder(const ArchiveEntry& entry) {
    const std::size_t length = std::strlen(entry.name);
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && length > 0 &&
           IsSeparator(entry.name[length - 1]);
}

// Creates each folder that ends at a separator in `name`, parents first; existing ones are fine.
void MakeFolders(const char* name) {
    char folder[MAX_PATH];
    std::snprintf(folder, sizeof folder, "%s", name);
    for (char* c = folder + 1; *c != '\0'; ++c) {
        if (!IsSeparator(*c))
            continue;
        const char separator = *c;
        *c = '\0';
        CreateDirectoryA(folder, nullptr);
        *c = separator;
    }
}

int ExtractAll(const char* path, const char* folder, std::int32_t kind) {
    // Entries are written by their own names, relative to the current folder, which is also
    // where the reader makes the folders of directory entries: so the archive is opened from
    // inside the target folder, by a name that still finds it from there.
    char archivePath[MAX_PATH];
    const DWORD length = GetFullPathNameA(path, MAX_PATH, archivePath, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return Fail(path, "name too long", ARC_OPEN_FAILED);
    char folderPath[MAX_PATH];
    if (std::snprintf(folderPath, sizeof folderPath, "%s\\", folder) >= int{MAX_PATH})
        return Fail(folder, "name too long", ARC_OPEN_FAILED);
    MakeFolders(folderPath);
    if (!SetCurrentDirectoryA(folder)) {
        std::fprintf(stderr, "zipread: %s: cannot enter the folder\n", folder);
        return EXIT_FAILED;
    }
    OpenedArchive archive;
    std::int32_t count = 0;
    if (const int failed = OpenAndCount(archive, path, archivePath, kind, &count))
        return failed;

    int result = 0;
    ArchiveEntry entry;
    for (std::int32_t i = 0; i < count; ++i) {
        char what[MAX_PATH + 32];
        std::snprintf(what, sizeof what, "entry %d", static_cast<int>(i));
        ArchiveStatus status = GetArchiveEntry(archive.get(), i, &entry);
        if (status == ARC_OK) {
            std::snprintf(what, sizeof what, "entry %d \"%s\"", static_cast<int>(i), entry.name);
            if (const char* reason = UnsafeNameReason(entry.name)) {
                std::fprintf(stderr, "zipread: %s: %s: refused: %s\n", path, what, reason);
                result = EXIT_FAILED;
                continue;
            }
            if (NamesAFolder(entry)) {
                if (entry.uncompressedSize != 0) {
                    std::fprintf(stderr, "zipread: %s: %s: refused: folder name with data\n", path,
                                 what);
                    result = EXIT_FAILED;
                    continue;
                }
                MakeFolders(entry.name);
                continue;
            }
            status = ExtractArchiveEntry(archive.get(), i, entry.name, 0, ARC_FILENAME);
        }
        if (status != ARC_OK)
            result = Fail(path, what, status);
    }
    return result;
}

int CatEntry(const char* path, const char* indexText) {
    char* end = nullptr;
    const long index = std::strtol(indexText, &end, 10);
    if (*indexText == '\0' || *end != '\0' || index < 0 || index > 0x7FFFFFFF) {
        PrintUsage(stderr);
        return EXIT_USAGE;
    }
    OpenedArchive archive;
    if (const ArchiveStatus status = archive.Open(path, ARC_FILENAME); status != ARC_OK)
        return Fail(path, "cannot open", status);
    const ArchiveStatus status =
        ExtractArchiveEntry(archive.get(), static_cast<std::int32_t>(index),
                            GetStdHandle(STD_OUTPUT_HANDLE), 0, ARC_HANDLE);
    if (status != ARC_OK) {
        char what[32];
        std::snprintf(what, sizeof what, "entry %ld", index);
        return Fail(path, what, status);
    }
    return 0;
}

// Reads "--source KIND" from argv[first...]; false on anything else.
bool ParseSource(int argc, char** argv, int first, std::int32_t* kind) {
    *kind = ARC_FILENAME;
    if (first == argc)
        return true;
    if (first + 2 != argc || std::strcmp(argv[first], "--source") != 0)
        return false;
    const char* value = argv[first + 1];
    if (std::strcmp(value, "name") == 0)
        *kind = ARC_FILENAME;
    else if (std::strcmp(value, "handle") == 0)
        *kind = ARC_HANDLE;
    else if (std::strcmp(value, "memory") == 0)
        *kind = ARC_MEMORY;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zipread %s\n", PLAINSFX_VERSION);
            return 0;
        }
    }
    std::int32_t kind;
    if (argc >= 3 && std::strcmp(argv[1], "list") == 0) {
        if (ParseSource(argc, argv, 3, &kind))
            return ListEntries(argv[2], kind);
    } else if (argc >= 4 && std::strcmp(argv[1], "extract") == 0) {
        if (ParseSource(argc, argv, 4, &kind))
            return ExtractAll(argv[2], argv[3], kind);
    } else if (argc == 4 && std::strcmp(argv[1], "cat") == 0) {
        return CatEntry(argv[2], argv[3]);
    }
    PrintUsage(stderr);
    return EXIT_USAGE;
}

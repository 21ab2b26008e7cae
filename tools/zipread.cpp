// zipread: lists and reads ZIP archives through the archive reader's public operations.
//
//   zipread list ARCHIVE [--source name|handle|memory]
//
// `list` prints one tab-separated line per entry: index, attributes (0x%02X), compressed size,
// uncompressed size, write time (YYYY-MM-DDTHH:MM:SSZ, the FILETIME read as UTC), name.
// `--source` says how the archive is opened: by its name (the default), through a handle the
// tool opens, or from a memory block holding the whole file.
//
// Exit status: 0 on success; 1 on any failure, with a one-line message on standard error that
// names the reader's status; 2 for a usage error.
#include "archive.h"
#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void PrintUsage() {
    std::fprintf(stderr, "usage: zipread list ARCHIVE [--source name|handle|memory]\n");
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
            archive_ =
                OpenArchive(block_.data(), static_cast<std::uint32_t>(block_.size()), ARC_MEMORY);
        }
        return archive_ != nullptr ? ARC_OK : GetLastArchiveStatus();
    }

    ArchiveHandle* get() const { return archive_; }

private:
    bool ReadWholeFile(const char* path) {
        std::FILE* in = std::fopen(path, "rb");
        if (in == nullptr)
            return false;
        char piece[65536];
        std::size_t got;
        while ((got = std::fread(piece, 1, sizeof piece, in)) > 0)
            block_.insert(block_.end(), piece, piece + got);
        const bool ok = std::ferror(in) == 0 && block_.size() <= 0xFFFFFFFF;
        std::fclose(in);
        return ok;
    }

    ArchiveHandle* archive_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::vector<std::uint8_t> block_;
};

void FormatTime(const FILETIME& time, char (&text)[32]) {
    SYSTEMTIME parts;
    if (!FileTimeToSystemTime(&time, &parts)) {
        std::snprintf(text, sizeof text, "(invalid time)");
        return;
    }
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{parts.wYear},
                  unsigned{parts.wMonth}, unsigned{parts.wDay}, unsigned{parts.wHour},
                  unsigned{parts.wMinute}, unsigned{parts.wSecond});
}

int Fail(const char* path, const char* what, ArchiveStatus status) {
    std::fprintf(stderr, "zipread: %s: %s: %s\n", path, what, ArchiveStatusName(status));
    return EXIT_FAILED;
}

int ListEntries(const char* path, std::int32_t kind) {
    OpenedArchive archive;
    if (const ArchiveStatus status = archive.Open(path, kind); status != ARC_OK)
        return Fail(path, "cannot open", status);

    ArchiveEntry entry;
    if (const ArchiveStatus status = GetArchiveEntry(archive.get(), -1, &entry); status != ARC_OK)
        return Fail(path, "cannot count entries", status);
    const std::int32_t count = entry.index;
    for (std::int32_t i = 0; i < count; ++i) {
        if (const ArchiveStatus status = GetArchiveEntry(archive.get(), i, &entry);
            status != ARC_OK) {
            char what[32];
            std::snprintf(what, sizeof what, "entry %d", static_cast<int>(i));
            return Fail(path, what, status);
        }
        char written[32];
        FormatTime(entry.writeTime, written);
        std::printf("%d\t0x%02X\t%lu\t%lu\t%s\t%s\n", static_cast<int>(entry.index),
                    static_cast<unsigned>(entry.attributes),
                    static_cast<unsigned long>(entry.compressedSize),
                    static_cast<unsigned long>(entry.uncompressedSize), written, entry.name);
    }
    return std::fflush(stdout) == 0 ? 0 : EXIT_FAILED;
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
    if (argc >= 3 && std::strcmp(argv[1], "list") == 0) {
        std::int32_t kind;
        if (ParseSource(argc, argv, 3, &kind))
            return ListEntries(argv[2], kind);
    }
    PrintUsage();
    return EXIT_USAGE;
}

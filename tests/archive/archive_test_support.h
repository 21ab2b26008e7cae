// What the reader's tests share: owners for open archives, whole-entry reads through the
// stream, and FILETIME values computed independently of the reader.
#pragma once

#include "archive_internal.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace test {

// An archive opened by the test, closed when the owner goes.
class Archive {
public:
    Archive() = default;
    explicit Archive(ArchiveHandle* handle) : handle_(handle) {}
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (handle_ != nullptr) {
            EXPECT_EQ(CloseArchive(handle_), ARC_OK);
        }
    }

    static Archive FromMemory(const Bytes& block) {
        return Archive(
            OpenArchive(block.data(), static_cast<std::uint32_t>(block.size()), ARC_MEMORY));
    }
    static Archive FromName(const std::string& path) {
        return Archive(OpenArchive(path.c_str(), 0, ARC_FILENAME));
    }

    ArchiveHandle* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    ArchiveReader* reader() const { return handle_->reader; }
    DirectoryReader* directory() const { return handle_->reader->directory; }

    std::int32_t Count() const {
        ArchiveEntry entry;
        EXPECT_EQ(GetArchiveEntry(handle_, -1, &entry), ARC_OK);
        return entry.index;
    }
    ArchiveEntry Describe(std::int32_t index) const {
        ArchiveEntry entry{};
        EXPECT_EQ(GetArchiveEntry(handle_, index, &entry), ARC_OK) << "entry " << index;
        return entry;
    }

private:
    ArchiveHandle* handle_ = nullptr;
};

// The result of reading the directory reader's current entry through a stream.
struct StreamRead {
    Bytes data;
    std::int32_t open = 0;     // OpenEntryStream's status; a failed open makes the reads fail
    std::int32_t lastRead = 0; // the read that ended the loop: 0 at the end, < 0 on failure
    std::int32_t verdict = 0;  // CloseEntryStream's
};

// Opens a stream on the current entry and reads it to its end in pieces of `piece` bytes.
StreamRead ReadCurrentEntry(DirectoryReader* directory, std::uint32_t piece = STREAM_BUFFER_SIZE);

// Makes `folder` the current folder for as long as the object lives: the reader takes its
// root folder from there when an archive is opened.
class InFolder {
public:
    explicit InFolder(const std::string& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    char previous_[MAX_PATH] = {};
};

// The three times of a file on disk, read through the platform, as 64-bit counts; all 0 when
// the file cannot be opened.
struct FileTimes {
    std::uint64_t creation = 0, access = 0, write = 0;
};
FileTimes ReadFileTimes(const std::string& path);

// A FILETIME for a Unix time, and one as a single 64-bit count.
std::uint64_t FileTimeFromUnix(std::int64_t seconds);
inline std::uint64_t Ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// A copy of `bytes` with the little-endian `value` of `width` bytes written at `offset`.
Bytes Patched(Bytes bytes, std::size_t offset, std::uint32_t value, int width);

} // namespace test

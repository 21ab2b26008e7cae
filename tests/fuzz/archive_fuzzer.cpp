// Opens arbitrary bytes as a memory archive, describes every index and reads every entry
// through its stream and through extraction into memory. Whatever the bytes, the reader must answer
// with statuses: no read or write outside its buffers, no hang, no leak.
#include "archive_internal.h"

#include <cstddef>
#include <cstdint>

namespace {

// Enough to pass through every refill and inflate path; a small input can claim far more.
constexpr std::uint32_t READ_LIMIT_PER_ENTRY = 4u << 20;

void ReadWholeEntry(DirectoryReader* directory) {
    static std::uint8_t piece[STREAM_BUFFER_SIZE + 7];
    if (OpenEntryStream(directory) != DIR_OK)
        return;
    std::uint32_t total = 0;
    // Odd piece sizes cross the refill boundaries at different places.
    for (std::uint32_t size = 1; total < READ_LIMIT_PER_ENTRY; size = size * 7 % sizeof piece + 1) {
        const std::int32_t n = ReadEntryStream(directory, piece, size);
        if (n <= 0)
            break;
        total += static_cast<std::uint32_t>(n);
    }
    CloseEntryStream(directory);
}

// Extraction into memory in odd-sized pieces until the entry ends or fails.
void ExtractIntoMemory(ArchiveHandle* archive, std::int32_t index) {
    static std::uint8_t piece[STREAM_BUFFER_SIZE + 3];
    std::uint32_t total = 0;
    for (std::uint32_t size = 3; total < READ_LIMIT_PER_ENTRY; size = size * 5 % sizeof piece + 1) {
        if (ExtractArchiveEntry(archive, index, piece, size, ARC_MEMORY) != ARC_MORE)
            return;
        total += size;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFF)
        return 0;
    ArchiveHandle* archive = OpenArchive(data, static_cast<std::uint32_t>(size), ARC_MEMORY);
    if (archive == nullptr)
        return 0;

    ArchiveEntry entry;
    GetArchiveEntry(archive, -1, &entry);
    const std::int32_t count = entry.index;
    DirectoryReader* directory = archive->reader->directory;
    for (std::int32_t i = 0; i < count; ++i) {
        GetArchiveEntry(archive, i, &entry);
        // The stream reads the directory reader's current entry: the one just described, or,
        // after a failed description, whichever the reader stands on.
        ReadWholeEntry(directory);
        ExtractIntoMemory(archive, i);
    }
    // Going back restarts the walk; going back after a failure must not loop either.
    if (count > 1) {
        GetArchiveEntry(archive, count - 1, &entry);
        GetArchiveEntry(archive, 0, &entry);
    }
    CloseArchive(archive);
    return 0;
}

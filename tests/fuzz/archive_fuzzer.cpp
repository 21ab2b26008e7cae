// Opens arbitrary bytes as a memory archive, describes every index and reads every entry
// through its stream and through extraction into memory. Whatever the bytes, the reader must answer
// with statuses: no read or write outside its buffers, no hang, no leak.
#include "archive_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The bytes one input may read out of all its entries together. Enough to pass through every
// refill and inflate path many times over; a small input can claim far more, and many central
// records sharing one local entry would otherwise make every one of them inflate a full share.
constexpr std::uint32_t READ_BUDGET_PER_INPUT = 1u << 20;

// Reads the directory reader's current entry in odd-sized pieces while `budget` lasts, taking
// what it delivered from the budget. The stream is opened and closed even with none left.
void ReadWholeEntry(DirectoryReader* directory, std::uint32_t& budget) {
    static std::uint8_t piece[STREAM_BUFFER_SIZE + 7];
    if (OpenEntryStream(directory) != DIR_OK)
        return;
    // Odd piece sizes cross the refill boundaries at different places.
    for (std::uint32_t size = 1; budget > 0; size = size * 7 % sizeof piece + 1) {
        const std::int32_t n = ReadEntryStream(directory, piece, std::min(size, budget));
        if (n <= 0)
            break;
        budget -= std::min(static_cast<std::uint32_t>(n), budget);
    }
    CloseEntryStream(directory);
}

// Extraction into memory in odd-sized pieces until the entry ends or fails, or `budget` is
// spent.
void ExtractIntoMemory(ArchiveHandle* archive, std::int32_t index, std::uint32_t& budget) {
    static std::uint8_t piece[STREAM_BUFFER_SIZE + 3];
    for (std::uint32_t size = 3; budget > 0; size = size * 5 % sizeof piece + 1) {
        const std::uint32_t length = std::min(size, budget);
        if (ExtractArchiveEntry(archive, index, piece, length, ARC_MEMORY) != ARC_MORE)
            return;
        budget -= length;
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
    std::uint32_t budget = READ_BUDGET_PER_INPUT;
    for (std::int32_t i = 0; i < count; ++i) {
        GetArchiveEntry(archive, i, &entry);
        // The stream reads the directory reader's current entry: the one just described, or,
        // after a failed description, whichever the reader stands on.
        ReadWholeEntry(directory, budget);
        ExtractIntoMemory(archive, i, budget);
        // A reader that cannot stand on this entry's central record cannot reach any after
        // it: every later index would fail the same way, and an end record may claim 65,535.
        if (!directory->currentValid || directory->currentIndex != static_cast<std::uint32_t>(i))
            break;
    }
    // Going back restarts the walk; going back after a failure must not loop either.
    if (count > 1) {
        GetArchiveEntry(archive, count - 1, &entry);
        GetArchiveEntry(archive, 0, &entry);
    }
    CloseArchive(archive);
    return 0;
}

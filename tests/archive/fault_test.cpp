// The reader over a failing platform (native only: it steers the Linux layer). A failed
// platform call must come out as a status or be recovered from, never end in a wrong result
// reported as success, and leave no handle open.
#include "archive_test_support.h"
#include "layer_control.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test {
namespace {

class ArchiveFaults : public ::testing::Test {
protected:
    void SetUp() override {
        layer::ResetLayer();
        baseline_ = layer::OpenHandleCount();
    }
    void TearDown() override { layer::ClearFaults(); }

    std::size_t baseline_ = 0;
};

// How a run over a failing platform ended.
enum class Outcome {
    Correct,  // every step succeeded and gave the right result (a retry may have recovered)
    Reported, // a step reported a failure
    Wrong,    // every step succeeded, yet a result is wrong: a failure was swallowed
};

// The descriptions of every entry of `path`, read with nothing failing.
std::vector<ArchiveEntry> Describe(const std::string& path) {
    const Archive archive = Archive::FromName(path);
    std::vector<ArchiveEntry> entries;
    for (std::int32_t i = 0; archive && i < archive.Count(); ++i)
        entries.push_back(archive.Describe(i));
    return entries;
}

// Opens the archive, describes every entry and reads every entry's data, checking each
// result against `expected`.
Outcome ReadWholeArchive(const std::string& path, std::int32_t kind,
                         const std::vector<ArchiveEntry>& expected) {
    HANDLE file = INVALID_HANDLE_VALUE;
    ArchiveHandle* handle = nullptr;
    if (kind == ARC_HANDLE) {
        file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return Outcome::Reported;
        handle = OpenArchive(file, 0, ARC_HANDLE);
    } else {
        handle = OpenArchive(path.c_str(), 0, ARC_FILENAME);
    }

    Outcome outcome = Outcome::Correct;
    auto note = [&outcome](Outcome step) {
        if (step != Outcome::Correct && outcome != Outcome::Wrong)
            outcome = step;
    };
    if (handle == nullptr) {
        EXPECT_TRUE(GetLastArchiveStatus() == ARC_CORRUPT ||
                    GetLastArchiveStatus() == ARC_OPEN_FAILED)
            << ArchiveStatusName(GetLastArchiveStatus());
        note(Outcome::Reported);
    } else {
        const auto count = static_cast<std::int32_t>(expected.size());
        ArchiveEntry entry;
        if (GetArchiveEntry(handle, -1, &entry) != ARC_OK || entry.index != count)
            note(Outcome::Wrong);
        for (std::int32_t i = 0; i < count; ++i) {
            const ArchiveStatus status = GetArchiveEntry(handle, i, &entry);
            if (status != ARC_OK) {
                EXPECT_TRUE(status == ARC_CORRUPT || status == ARC_READ_FAILED)
                    << ArchiveStatusName(status);
                note(Outcome::Reported);
                continue;
            }
            if (std::memcmp(&entry, &expected[i], sizeof entry) != 0)
                note(Outcome::Wrong);
            const StreamRead read = ReadCurrentEntry(handle->reader->directory, 5000);
            if (read.lastRead < 0)
                note(Outcome::Reported);
            else if (read.verdict != DIR_OK || read.data.size() != entry.uncompressedSize)
                note(Outcome::Wrong);
        }
        EXPECT_EQ(CloseArchive(handle), ARC_OK);
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return outcome;
}

// Fails the Nth call of `call` for N = 1, 2, ... until a run meets no fault: no run may
// swallow a failure into a wrong result, and every run must close what it opened.
void SweepFaults(layer::Call call, bool persistent, std::size_t baseline,
                 const std::function<Outcome()>& run) {
    unsigned reported = 0;
    for (unsigned nth = 1;; ++nth) {
        layer::ClearFaults();
        layer::Fault fault;
        fault.call = call;
        fault.nth = nth;
        fault.error = ERROR_READ_FAULT;
        fault.persistent = persistent;
        layer::InjectFault(fault);
        const Outcome outcome = run();
        const unsigned fired = layer::FaultsFired();
        layer::ClearFaults();
        EXPECT_EQ(layer::OpenHandleCount(), baseline) << "leak after fault " << nth;
        if (fired == 0) {
            EXPECT_EQ(outcome, Outcome::Correct) << "a run without faults must succeed";
            EXPECT_GT(reported, 0u) << "no fault was ever reported";
            return;
        }
        EXPECT_NE(outcome, Outcome::Wrong) << "fault at call " << nth << " was swallowed";
        reported += outcome == Outcome::Reported;
        ASSERT_LT(nth, 100000u);
    }
}

TEST_F(ArchiveFaults, EveryFailedReadIsReported) {
    // Small archives keep the sweep short: every run fails one more of their calls.
    for (const char* fixture : {"small.zip", "ut-after-big-block.zip"}) {
        const std::string path = FixturePath(fixture);
        const std::vector<ArchiveEntry> expected = Describe(path);
        ASSERT_FALSE(expected.empty());
        for (std::int32_t kind : {ARC_FILENAME, ARC_HANDLE})
            SweepFaults(layer::Call::ReadFile, false, baseline_,
                        [&] { return ReadWholeArchive(path, kind, expected); });
        SweepFaults(layer::Call::ReadFile, true, baseline_,
                    [&] { return ReadWholeArchive(path, ARC_FILENAME, expected); });
    }
}

TEST_F(ArchiveFaults, EveryFailedSeekIsReported) {
    // A seek that silently stayed put would make the next read deliver other bytes.
    const std::string path = FixturePath("payload.zip");
    const std::vector<ArchiveEntry> expected = Describe(path);
    for (std::int32_t kind : {ARC_FILENAME, ARC_HANDLE})
        SweepFaults(layer::Call::SetFilePointer, false, baseline_,
                    [&] { return ReadWholeArchive(path, kind, expected); });
}

TEST_F(ArchiveFaults, OpenReportsThePlatformsRefusals) {
    const std::string path = FixturePath("payload.zip");
    layer::InjectFault({layer::Call::CreateFileA, 1, ERROR_ACCESS_DENIED, false, nullptr});
    EXPECT_EQ(OpenArchive(path.c_str(), 0, ARC_FILENAME), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_OPEN_FAILED);

    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    layer::InjectFault({layer::Call::DuplicateHandle, 1, ERROR_NOT_ENOUGH_MEMORY, false, file});
    EXPECT_EQ(OpenArchive(file, 0, ARC_HANDLE), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_DUPLICATE_FAILED);
    CloseHandle(file);
    EXPECT_EQ(layer::OpenHandleCount(), baseline_);
}

TEST_F(ArchiveFaults, AFailedReadMakesLaterShortReadsFailures) {
    ScratchFolder folder;
    const std::string path = folder / "two.bin";
    WriteFileBytes(path, Bytes{1, 2});
    ArchiveStatus status = ARC_BAD_ARGUMENT;
    ArchiveSource* source = OpenSource(ARC_FILENAME, path.c_str(), 0, &status);
    ASSERT_EQ(status, ARC_OK);
    std::uint32_t value = 0;
    SourceSeek(source, 2, SOURCE_FROM_START);
    EXPECT_EQ(ReadByte(source, &value), DIR_OK) << "the end of the data alone is no failure";

    layer::InjectFault({layer::Call::ReadFile, 1, ERROR_READ_FAULT, false, nullptr});
    SourceSeek(source, 0, SOURCE_FROM_START);
    EXPECT_EQ(ReadUInt16(source, &value), DIR_IO_ERROR);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(SourceFailed(source));
    SourceSeek(source, 2, SOURCE_FROM_START);
    EXPECT_EQ(ReadByte(source, &value), DIR_IO_ERROR) << "once failed, short reads are failures";
    SourceSeek(source, 0, SOURCE_FROM_START);
    EXPECT_EQ(ReadByte(source, &value), DIR_OK) << "whole reads still succeed";
    EXPECT_EQ(value, 1u);
    CloseSource(source);
}

TEST_F(ArchiveFaults, RefillsFetchWholeBuffersAndTheCacheReadsNothing) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    archive.Describe(8); // wheat.pak: 60,350 stored bytes
    DirectoryReader* directory = archive.directory();
    ASSERT_EQ(OpenEntryStream(directory), DIR_OK);
    const std::size_t before = layer::CallCount(layer::Call::ReadFile);
    Bytes piece(1000);
    std::uint32_t total = 0;
    for (std::int32_t n; (n = ReadEntryStream(directory, piece.data(), 1000)) > 0;)
        total += static_cast<std::uint32_t>(n);
    EXPECT_EQ(CloseEntryStream(directory), DIR_OK);
    EXPECT_EQ(total, 98816u);
    EXPECT_EQ(layer::CallCount(layer::Call::ReadFile) - before, 4u) << "3 x 16,384 + 11,198";

    // Headers are read through read-ahead windows: describing the other entries costs a read
    // per local header, and the directory itself stays in its window.
    const std::size_t beforeWalk = layer::CallCount(layer::Call::ReadFile);
    for (std::int32_t i = 0; i < 14; ++i)
        archive.Describe(i);
    EXPECT_LE(layer::CallCount(layer::Call::ReadFile) - beforeWalk, 14u);

    archive.Describe(5);
    const std::size_t cached = layer::CallCount(layer::Call::ReadFile);
    archive.Describe(5);
    EXPECT_EQ(layer::CallCount(layer::Call::ReadFile), cached);
}

// Extraction to a file by name over a failing platform: the entry's bytes and times, or a
// failure status; never ARC_OK with a file that is not the entry, and no handle left open.
class ExtractionFaults : public ArchiveFaults {
protected:
    // Extracts entry 8 of the payload (wheat.pak: 98,816 bytes, several transfers) to
    // `target`, opening and closing the archive around it.
    static ArchiveStatus Extract(const std::string& target) {
        const Archive archive = Archive::FromName(FixturePath("payload.zip"));
        if (!archive)
            return GetLastArchiveStatus();
        return ExtractArchiveEntry(archive.get(), 8, const_cast<char*>(target.c_str()), 0,
                                   ARC_FILENAME);
    }
    static constexpr std::uint32_t kEntrySize = 98816;
    static std::uint64_t EntryWriteTime() { return FileTimeFromUnix(0x3E3DEA72 + 8 * 60); }
};

TEST_F(ExtractionFaults, AFullDiskKeepsWhatFitAndDatesNothing) {
    ScratchFolder folder;
    const std::string target = folder / "out.pak";
    layer::FillDiskAfter(20000);
    EXPECT_EQ(Extract(target), ARC_WRITE_FAILED);
    layer::ClearFaults();
    EXPECT_EQ(ReadFileBytes(target).size(), 20000u) << "the file keeps what fit";
    EXPECT_NE(ReadFileTimes(target).write, EntryWriteTime())
        << "a file that is not the whole entry does not get the entry's times";
    EXPECT_EQ(layer::OpenHandleCount(), baseline_);
}

TEST_F(ExtractionFaults, ARefusedCreationCreatesNothing) {
    ScratchFolder folder;
    const std::string target = folder / "out.pak";
    // The first CreateFileA opens the archive; the second creates the target.
    layer::InjectFault({layer::Call::CreateFileA, 2, ERROR_ACCESS_DENIED, false, nullptr});
    EXPECT_EQ(Extract(target), ARC_OPEN_FAILED);
    EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(layer::OpenHandleCount(), baseline_);
}

TEST_F(ExtractionFaults, ADeviceTargetIsClosedAgain) {
    ScratchFolder folder;
    EXPECT_EQ(Extract(folder / "nul.txt"), ARC_OPEN_FAILED);
    EXPECT_EQ(layer::OpenHandleCount(), baseline_);
}

TEST_F(ExtractionFaults, EveryFailedCallIsReported) {
    ScratchFolder folder;
    for (const layer::Call call : {layer::Call::CreateFileA, layer::Call::ReadFile,
                                   layer::Call::SetFilePointer, layer::Call::WriteFile}) {
        // How often the extraction makes this call when nothing fails. The entry is read-only,
        // so every extraction needs a name of its own.
        const std::string clean = folder / ("clean-" + std::to_string(int(call)) + ".cab");
        const std::size_t before = layer::CallCount(call);
        ASSERT_EQ(Extract(clean), ARC_OK);
        const std::size_t calls = layer::CallCount(call) - before;
        ASSERT_GT(calls, 0u);
        const Bytes expected = ReadFileBytes(clean);
        ASSERT_EQ(expected.size(), kEntrySize);

        for (unsigned nth = 1; nth <= calls; ++nth) {
            const std::string target =
                folder / ("out-" + std::to_string(int(call)) + "-" + std::to_string(nth) + ".cab");
            layer::InjectFault({call, nth, ERROR_WRITE_FAULT, false, nullptr});
            const ArchiveStatus status = Extract(target);
            EXPECT_EQ(layer::FaultsFired(), 1u) << "call " << nth;
            layer::ClearFaults();
            EXPECT_EQ(layer::OpenHandleCount(), baseline_) << "leak after fault " << nth;
            if (status == ARC_OK) {
                // Only a failure the reader recovers from may end in success.
                EXPECT_EQ(ReadFileBytes(target), expected) << "fault " << nth << " swallowed";
                EXPECT_EQ(ReadFileTimes(target).write, EntryWriteTime()) << "fault " << nth;
            } else {
                EXPECT_TRUE(status == ARC_OPEN_FAILED || status == ARC_WRITE_FAILED ||
                            status == ARC_CORRUPT || status == ARC_READ_FAILED)
                    << ArchiveStatusName(status) << " after fault " << nth;
            }
        }
    }
}

} // namespace
} // namespace test

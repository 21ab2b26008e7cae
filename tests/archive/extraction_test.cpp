// Extraction into memory piece by piece, to files by name (with folders, attributes and
// times) and to open handles, with the status of every failure.
#include "archive_test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace test {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// An entry pulled through memory extraction in pieces of `piece` bytes: the bytes, and the
// status of the call that ended it.
struct MemoryRead {
    Bytes data;
    ArchiveStatus last = ARC_OK;
    int calls = 0;
};

MemoryRead ExtractToMemory(ArchiveHandle* archive, std::int32_t index, std::uint32_t piece,
                           std::uint32_t size) {
    MemoryRead read;
    Bytes buffer(piece);
    std::uint32_t left = size;
    for (;;) {
        ++read.calls;
        read.last = ExtractArchiveEntry(archive, index, buffer.data(), piece, ARC_MEMORY);
        if (read.last != ARC_MORE)
            return read;
        // Every piece but the last fills the buffer.
        const std::uint32_t got = left < piece ? left : piece;
        read.data.insert(read.data.end(), buffer.begin(), buffer.begin() + got);
        left -= got;
    }
}

std::uint32_t Crc(const Bytes& data) {
    return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

TEST(ExtractIntoMemory, DeliversTheEntryInPiecesOfAnySize) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    // wheat.pak: 98,816 bytes, CRC C55DB361.
    for (std::uint32_t piece : {1u, 1000u, 16384u, 98815u, 98816u, 200000u}) {
        const MemoryRead read = ExtractToMemory(archive.get(), 8, piece, 98816);
        EXPECT_EQ(read.last, ARC_OK) << "piece " << piece;
        EXPECT_EQ(read.data.size(), 98816u) << "piece " << piece;
        EXPECT_EQ(Crc(read.data), 0xC55DB361u) << "piece " << piece;
    }
}

TEST(ExtractIntoMemory, ExactSizeThenDoneThenFromTheStartAgain) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    Bytes buffer(84);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 0, buffer.data(), 84, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(Crc(buffer), 0xCD934933u);
    EXPECT_EQ(ExtractArchiveEntry(archive.get(), 0, buffer.data(), 84, ARC_MEMORY), ARC_OK);
    EXPECT_EQ(archive.reader()->openEntry, -1);
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(ExtractArchiveEntry(archive.get(), 0, buffer.data(), 84, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(Crc(buffer), 0xCD934933u);
}

TEST(ExtractIntoMemory, ALengthOfZeroEndsTheEntry) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    std::uint8_t first[10], again[10], none[1] = {0x77};
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 2, first, 10, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(ExtractArchiveEntry(archive.get(), 2, none, 0, ARC_MEMORY), ARC_OK);
    EXPECT_EQ(none[0], 0x77);
    EXPECT_EQ(archive.reader()->openEntry, -1);
    EXPECT_EQ(archive.directory()->stream, nullptr);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 2, again, 10, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(std::memcmp(first, again, 10), 0) << "started over";
}

TEST(ExtractIntoMemory, SwitchingEntriesRestartsEach) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    std::uint8_t a1[16], b1[16], a2[16], b2[16];
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 2, a1, 16, ARC_MEMORY), ARC_MORE);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 3, b1, 16, ARC_MEMORY), ARC_MORE);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 2, a2, 16, ARC_MEMORY), ARC_MORE);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 3, b2, 16, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(std::memcmp(a1, a2, 16), 0);
    EXPECT_EQ(std::memcmp(b1, b2, 16), 0);
    EXPECT_NE(std::memcmp(a1, b1, 16), 0);
}

TEST(ExtractIntoMemory, DescribingEndsAnOpenEntry) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    std::uint8_t first[32], again[32];
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 3, first, 32, ARC_MEMORY), ARC_MORE);
    ArchiveEntry entry;
    EXPECT_EQ(GetArchiveEntry(archive.get(), 9, &entry), ARC_OK);
    EXPECT_EQ(archive.reader()->openEntry, -1);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 3, again, 32, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(std::memcmp(first, again, 32), 0);
    // A description refused for its index leaves the entry open.
    EXPECT_EQ(GetArchiveEntry(archive.get(), 99, &entry), ARC_BAD_ARGUMENT);
    EXPECT_EQ(archive.reader()->openEntry, 3);
    // The cache answers too, and still ends the entry.
    EXPECT_EQ(GetArchiveEntry(archive.get(), 9, &entry), ARC_OK);
    EXPECT_EQ(archive.reader()->openEntry, -1);
}

TEST(ExtractIntoMemory, ClosingTheArchiveWithAnOpenEntrySucceeds) {
    ArchiveHandle* archive = OpenArchive(FixturePath("payload.zip").c_str(), 0, ARC_FILENAME);
    ASSERT_NE(archive, nullptr);
    std::uint8_t piece[8];
    ASSERT_EQ(ExtractArchiveEntry(archive, 4, piece, 8, ARC_MEMORY), ARC_MORE);
    EXPECT_EQ(CloseArchive(archive), ARC_OK);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_OK);
}

struct MemoryFailureCase {
    const char* fixture;
    std::int32_t index;
    std::uint32_t size; // what a caller knows from the description
    ArchiveStatus last;
};

TEST(ExtractIntoMemory, NeverEndsBadDataWithSuccess) {
    const MemoryFailureCase cases[] = {
        {"bad-stored-data.zip", 2, 256, ARC_STREAM_FAILED},    // CRC-32: only the end tells
        {"bad-deflated-size.zip", 1, 4100, ARC_STREAM_FAILED}, // data ends 100 bytes short
        {"bad-deflated-data.zip", 1, 4000, ARC_STREAM_FAILED},
        {"bad-stored-size.zip", 2, 356, ARC_STREAM_FAILED},
        {"bad-local-signature.zip", 1, 4000, ARC_STREAM_FAILED},   // the stream cannot open
        {"bad-central-signature.zip", 1, 4000, ARC_STREAM_FAILED}, // nor reach the entry
        {"small.zip", 2, 256, ARC_OK},
        {"infozip.zip", 1, 0, ARC_OK}, // a directory entry reads as no data
    };
    for (const MemoryFailureCase& row : cases) {
        const Archive archive = Archive::FromName(FixturePath(row.fixture));
        ASSERT_TRUE(archive) << row.fixture;
        const MemoryRead read = ExtractToMemory(archive.get(), row.index, 100, row.size);
        EXPECT_EQ(read.last, row.last) << row.fixture << ": " << ArchiveStatusName(read.last);
        EXPECT_EQ(archive.reader()->openEntry, -1) << row.fixture;
    }
}

TEST(ExtractArchiveEntry, RefusesBadArguments) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    std::uint8_t buffer[8];
    char name[] = "never-written.bin";
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 1, buffer, 8, ARC_MEMORY), ARC_MORE);
    const struct {
        std::int32_t index;
        void* target;
        std::int32_t kind;
    } cases[] = {
        {0, buffer, 0},
        {0, buffer, 4},
        {-1, buffer, ARC_MEMORY},
        {0, nullptr, ARC_MEMORY},
        {0, nullptr, ARC_FILENAME},
        {14, buffer, ARC_MEMORY},
        {14, name, ARC_FILENAME},
        {-5, name, ARC_FILENAME},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ExtractArchiveEntry(archive.get(), row.index, row.target, 8, row.kind),
                  ARC_BAD_ARGUMENT)
            << "index " << row.index << " kind " << row.kind;
        EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT);
    }
    EXPECT_FALSE(Exists(name));
    // An index out of range closed the open entry; the others touched nothing.
    EXPECT_EQ(archive.reader()->openEntry, -1);

    EXPECT_EQ(ExtractArchiveEntry(nullptr, 0, buffer, 8, ARC_MEMORY), ARC_BAD_ARGUMENT);
    ArchiveHandle wrong = *archive.get();
    wrong.tag = 0;
    EXPECT_EQ(ExtractArchiveEntry(&wrong, 0, buffer, 8, ARC_MEMORY), ARC_WRONG_HANDLE);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_WRONG_HANDLE);
}

class ExtractToFile : public ::testing::Test {
protected:
    // Extracts `index` of `fixture` to `target`, with the scratch folder as the current one
    // when the archive is opened.
    ArchiveStatus Extract(const char* fixture, std::int32_t index, std::string target) {
        InFolder inside(folder.path());
        const Archive archive = Archive::FromName(FixturePath(fixture));
        EXPECT_TRUE(archive) << fixture;
        if (!archive)
            return ARC_CORRUPT;
        return ExtractArchiveEntry(archive.get(), index, target.data(), 0, ARC_FILENAME);
    }

    ScratchFolder folder;
};

TEST_F(ExtractToFile, WritesTheEntryWithItsAttributesAndTimes) {
    ASSERT_EQ(Extract("payload.zip", 6, "setup.exe"), ARC_OK);
    const std::string path = folder / "setup.exe";
    const FileTimes times = ReadFileTimes(path);
    EXPECT_EQ(times.write, FileTimeFromUnix(0x3E3DEA72 + 6 * 60));
    EXPECT_EQ(times.access, FileTimeFromUnix(0x4099E45A + 6 * 60));
    if (!RunningUnderWine()) { // Wine keeps no creation time of its own on Linux file systems
        EXPECT_EQ(times.creation, FileTimeFromUnix(0x3BC58CDA + 6 * 60));
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Crc(ReadFileBytes(path)), 0x048E8CDFu);
}

TEST_F(ExtractToFile, RefusesToCreateOverAReadOnlyFile) {
    SKIP_UNDER_WINE_AS_ROOT();
    ASSERT_EQ(Extract("payload.zip", 6, "setup.exe"), ARC_OK);
    EXPECT_EQ(Extract("payload.zip", 6, "setup.exe"), ARC_OPEN_FAILED);
}

TEST_F(ExtractToFile, WritesAnEmptyEntryAsAnEmptyFile) {
    ASSERT_EQ(Extract("infozip.zip", 4, "empty.txt"), ARC_OK);
    const std::string path = folder / "empty.txt";
    EXPECT_TRUE(ReadFileBytes(path).empty());
    EXPECT_EQ(ReadFileTimes(path).write, FileTimeFromUnix(0x60406AC0));
}

TEST_F(ExtractToFile, MakesTheFoldersOfARelativeName) {
    ASSERT_EQ(Extract("payload.zip", 0, "sub/deeper\\wind.txt"), ARC_OK);
    EXPECT_EQ(Crc(ReadFileBytes(folder / "sub/deeper/wind.txt")), 0xCD934933u);
}

TEST_F(ExtractToFile, MakesTheFoldersOfADirectoryEntryWhateverTheTarget) {
    ASSERT_EQ(Extract("infozip.zip", 1, "ignored/name.txt"), ARC_OK); // docs/
    EXPECT_TRUE(fs::is_directory(folder / "docs"));
    EXPECT_FALSE(Exists(folder / "ignored"));
    ASSERT_EQ(Extract("attributes.zip", 1, "x"), ARC_OK); // dos-folder/
    EXPECT_TRUE(fs::is_directory(folder / "dos-folder"));
}

TEST_F(ExtractToFile, RefusesDirectoryEntriesThatClimbOutOfTheRoot) {
    const std::string root = folder / "root";
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    {
        InFolder inside(root);
        const Archive archive = Archive::FromName(FixturePath("climbing-folders.zip"));
        ASSERT_TRUE(archive);
        const ArchiveStatus expected[] = {ARC_OK, ARC_OPEN_FAILED, ARC_OPEN_FAILED, ARC_OPEN_FAILED,
                                          ARC_OK};
        for (std::int32_t i = 0; i < 5; ++i) {
            char target[] = "unused";
            EXPECT_EQ(ExtractArchiveEntry(archive.get(), i, target, 0, ARC_FILENAME), expected[i])
                << archive.Describe(i).name;
        }
    }
    EXPECT_TRUE(fs::is_directory(root + "/kept"));
    EXPECT_TRUE(fs::is_directory(root + "/also-kept"));
    for (const char* outside : {"escape", "up", "back"})
        EXPECT_FALSE(Exists(folder / outside)) << outside;
    EXPECT_FALSE(Exists(root + "/inner")) << "nothing made on the way out either";
}

TEST_F(ExtractToFile, MakesNoFoldersForAbsoluteOrClimbingNames) {
    const std::string out = folder / "out";
    // An absolute name goes only into folders that exist.
    EXPECT_EQ(Extract("payload.zip", 0, out + "\\wind.txt"), ARC_OPEN_FAILED);
    EXPECT_FALSE(Exists(out));
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    EXPECT_EQ(Extract("payload.zip", 0, out + "/wind.txt"), ARC_OK);
    EXPECT_TRUE(Exists(out + "/wind.txt"));

    // Names that climb with ".." are created as they stand, in folders that must exist.
    ASSERT_TRUE(CreateDirectoryA((folder / "inner").c_str(), nullptr));
    {
        InFolder inside(folder / "inner");
        const Archive archive = Archive::FromName(FixturePath("payload.zip"));
        ASSERT_TRUE(archive);
        char up[] = "..\\up\\wind.txt";
        EXPECT_EQ(ExtractArchiveEntry(archive.get(), 0, up, 0, ARC_FILENAME), ARC_OPEN_FAILED);
        char through[] = "a/../b/wind.txt";
        EXPECT_EQ(ExtractArchiveEntry(archive.get(), 0, through, 0, ARC_FILENAME), ARC_OPEN_FAILED);
        char beside[] = "../out/beside.txt";
        EXPECT_EQ(ExtractArchiveEntry(archive.get(), 0, beside, 0, ARC_FILENAME), ARC_OK);
    }
    EXPECT_FALSE(Exists(folder / "up"));
    EXPECT_FALSE(Exists(folder / "inner/a"));
    EXPECT_FALSE(Exists(folder / "inner/b"));
    EXPECT_TRUE(Exists(out + "/beside.txt"));
}

TEST_F(ExtractToFile, RefusesNamesThatDoNotFitBeforeCreatingAnything) {
    EXPECT_EQ(Extract("payload.zip", 0, ""), ARC_OPEN_FAILED);
    EXPECT_EQ(Extract("payload.zip", 0, std::string(300, 'n')), ARC_OPEN_FAILED);
    // The folder part fits alone but not joined with the root folder.
    const std::string longFolder = "f/" + std::string(253, 'd');
    EXPECT_EQ(Extract("payload.zip", 0, longFolder + "/x"), ARC_OPEN_FAILED);
    EXPECT_FALSE(Exists(folder / "f")) << "nothing created, not even the first folder";
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names are case-insensitive on the platform: entries whose names differ only in case make one
// folder, or one file.
TEST_F(ExtractToFile, EntriesDifferingOnlyInCaseMakeOneFolder) {
    for (std::int32_t i = 0; i < 4; ++i) {
        const ArchiveEntry entry = Archive::FromName(FixturePath("case-twins.zip")).Describe(i);
        EXPECT_EQ(Extract("case-twins.zip", i, entry.name), ARC_OK) << entry.name;
    }
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"DOCS"});
    EXPECT_EQ(Listing(folder / "DOCS"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ExtractToFile, EntriesDifferingOnlyInCaseMakeOneFile) {
    SKIP_UNDER_WINE_AS_ROOT();
    ASSERT_EQ(Extract("case-twins.zip", 4, "SETUP.EXE"), ARC_OK);
    // The first made the one file read-only, so the second cannot replace it.
    EXPECT_EQ(Extract("case-twins.zip", 5, "setup.exe"), ARC_OPEN_FAILED);
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"SETUP.EXE"});
    const Bytes data = ReadFileBytes(folder / "SETUP.EXE");
    EXPECT_EQ(std::string(data.begin(), data.end()), "upper case\n");
}

// A target name that opens a device ("nul.txt" is the null device in every folder) is refused
// and closed again: the entry is not poured into the device and reported as extracted.
TEST_F(ExtractToFile, RefusesTargetsThatOpenAsDevices) {
    for (const char* target : {"nul.txt", "sub\\NUL", "CON"})
        EXPECT_EQ(Extract("payload.zip", 0, target), ARC_OPEN_FAILED) << target;
    EXPECT_EQ(Listing(folder.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(fs::is_empty(folder / "sub")) << "only the folder made for the name is there";
}

TEST_F(ExtractToFile, KeepsWhatWasWrittenWhenTheDataFails) {
    // Corrupt deflate data: the file holds the pieces read before the failing one, and here
    // the first 16,384-byte read is the one that fails.
    EXPECT_EQ(Extract("bad-deflated-data.zip", 1, "b.txt"), ARC_WRITE_FAILED);
    EXPECT_EQ(ReadFileBytes(folder / "b.txt").size(), 0u);
    // A bad CRC-32: every byte is written, but the file is not dated as the entry.
    EXPECT_EQ(Extract("bad-stored-data.zip", 2, "c.dat"), ARC_WRITE_FAILED);
    EXPECT_EQ(ReadFileBytes(folder / "c.dat").size(), 256u);
    const std::uint64_t entryTime = ReadFileTimes(folder / "c.dat").write;
    EXPECT_EQ(Extract("small.zip", 2, "good.dat"), ARC_OK);
    EXPECT_NE(entryTime, ReadFileTimes(folder / "good.dat").write);
    // Short deflate data and a stream that cannot open.
    EXPECT_EQ(Extract("bad-deflated-size.zip", 1, "short.txt"), ARC_WRITE_FAILED);
    EXPECT_EQ(ReadFileBytes(folder / "short.txt").size(), 4000u);
    // An entry that cannot be described creates nothing.
    EXPECT_EQ(Extract("bad-local-method.zip", 1, "never.txt"), ARC_CORRUPT);
    EXPECT_EQ(Extract("bad-central-signature.zip", 1, "never.txt"), ARC_CORRUPT);
    EXPECT_FALSE(Exists(folder / "never.txt"));
}

TEST(ExtractToHandle, WritesAtTheFilePointerAndDatesTheFile) {
    ScratchFolder folder;
    const std::string path = folder / "joined.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 0, file, 0, ARC_HANDLE), ARC_OK);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 1, file, 0, ARC_HANDLE), ARC_OK);
    // A directory entry writes nothing to a handle.
    const Archive docs = Archive::FromName(FixturePath("infozip.zip"));
    ASSERT_EQ(ExtractArchiveEntry(docs.get(), 1, file, 0, ARC_HANDLE), ARC_OK);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "!", 1, &written, nullptr)) << "the handle stays open";
    CloseHandle(file);
    EXPECT_EQ(ReadFileBytes(path).size(), 84u + 132u + 1u);
    EXPECT_EQ(ExtractArchiveEntry(archive.get(), 0, INVALID_HANDLE_VALUE, 0, ARC_HANDLE),
              ARC_OPEN_FAILED);
}

TEST(ExtractToHandle, WritesToAPipeWithoutTimes) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(ExtractArchiveEntry(archive.get(), 1, writeEnd, 0, ARC_HANDLE), ARC_OK);
    CloseHandle(writeEnd);
    Bytes data(200);
    DWORD got = 0, total = 0;
    while (ReadFile(readEnd, data.data() + total, 200 - total, &got, nullptr) && got > 0)
        total += got;
    CloseHandle(readEnd);
    data.resize(total);
    EXPECT_EQ(total, 132u);
    EXPECT_EQ(Crc(data), 0xF0EF1A6Du);
}

} // namespace
} // namespace test

// The public operations: opening from every kind of source, counting, describing (names,
// sizes, attributes, times), the cache and the walk, and the status of every failure.
#include "archive_test_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace test {
namespace {

struct PayloadEntry {
    const char* name;
    std::uint32_t compressedSize;
    std::uint32_t uncompressedSize;
};

// payload.zip, as its generator wrote it (tests/fixtures/README.md).
const PayloadEntry kPayload[] = {
    {"wind.txt", 59, 84},         {"field.ini", 116, 132},     {"meadow.txt", 994, 5000},
    {"prairie.txt", 2138, 12000}, {"furrow.bin", 744, 1000},   {"sheaf.dat", 3867, 6000},
    {"setup.exe", 18440, 18430},  {"grain.idx", 299, 3072},    {"wheat.pak", 60350, 98816},
    {"windmill.pak", 3256, 5000}, {"tractor.bin", 4005, 4000}, {"plain.bmp", 32, 6056},
    {"ox.dat", 159, 400},         {"rows.tbl", 20, 520},
};
constexpr std::int32_t kPayloadCount = 14;

// The payload's "UT" times for entry i: mod, access and create, 60 s apart per entry.
constexpr std::int64_t kPayloadMod = 0x3E3DEA72;
constexpr std::int64_t kPayloadAccess = 0x4099E45A;
constexpr std::int64_t kPayloadCreate = 0x3BC58CDA;

void ExpectPayloadEntries(const Archive& archive, const std::string& context) {
    ASSERT_TRUE(archive) << context;
    ASSERT_EQ(archive.Count(), kPayloadCount) << context;
    for (std::int32_t i = 0; i < kPayloadCount; ++i) {
        const ArchiveEntry entry = archive.Describe(i);
        EXPECT_EQ(entry.index, i) << context;
        EXPECT_STREQ(entry.name, kPayload[i].name) << context << " entry " << i;
        EXPECT_EQ(entry.compressedSize, kPayload[i].compressedSize) << context << " entry " << i;
        EXPECT_EQ(entry.uncompressedSize, kPayload[i].uncompressedSize)
            << context << " entry " << i;
        EXPECT_EQ(entry.attributes, 0xA1u) << context << " entry " << i;
        EXPECT_EQ(Ticks(entry.writeTime), FileTimeFromUnix(kPayloadMod + 60 * i)) << context;
        EXPECT_EQ(Ticks(entry.accessTime), FileTimeFromUnix(kPayloadAccess + 60 * i)) << context;
        EXPECT_EQ(Ticks(entry.creationTime), FileTimeFromUnix(kPayloadCreate + 60 * i)) << context;
    }
}

TEST(OpenArchive, ReadsThePayloadFromEveryKindOfSource) {
    const std::string path = FixturePath("payload.zip");
    const Bytes block = ReadFileBytes(path);
    ExpectPayloadEntries(Archive::FromMemory(block), "memory");
    ExpectPayloadEntries(Archive::FromName(path), "name");

    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        Archive archive(OpenArchive(file, 0, ARC_HANDLE));
        ExpectPayloadEntries(archive, "handle");
    }
    // The archive worked on its own duplicate: the caller's handle is still open.
    EXPECT_NE(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(CloseHandle(file));
}

TEST(OpenArchive, FindsAnArchiveBehindOtherBytesInMemory) {
    Bytes block(1000, 0x5A);
    const Bytes payload = ReadFixture("payload.zip");
    block.insert(block.end(), payload.begin(), payload.end());
    const Archive archive = Archive::FromMemory(block);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive.directory()->bytesBefore, 1000u);
    ExpectPayloadEntries(archive, "behind 1000 bytes");
}

TEST(OpenArchive, StartsAHandleSourceAtTheHandlesPosition) {
    ScratchFolder folder;
    const std::string path = folder / "behind-500.bin";
    Bytes file(500, 0xA5);
    const Bytes payload = ReadFixture("payload.zip");
    file.insert(file.end(), payload.begin(), payload.end());
    WriteFileBytes(path, file);

    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(handle, 500, nullptr, FILE_BEGIN), 500u);
    {
        Archive archive(OpenArchive(handle, 0, ARC_HANDLE));
        ASSERT_TRUE(archive);
        // The end record was found relative to 500; from then on positions are absolute.
        EXPECT_EQ(archive.directory()->endRecordPos, 96167u);
        EXPECT_EQ(archive.directory()->bytesBefore, 500u);
        EXPECT_EQ(archive.directory()->source->baseOffset, 0u);
        ExpectPayloadEntries(archive, "handle at 500");
    }
    CloseHandle(handle);
}

TEST(OpenArchive, AHandleSourceIgnoresWhereTheCallerMovesItsHandle) {
    // The duplicate shares its file pointer with the caller's handle, which the caller may use
    // between the reader's calls.
    const std::string path = FixturePath("payload.zip");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        Archive archive(OpenArchive(file, 0, ARC_HANDLE));
        ASSERT_TRUE(archive);
        Bytes piece(4096), scratch(100);
        std::uint32_t delivered = 0;
        for (ArchiveStatus status = ARC_MORE; status == ARC_MORE;) {
            SetFilePointer(file, 777, nullptr, FILE_BEGIN);
            DWORD got = 0;
            ReadFile(file, scratch.data(), 100, &got, nullptr);
            status = ExtractArchiveEntry(archive.get(), 8, piece.data(), 4096, ARC_MEMORY);
            if (status == ARC_MORE)
                delivered +=
                    std::min<std::uint32_t>(4096, kPayload[8].uncompressedSize - delivered);
            else
                EXPECT_EQ(status, ARC_OK) << "the whole entry, with its CRC-32";
        }
        EXPECT_EQ(delivered, kPayload[8].uncompressedSize);
        SetFilePointer(file, 0, nullptr, FILE_END);
        ExpectPayloadEntries(archive, "handle moved by its owner");
    }
    CloseHandle(file);
}

TEST(OpenArchive, TakesTheEndRecordNearestTheEnd) {
    // Its comment holds a consistent end record of its own, which claims one entry.
    const Archive archive = Archive::FromName(FixturePath("comment-with-end-signature.zip"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive.directory()->endRecordPos, 569u);
    EXPECT_EQ(archive.Count(), 1);
    EXPECT_STREQ(archive.Describe(0).name, "first.txt");
}

TEST(OpenArchive, IgnoresASignatureWithNoWholeRecordAfterIt) {
    // "PK\5\6" in the last bytes cannot start a 22-byte record: the real one is used.
    Bytes block = ReadFixture("payload.zip");
    for (std::uint8_t byte : {0x50, 0x4B, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})
        block.push_back(byte);
    const Archive archive = Archive::FromMemory(block);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive.Count(), kPayloadCount);
}

struct OpenFailureCase {
    const char* fixture; // opened by name
    ArchiveStatus status;
};

TEST(OpenArchive, RefusesSourcesWithoutAReadableDirectory) {
    const OpenFailureCase cases[] = {
        {"does-not-exist.zip", ARC_OPEN_FAILED}, {"corpus/not-a-zip-11-bytes.zip", ARC_CORRUPT},
        {"bad-end-signature.zip", ARC_CORRUPT},  {"bad-truncated.zip", ARC_CORRUPT},
        {"bad-record-counts.zip", ARC_CORRUPT},  {"bad-disk-number.zip", ARC_CORRUPT},
        {"bad-directory-disk.zip", ARC_CORRUPT}, {"bad-directory-size.zip", ARC_CORRUPT},
        {"empty-22.zip", ARC_CORRUPT},      // its only end record is at position 0
        {"comment-65514.zip", ARC_CORRUPT}, // the end record lies outside the search
    };
    for (const OpenFailureCase& row : cases) {
        EXPECT_EQ(OpenArchive(FixturePath(row.fixture).c_str(), 0, ARC_FILENAME), nullptr)
            << row.fixture;
        EXPECT_EQ(GetLastArchiveStatus(), row.status)
            << row.fixture << ": " << ArchiveStatusName(GetLastArchiveStatus());
    }
    // The same bytes from memory fail the same way.
    const Bytes block = ReadFixture("bad-record-counts.zip");
    EXPECT_FALSE(Archive::FromMemory(block));
    EXPECT_EQ(GetLastArchiveStatus(), ARC_CORRUPT);
}

TEST(OpenArchive, OpensWhenTheEndRecordIsAtTheSearchLimit) {
    const Archive archive = Archive::FromName(FixturePath("comment-65513.zip"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive.Count(), 1);
    EXPECT_STREQ(archive.Describe(0).name, "inside.txt");
}

TEST(OpenArchive, RefusesBadArgumentsAndHandlesThatAreNotDiskFiles) {
    const Bytes block = ReadFixture("payload.zip");
    for (std::int32_t kind : {0, 4, -1}) {
        EXPECT_EQ(OpenArchive(block.data(), static_cast<std::uint32_t>(block.size()), kind),
                  nullptr);
        EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT) << "kind " << kind;
    }
    EXPECT_EQ(OpenArchive(nullptr, 100, ARC_MEMORY), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT);
    EXPECT_EQ(OpenArchive(nullptr, 0, ARC_FILENAME), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT);

    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    EXPECT_EQ(OpenArchive(readEnd, 0, ARC_HANDLE), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_NOT_DISK_FILE);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    EXPECT_EQ(OpenArchive(INVALID_HANDLE_VALUE, 0, ARC_HANDLE), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_NOT_DISK_FILE);

    // A device opened by name is not seekable, so no end record can be found in it.
    EXPECT_EQ(OpenArchive("NUL", 0, ARC_FILENAME), nullptr);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_CORRUPT);
}

TEST(OpenReader, RefusesAReaderThatIsAlreadyOpen) {
    const Bytes block = ReadFixture("payload.zip");
    const Archive archive = Archive::FromMemory(block);
    ASSERT_TRUE(archive);
    EXPECT_EQ(OpenReader(archive.reader(), block.data(), static_cast<std::uint32_t>(block.size()),
                         ARC_MEMORY),
              ARC_ALREADY_OPEN);
}

TEST(OpenReader, TakesTheCurrentFolderAsRootWithOneBackslash) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    char current[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
    ASSERT_GT(length, 0u);
    const std::string expected =
        current[length - 1] == '\\' ? std::string(current) : std::string(current) + "\\";
    EXPECT_EQ(std::string(archive.reader()->rootFolder), expected);
}

TEST(GetArchiveEntry, CountsWithIndexMinusOne) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    ArchiveEntry entry;
    std::memset(&entry, 0x55, sizeof entry);
    ASSERT_EQ(GetArchiveEntry(archive.get(), -1, &entry), ARC_OK);
    EXPECT_EQ(entry.index, kPayloadCount);
    EXPECT_STREQ(entry.name, "");
    EXPECT_EQ(entry.attributes, 0u);
    EXPECT_EQ(Ticks(entry.accessTime) | Ticks(entry.creationTime) | Ticks(entry.writeTime), 0u);
    EXPECT_EQ(entry.compressedSize | entry.uncompressedSize, 0u);
}

TEST(GetArchiveEntry, AnswersBadArgumentsAndWrongHandlesWithTheirStatus) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    ArchiveEntry entry;
    for (std::int32_t index : {kPayloadCount, -2, 1000000}) {
        EXPECT_EQ(GetArchiveEntry(archive.get(), index, &entry), ARC_BAD_ARGUMENT) << index;
        EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT);
    }
    EXPECT_EQ(GetArchiveEntry(archive.get(), 0, nullptr), ARC_BAD_ARGUMENT);
    EXPECT_EQ(GetArchiveEntry(nullptr, 0, &entry), ARC_BAD_ARGUMENT);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT);

    ArchiveHandle wrong = *archive.get();
    wrong.tag = 2;
    EXPECT_EQ(GetArchiveEntry(&wrong, 0, &entry), ARC_WRONG_HANDLE);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_WRONG_HANDLE);
    EXPECT_EQ(CloseArchive(&wrong), ARC_WRONG_HANDLE);
    EXPECT_EQ(CloseArchive(nullptr), ARC_BAD_ARGUMENT);
    EXPECT_EQ(GetLastArchiveStatus(), ARC_BAD_ARGUMENT);
}

struct AttributeCase {
    std::uint32_t external;
    std::uint32_t attributes;
};

TEST(AttributesFromExternal, MapsTheStoredBitsToWin32Attributes) {
    const AttributeCase cases[] = {
        {0x81800020, 0xA1}, // every payload entry: normal, archive, read-only
        {0x00000010, 0x91}, // MS-DOS folder
        {0x48000000, 0x90}, // Unix folder with bit 27: not read-only
        {0x00000027, 0xA7}, // read-only, hidden, system, archive
        {0x00000001, 0x81}, // bit 0 alone is read-only
        {0x08000000, 0x80}, // bit 27 set and bit 0 clear: writable
        {0x08000001, 0x81}, // bit 0 wins over bit 27
        {0x00800000, 0x81}, // 0x00800000 is not the bit that makes an entry writable
        {0x40000000, 0x91}, {0x00000000, 0x81}, {0xFFFFFFFF, 0xB7},
    };
    for (const AttributeCase& row : cases) {
        EXPECT_EQ(AttributesFromExternal(row.external), row.attributes)
            << std::hex << "external 0x" << row.external;
    }
}

TEST(GetArchiveEntry, DerivesAttributesFromTheCentralRecords) {
    const struct {
        const char* name;
        std::uint32_t attributes;
    } expected[] = {
        {"payload-style.txt", 0xA1},    {"dos-folder/", 0x91},      {"unix-folder", 0x90},
        {"ro-hidden-system.txt", 0xA7}, {"dos-readonly.txt", 0x81}, {"bit27-only.txt", 0x80},
    };
    const Archive archive = Archive::FromName(FixturePath("attributes.zip"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.Count(), 6);
    for (std::int32_t i = 0; i < 6; ++i) {
        const ArchiveEntry entry = archive.Describe(i);
        EXPECT_STREQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.attributes, expected[i].attributes) << expected[i].name;
    }
}

TEST(UnixTimeToFileTime, ConvertsWithoutATimeZone) {
    const std::int64_t rows[] = {0, 1, 86399, 951782400 /* 2000-02-29 */, 0x3E02389C, 0x7FFFFFFF};
    for (std::int64_t seconds : rows) {
        FILETIME time{};
        ASSERT_TRUE(UnixTimeToFileTime(static_cast<std::int32_t>(seconds), &time)) << seconds;
        EXPECT_EQ(Ticks(time), FileTimeFromUnix(seconds)) << seconds;
    }
    FILETIME untouched{7, 7};
    EXPECT_FALSE(UnixTimeToFileTime(static_cast<std::int32_t>(0x80000000u), &untouched));
    EXPECT_FALSE(UnixTimeToFileTime(-1, &untouched));
    EXPECT_EQ(untouched.dwLowDateTime, 7u);
}

// Which source each of an entry's three times came from.
enum class From { Dos, Mod, Access, Create, Zero };

struct TimeCase {
    const char* fixture;
    From write, access, creation;
};

TEST(GetArchiveEntry, TakesTimesFromTheLocalExtendedTimestampOrTheDosDate) {
    // Every one of these holds entry.txt with DOS time 2010-06-15 12:34:56.
    constexpr std::int64_t dos = 1276605296;
    constexpr std::int64_t mod = 0x3A7B8372, access = 0x3C8300BF, create = 0x3E8E728C;
    const TimeCase cases[] = {
        {"ut-after-big-block.zip", From::Mod, From::Access, From::Create},
        {"ut-flags1.zip", From::Mod, From::Dos, From::Dos},
        {"ut-flags6.zip", From::Dos, From::Access, From::Create},
        {"ut-short.zip", From::Mod, From::Dos, From::Dos}, // the rest lies past the field
        {"ut-header-only.zip", From::Dos, From::Dos, From::Dos},
        {"ut-negative.zip", From::Dos, From::Access, From::Dos}, // before 1970: not taken
        {"no-extra.zip", From::Dos, From::Dos, From::Dos},
        {"dos-date-zero.zip", From::Zero, From::Zero, From::Zero}, // not a date: unknown
    };
    auto expected = [&](From from) -> std::uint64_t {
        switch (from) {
        case From::Dos:
            return FileTimeFromUnix(dos);
        case From::Mod:
            return FileTimeFromUnix(mod);
        case From::Access:
            return FileTimeFromUnix(access);
        case From::Create:
            return FileTimeFromUnix(create);
        case From::Zero:
            break;
        }
        return 0;
    };
    for (const TimeCase& row : cases) {
        const Archive archive = Archive::FromName(FixturePath(row.fixture));
        ASSERT_TRUE(archive) << row.fixture;
        const ArchiveEntry entry = archive.Describe(0);
        EXPECT_EQ(Ticks(entry.writeTime), expected(row.write)) << row.fixture;
        EXPECT_EQ(Ticks(entry.accessTime), expected(row.access)) << row.fixture;
        EXPECT_EQ(Ticks(entry.creationTime), expected(row.creation)) << row.fixture;
    }
}

TEST(GetArchiveEntry, ReadsTheLocalNotTheCentralTimestamp) {
    // payload.zip's central "UT" blocks hold the mod time only; the local ones all three.
    // Info-ZIP's local blocks (flags 3) give write and access; creation stays the DOS time.
    const Archive archive = Archive::FromName(FixturePath("infozip.zip"));
    ASSERT_TRUE(archive);
    const ArchiveEntry entry = archive.Describe(0);
    EXPECT_EQ(Ticks(entry.writeTime), FileTimeFromUnix(0x60406AC0));
    EXPECT_EQ(Ticks(entry.accessTime), FileTimeFromUnix(0x60406AC0));
    EXPECT_EQ(Ticks(entry.creationTime), FileTimeFromUnix(1614834368)); // DOS 2021-03-04 05:06:08
}

struct DamagedEntryCase {
    const char* fixture;
    std::int32_t index;
    ArchiveStatus status;
};

TEST(GetArchiveEntry, ReportsEntriesThatCannotBeDescribed) {
    const DamagedEntryCase cases[] = {
        {"bad-central-signature.zip", 1, ARC_CORRUPT},
        {"bad-central-signature.zip", 2, ARC_CORRUPT}, // the walk cannot pass record 1
        {"bad-central-signature.zip", 0, ARC_OK},      // going back restarts the walk
        {"bad-local-signature.zip", 1, ARC_CORRUPT},
        {"bad-local-name-length.zip", 1, ARC_CORRUPT},
        {"bad-local-method.zip", 1, ARC_CORRUPT},
        {"bad-local-crc.zip", 1, ARC_CORRUPT},
        {"bad-method-12.zip", 1, ARC_CORRUPT},
        {"bad-local-crc.zip", 2, ARC_OK},      // the damage is the entry's own
        {"long-name-300.zip", 0, ARC_CORRUPT}, // refused, not cut to 259 characters
        {"long-name-300.zip", 1, ARC_OK},      // and the name is skipped right
    };
    for (const DamagedEntryCase& row : cases) {
        const Archive archive = Archive::FromName(FixturePath(row.fixture));
        ASSERT_TRUE(archive) << row.fixture;
        // Walk through the entries before the one asked for, as the installer does.
        ArchiveEntry entry{};
        for (std::int32_t i = 0; i < row.index; ++i)
            GetArchiveEntry(archive.get(), i, &entry);
        std::memset(&entry, 0x55, sizeof entry);
        const ArchiveStatus status = GetArchiveEntry(archive.get(), row.index, &entry);
        EXPECT_EQ(status, row.status)
            << row.fixture << " entry " << row.index << ": " << ArchiveStatusName(status);
        if (status != ARC_OK) {
            EXPECT_EQ(entry.index, 0x55555555) << "written on failure: " << row.fixture;
        }
    }
    const Archive archive = Archive::FromName(FixturePath("long-name-300.zip"));
    ASSERT_TRUE(archive);
    EXPECT_STREQ(archive.Describe(1).name, "after.txt");
}

TEST(GetArchiveEntry, ReportsALocalExtraFieldThatRunsPastTheData) {
    // ut-flags1.zip's local header is at 0: its extra length (offset 28) now claims 65,535.
    const Bytes block = Patched(ReadFixture("ut-flags1.zip"), 28, 0xFFFF, 2);
    const Archive archive = Archive::FromMemory(block);
    ASSERT_TRUE(archive);
    ArchiveEntry entry;
    EXPECT_EQ(GetArchiveEntry(archive.get(), 0, &entry), ARC_READ_FAILED);
}

TEST(GetArchiveEntry, DescribesFromTheCacheAndWalksForwardOrFromTheStart) {
    // The archive is damaged behind the reader's back to see what it reads: describing the
    // cached entry reads nothing, going back restarts at entry 0, going on continues.
    Bytes block = ReadFixture("payload.zip");
    const Archive archive = Archive::FromMemory(block);
    ASSERT_TRUE(archive);
    ArchiveEntry entry;
    ASSERT_EQ(GetArchiveEntry(archive.get(), 5, &entry), ARC_OK);
    const std::uint32_t directoryOffset = archive.directory()->directoryOffset;
    const std::uint32_t firstRecordLength = CENTRAL_RECORD_SIZE + 8 + 9; // wind.txt, 9-byte UT
    const std::size_t secondRecord = directoryOffset + firstRecordLength;
    const std::uint8_t saved = block[secondRecord];
    block[secondRecord] = 'X'; // entry 1's central signature

    EXPECT_EQ(GetArchiveEntry(archive.get(), 5, &entry), ARC_OK); // from the cache
    EXPECT_STREQ(entry.name, "sheaf.dat");
    EXPECT_EQ(GetArchiveEntry(archive.get(), 7, &entry), ARC_OK);      // on from 5
    EXPECT_EQ(GetArchiveEntry(archive.get(), 3, &entry), ARC_CORRUPT); // back through entry 1
    block[secondRecord] = saved;
    EXPECT_EQ(GetArchiveEntry(archive.get(), 3, &entry), ARC_OK);
    EXPECT_STREQ(entry.name, "prairie.txt");
}

} // namespace
} // namespace test

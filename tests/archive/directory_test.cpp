// The byte source and the directory reader: the end record, the walk over central records,
// and reads at and past the end of the data.
#include "archive_test_support.h"

#include <cstring>

namespace test {
namespace {

TEST(DirectoryReader, FindsThePayloadsEndRecordAndDirectory) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    const DirectoryReader* directory = archive.directory();
    EXPECT_EQ(directory->endRecordPos, 96167u);
    EXPECT_EQ(directory->directorySize, 900u);
    EXPECT_EQ(directory->directoryOffset, 95267u);
    EXPECT_EQ(directory->bytesBefore, 0u);
    EXPECT_EQ(directory->entryCount, 14u);
    EXPECT_EQ(directory->currentIndex, 0u);
    EXPECT_TRUE(directory->currentValid);
}

TEST(DirectoryReader, RefusesADirectoryWhoseEndWrapsAround) {
    // Offset and size sum to the end record's position only modulo 2^32.
    Bytes block = ReadFixture("payload.zip");
    const std::size_t end = 96167;
    block = Patched(block, end + 12, 96167 + 0x100, 4);
    block = Patched(block, end + 16, 0xFFFFFF00u, 4);
    EXPECT_FALSE(Archive::FromMemory(block));
    EXPECT_EQ(GetLastArchiveStatus(), ARC_CORRUPT);
}

TEST(DirectoryReader, StopsAtADamagedRecordAndRecoversFromTheStart) {
    const Archive archive = Archive::FromName(FixturePath("bad-central-signature.zip"));
    ASSERT_TRUE(archive);
    DirectoryReader* directory = archive.directory();
    EXPECT_EQ(GoToNextEntry(directory), DIR_BAD_ARCHIVE);
    EXPECT_FALSE(directory->currentValid);
    EXPECT_EQ(directory->currentIndex, 1u);
    EXPECT_EQ(GoToNextEntry(directory), DIR_END_OF_LIST);
    EXPECT_EQ(directory->currentIndex, 1u);
    EXPECT_EQ(GoToFirstEntry(directory), DIR_OK);
    EXPECT_TRUE(directory->currentValid);
    EXPECT_EQ(directory->currentIndex, 0u);
}

TEST(DirectoryReader, EndsTheListOnTheLastEntry) {
    const Archive archive = Archive::FromName(FixturePath("small.zip"));
    ASSERT_TRUE(archive);
    DirectoryReader* directory = archive.directory();
    EXPECT_EQ(GoToNextEntry(directory), DIR_OK);
    EXPECT_EQ(GoToNextEntry(directory), DIR_OK);
    EXPECT_EQ(directory->currentIndex, 2u);
    EXPECT_EQ(directory->localHeaderOffset, 1023u);
    EXPECT_EQ(GoToNextEntry(directory), DIR_END_OF_LIST);
    EXPECT_EQ(directory->currentIndex, 2u);
    EXPECT_TRUE(directory->currentValid);
}

TEST(ReadEntryHeader, FillsANameBufferWithoutTerminatorAndSkipsTheRest) {
    const Archive archive = Archive::FromName(FixturePath("long-name-300.zip"));
    ASSERT_TRUE(archive);
    DirectoryReader* directory = archive.directory();

    char name[301];
    std::memset(name, '#', sizeof name);
    std::uint8_t extra[9];
    EntryHeaderInfo info{};
    ASSERT_EQ(GetCurrentEntryInfo(directory, &info, name, 260, extra, sizeof extra, nullptr, 0),
              DIR_OK);
    EXPECT_EQ(info.nameLength, 300u);
    EXPECT_EQ(name[260], '#') << "no terminator, nothing past the buffer";
    EXPECT_EQ(std::memcmp(name, "abcdefghijklmnopqrstuvwxyz", 26), 0);
    // The 40 name bytes that did not fit were skipped before the extra field was read.
    EXPECT_EQ(extra[0], 'U');
    EXPECT_EQ(extra[1], 'T');

    ASSERT_EQ(GetCurrentEntryInfo(directory, nullptr, name, sizeof name, nullptr, 0, nullptr, 0),
              DIR_OK);
    EXPECT_EQ(std::strlen(name), 300u);
    EXPECT_EQ(std::strcmp(name + 296, ".txt"), 0);
}

TEST(ReadEntryHeader, WritesNothingForADamagedRecord) {
    const Archive archive = Archive::FromName(FixturePath("bad-central-signature.zip"));
    ASSERT_TRUE(archive);
    DirectoryReader* directory = archive.directory();
    directory->currentHeaderPos = 1401 - directory->bytesBefore; // b.txt's damaged record
    EntryHeaderInfo info;
    std::memset(&info, 0x55, sizeof info);
    std::uint32_t localOffset = 0x55555555;
    EXPECT_EQ(ReadEntryHeader(directory, &info, &localOffset, nullptr, 0, nullptr, 0, nullptr, 0),
              DIR_BAD_ARCHIVE);
    EXPECT_EQ(info.method, 0x55555555u);
    EXPECT_EQ(localOffset, 0x55555555u);
    EXPECT_EQ(ReadEntryHeader(nullptr, &info, nullptr, nullptr, 0, nullptr, 0, nullptr, 0),
              DIR_BAD_PARAM);
}

TEST(DecodeDosDateTime, SplitsTheFields) {
    DateParts parts{};
    DecodeDosDateTime(0x2D93B2D3, &parts);
    EXPECT_EQ(parts.year, 2002);
    EXPECT_EQ(parts.month, 11);
    EXPECT_EQ(parts.day, 19);
    EXPECT_EQ(parts.hour, 22);
    EXPECT_EQ(parts.minute, 22);
    EXPECT_EQ(parts.second, 38);
    DecodeDosDateTime(0, &parts); // no range check
    EXPECT_EQ(parts.month, -1);
    EXPECT_EQ(parts.day, 0);
    EXPECT_EQ(parts.year, 1980);
}

TEST(ArchiveSource, MemoryReadsStayInsideTheBlock) {
    const std::uint8_t block[] = {1, 2, 3, 4, 5, 6};
    ArchiveStatus status = ARC_BAD_ARGUMENT;
    ArchiveSource* source = OpenSource(ARC_MEMORY, block, sizeof block, &status);
    ASSERT_EQ(status, ARC_OK);
    std::uint8_t buffer[8] = {};

    EXPECT_EQ(SourceSeek(source, 4, SOURCE_FROM_START), 0);
    EXPECT_EQ(SourceRead(source, buffer, 4, 1), 0u) << "a short item counts as none";
    EXPECT_EQ(SourceTell(source), 6u);
    EXPECT_EQ(SourceSeek(source, -2, SOURCE_FROM_END), 0);
    EXPECT_EQ(SourceRead(source, buffer, 1, 8), 2u);
    EXPECT_EQ(buffer[0], 5);
    // Far past the end and before the start: accepted, and reads deliver nothing.
    for (auto [offset, origin] : {std::pair{0x7FFFFFFF, SOURCE_FROM_START},
                                  {-100, SOURCE_FROM_CURRENT},
                                  {-7, SOURCE_FROM_END},
                                  {0, 9 /* no such origin: nothing moves */}}) {
        EXPECT_EQ(SourceSeek(source, offset, origin), 0);
        EXPECT_EQ(SourceRead(source, buffer, 1, 8), 0u) << offset << " from " << origin;
    }

    // The source ends inside a value: the missing bytes read as 0, with no failure.
    SourceSeek(source, 4, SOURCE_FROM_START);
    std::uint32_t value = 0xDEAD;
    EXPECT_EQ(ReadUInt32(source, &value), DIR_OK);
    EXPECT_EQ(value, 0x0605u);
    EXPECT_EQ(ReadByte(source, &value), DIR_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(SourceFailed(source));
    EXPECT_EQ(CloseSource(source), 0);
    EXPECT_EQ(CloseSource(nullptr), -1);
}

TEST(ArchiveSource, HandleSourcesSeekFromTheirStartingPosition) {
    ScratchFolder folder;
    const std::string path = folder / "numbers.bin";
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    WriteFileBytes(path, bytes);

    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(SetFilePointer(file, 100, nullptr, FILE_BEGIN), 100u);
    ArchiveStatus status = ARC_BAD_ARGUMENT;
    ArchiveSource* source = OpenSource(ARC_HANDLE, file, 0, &status);
    ASSERT_EQ(status, ARC_OK);
    EXPECT_TRUE(source->seekable);
    EXPECT_EQ(source->baseOffset, 100u);

    std::uint32_t value = 0;
    EXPECT_EQ(SourceSeek(source, 10, SOURCE_FROM_START), 0);
    EXPECT_EQ(ReadByte(source, &value), DIR_OK);
    EXPECT_EQ(value, 110u);
    EXPECT_EQ(SourceTell(source), 11u);
    EXPECT_EQ(SourceSeek(source, -1, SOURCE_FROM_END), 0);
    EXPECT_EQ(ReadUInt16(source, &value), DIR_OK);
    EXPECT_EQ(value, 299u % 256) << "the last byte, then the end: the missing byte is 0";
    EXPECT_EQ(SourceSeek(source, 0, 7), SOURCE_BAD_ORIGIN);
    // A move before the start of the file is refused, not ignored.
    EXPECT_NE(SourceSeek(source, -1000, SOURCE_FROM_CURRENT), 0);
    EXPECT_EQ(CloseSource(source), 0);

    // The duplicate is gone; the caller's handle is not.
    DWORD got = 0;
    std::uint8_t byte = 0;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
    CloseHandle(file);

    // A named source of something that is not a disk file opens, but cannot seek.
    source = OpenSource(ARC_FILENAME, "NUL", 0, &status);
    ASSERT_EQ(status, ARC_OK);
    EXPECT_FALSE(source->seekable);
    EXPECT_EQ(SourceSeek(source, 0, SOURCE_FROM_END), SOURCE_NOT_SEEKABLE);
    EXPECT_EQ(SourceTell(source), 0u);
    CloseSource(source);
}

} // namespace
} // namespace test

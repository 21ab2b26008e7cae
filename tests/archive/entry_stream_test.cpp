// The entry data stream: local header checks, stored and inflated data in pieces of every
// size, and the CRC-32 verdict, on archives made by real tools and on damaged copies.
#include "archive_test_support.h"

#include <zlib.h>

namespace test {
namespace {

// Reads every entry of a fixture through the stream; each must pass its check and come out
// at its central size.
TEST(EntryStream, ReadsEveryEntryOfArchivesMadeByRealTools) {
    const char* fixtures[] = {
        "payload.zip",
        "infozip.zip",
        "infozip-descriptor.zip",
        "python-stored-deflated.zip",
        "bsdtar.zip",
        "small.zip",
        "attributes.zip",
        "comment-65513.zip",
        "corpus/winrar-real-world-279-entries.zip",
        "corpus/java-jar-dd-jarmarker.jar",
    };
    for (const char* fixture : fixtures) {
        const Archive archive = Archive::FromName(FixturePath(fixture));
        ASSERT_TRUE(archive) << fixture;
        for (std::int32_t i = 0; i < archive.Count(); ++i) {
            const ArchiveEntry entry = archive.Describe(i);
            const StreamRead read = ReadCurrentEntry(archive.directory());
            EXPECT_EQ(read.lastRead, 0) << fixture << ": " << entry.name;
            EXPECT_EQ(read.verdict, DIR_OK) << fixture << ": " << entry.name;
            EXPECT_EQ(read.data.size(), entry.uncompressedSize) << fixture << ": " << entry.name;
        }
    }
}

TEST(EntryStream, DeliversThePayloadsFirstEntry) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    DirectoryReader* directory = archive.directory();
    std::uint32_t variableLength = 0, extraPos = 0, extraLength = 0;
    ASSERT_EQ(CheckLocalHeader(directory, &variableLength, &extraPos, &extraLength), DIR_OK);
    EXPECT_EQ(variableLength, 8u + 17u);
    EXPECT_EQ(extraPos, 38u);
    EXPECT_EQ(extraLength, 17u);

    ASSERT_EQ(OpenEntryStream(directory), DIR_OK);
    EXPECT_EQ(directory->stream->dataPos, 55u);
    Bytes buffer(STREAM_BUFFER_SIZE);
    EXPECT_EQ(ReadEntryStream(directory, buffer.data(), STREAM_BUFFER_SIZE), 84);
    EXPECT_EQ(crc32(0, buffer.data(), 84), 0xCD934933u);
    EXPECT_EQ(ReadEntryStream(directory, buffer.data(), STREAM_BUFFER_SIZE), 0);
    EXPECT_EQ(CloseEntryStream(directory), DIR_OK);
    EXPECT_EQ(directory->stream, nullptr);
}

TEST(EntryStream, GivesTheSameBytesWhateverThePieceSize) {
    // wheat.pak spans several refills; table.bin is a stored entry across refills.
    const struct {
        const char* fixture;
        std::int32_t index;
    } entries[] = {{"payload.zip", 8}, {"python-stored-deflated.zip", 1}};
    for (const auto& row : entries) {
        const Archive archive = Archive::FromName(FixturePath(row.fixture));
        ASSERT_TRUE(archive);
        archive.Describe(row.index);
        const StreamRead whole = ReadCurrentEntry(archive.directory(), 1u << 20);
        for (std::uint32_t piece : {1u, 7u, 16383u, 16384u, 16385u}) {
            const StreamRead read = ReadCurrentEntry(archive.directory(), piece);
            EXPECT_EQ(read.verdict, DIR_OK) << row.fixture << " piece " << piece;
            EXPECT_TRUE(read.data == whole.data) << row.fixture << " piece " << piece;
        }
        EXPECT_EQ(whole.verdict, DIR_OK);
    }
}

TEST(EntryStream, EndsAnEmptyEntryAtOnce) {
    const Archive archive = Archive::FromName(FixturePath("infozip.zip"));
    ASSERT_TRUE(archive);
    EXPECT_STREQ(archive.Describe(4).name, "empty.txt");
    DirectoryReader* directory = archive.directory();
    ASSERT_EQ(OpenEntryStream(directory), DIR_OK);
    std::uint8_t byte = 0;
    EXPECT_EQ(ReadEntryStream(directory, &byte, 1), 0);
    EXPECT_EQ(directory->stream->storedLeft, 0u);
    EXPECT_EQ(CloseEntryStream(directory), DIR_OK);
}

TEST(EntryStream, KeepsItsEntryWhenTheDirectoryReaderMoves) {
    const Archive archive = Archive::FromName(FixturePath("payload.zip"));
    ASSERT_TRUE(archive);
    archive.Describe(3);
    DirectoryReader* directory = archive.directory();
    ASSERT_EQ(OpenEntryStream(directory), DIR_OK);
    Bytes data(12000);
    ASSERT_EQ(ReadEntryStream(directory, data.data(), 5000), 5000);
    GoToFirstEntry(directory);
    GoToNextEntry(directory);
    ASSERT_EQ(ReadEntryStream(directory, data.data() + 5000, 7000), 7000);
    EXPECT_EQ(CloseEntryStream(directory), DIR_OK);
    EXPECT_EQ(crc32(0, data.data(), 12000), 0x88723C17u);
}

TEST(EntryStream, FindsTheDataOfAnArchiveBehindOtherBytes) {
    Bytes block(1000, 0);
    const Bytes payload = ReadFixture("payload.zip");
    block.insert(block.end(), payload.begin(), payload.end());
    const Archive archive = Archive::FromMemory(block);
    ASSERT_TRUE(archive);
    std::uint32_t variableLength = 0, extraPos = 0, extraLength = 0;
    ASSERT_EQ(CheckLocalHeader(archive.directory(), &variableLength, &extraPos, &extraLength),
              DIR_OK);
    EXPECT_EQ(extraPos, 38u) << "an archive position, without the bytes before";
    const StreamRead read = ReadCurrentEntry(archive.directory());
    EXPECT_EQ(read.verdict, DIR_OK);
    EXPECT_EQ(read.data.size(), 84u);
}

TEST(EntryStream, AnswersWithoutAStreamOrAValidEntry) {
    const Archive archive = Archive::FromName(FixturePath("bad-central-signature.zip"));
    ASSERT_TRUE(archive);
    DirectoryReader* directory = archive.directory();
    std::uint8_t byte = 0;
    EXPECT_EQ(ReadEntryStream(directory, &byte, 1), DIR_BAD_PARAM);
    EXPECT_EQ(CloseEntryStream(directory), DIR_BAD_PARAM);
    EXPECT_EQ(ReadEntryStream(nullptr, &byte, 1), DIR_BAD_PARAM);
    GoToNextEntry(directory); // onto the damaged record
    EXPECT_EQ(OpenEntryStream(directory), DIR_BAD_PARAM);
    EXPECT_EQ(OpenEntryStream(nullptr), DIR_BAD_PARAM);

    GoToFirstEntry(directory);
    ASSERT_EQ(OpenEntryStream(directory), DIR_OK);
    EXPECT_EQ(ReadEntryStream(directory, &byte, 0), 0) << "a length of 0 delivers nothing";
    ASSERT_EQ(OpenEntryStream(directory), DIR_OK) << "opening again replaces the stream";
    EXPECT_EQ(CloseEntryStream(directory), DIR_OK);
}

struct DamagedDataCase {
    const char* fixture;
    std::int32_t index;
    std::int32_t open;     // OpenEntryStream
    std::int32_t lastRead; // the read that ends the entry: 0 or a failure
    std::int32_t verdict;  // CloseEntryStream, where a stream was open
};

TEST(EntryStream, ReportsDamagedDataAndHeaders) {
    const DamagedDataCase cases[] = {
        {"bad-local-signature.zip", 1, DIR_BAD_ARCHIVE, DIR_BAD_PARAM, DIR_BAD_PARAM},
        {"bad-local-name-length.zip", 1, DIR_BAD_ARCHIVE, DIR_BAD_PARAM, DIR_BAD_PARAM},
        {"bad-local-method.zip", 1, DIR_BAD_ARCHIVE, DIR_BAD_PARAM, DIR_BAD_PARAM},
        {"bad-local-crc.zip", 1, DIR_BAD_ARCHIVE, DIR_BAD_PARAM, DIR_BAD_PARAM},
        {"bad-method-12.zip", 1, DIR_BAD_ARCHIVE, DIR_BAD_PARAM, DIR_BAD_PARAM},
        // Every read succeeds; the check at the end does not.
        {"bad-stored-data.zip", 2, DIR_OK, 0, DIR_CRC_ERROR},
        {"bad-deflated-data.zip", 1, DIR_OK, Z_DATA_ERROR, DIR_OK},
        // Stored bytes that end before the size: a failure, never a wait for more.
        {"bad-stored-size.zip", 2, DIR_OK, DIR_BAD_ARCHIVE, DIR_OK},
        // Deflate data that ends before the size is judged like a bad CRC-32.
        {"bad-deflated-size.zip", 1, DIR_OK, 0, DIR_CRC_ERROR},
        {"bad-data-past-eof.zip", 2, DIR_OK, DIR_IO_ERROR, DIR_OK},
    };
    for (const DamagedDataCase& row : cases) {
        const Archive archive = Archive::FromName(FixturePath(row.fixture));
        ASSERT_TRUE(archive) << row.fixture;
        DirectoryReader* directory = archive.directory();
        while (directory->currentIndex < static_cast<std::uint32_t>(row.index))
            ASSERT_EQ(GoToNextEntry(directory), DIR_OK) << row.fixture;
        EXPECT_EQ(OpenEntryStream(directory), row.open) << row.fixture;
        Bytes buffer(STREAM_BUFFER_SIZE);
        std::int32_t n = 0;
        do
            n = ReadEntryStream(directory, buffer.data(), 1000);
        while (n > 0);
        EXPECT_EQ(n, row.lastRead) << row.fixture;
        EXPECT_EQ(CloseEntryStream(directory), row.verdict) << row.fixture;
    }
}

TEST(EntryStream, DoesNotJudgeAnEntryClosedEarly) {
    const Archive archive = Archive::FromName(FixturePath("bad-stored-data.zip"));
    ASSERT_TRUE(archive);
    archive.Describe(2);
    DirectoryReader* directory = archive.directory();
    ASSERT_EQ(OpenEntryStream(directory), DIR_OK);
    std::uint8_t buffer[200];
    EXPECT_EQ(ReadEntryStream(directory, buffer, sizeof buffer), 200);
    EXPECT_EQ(CloseEntryStream(directory), DIR_OK);
}

TEST(EntryStream, UsesTheCentralValuesOfDataDescriptorEntries) {
    const Archive archive = Archive::FromName(FixturePath("infozip-descriptor.zip"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.Count(), 2);
    const ArchiveEntry entry = archive.Describe(1);
    EXPECT_EQ(entry.compressedSize, 1668u);
    EXPECT_EQ(entry.uncompressedSize, 3413u);
    EXPECT_NE(archive.directory()->current.flags & FLAG_DATA_DESCRIPTOR, 0u);
    const StreamRead read = ReadCurrentEntry(archive.directory());
    EXPECT_EQ(read.verdict, DIR_OK);
    EXPECT_EQ(crc32(0, read.data.data(), static_cast<uInt>(read.data.size())), 0xC1471DDCu);
}

} // namespace
} // namespace test

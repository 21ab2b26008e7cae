// The packer's ZIP writer and folder payloads, read back with the project's own reader the way
// the stub reads a payload: names, data, read-only bits and the three "UT" times.
#include "archive_test_support.h"
#include "pack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <zlib.h>

namespace test {
namespace {

namespace fs = std::filesystem;

struct WrittenFile {
    const char* name;
    Bytes data;
    ::FileTimes times;
    bool readOnly;
};

Bytes Text(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>("plain text, said twice. "[i % 24]);
    return bytes;
}

Bytes Noise(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Words drawn at random from a small vocabulary: compressible, but not a few repeats.
Bytes Prose(std::size_t size, unsigned seed = 3) {
    static const char* const WORDS[] = {"the ",    "installer ", "unpacks ", "every ",  "file ",
                                        "into ",   "a ",         "new ",     "folder ", "and ",
                                        "starts ", "setup ",     "from ",    "there. ", "\n"};
    std::mt19937 random(seed);
    Bytes bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const char* word = WORDS[random() % std::size(WORDS)];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(size);
    return bytes;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The type of each block of a raw deflate stream (0 stored, 1 fixed codes, 2 dynamic codes),
// as zlib's inflate meets them: it stops before each block's header with Z_BLOCK, and the
// header's first three bits (after the unused ones of the byte it last took) say the type.
std::vector<int> BlockTypes(const Bytes& deflated) {
    std::vector<int> types;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return types;
    Bytes out(1 << 16);
    z.next_in = const_cast<Bytes::value_type*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    int status = Z_OK;
    while (status == Z_OK) {
        const bool boundary = (z.data_type & 128) != 0 || z.total_in == 0;
        if (boundary && (z.data_type & 64) == 0 && z.avail_in > 0) {
            const int unused = z.data_type & 7;
            std::uint32_t bits = z.next_in[0];
            if (z.avail_in > 1)
                bits |= std::uint32_t{z.next_in[1]} << 8;
            if (unused > 0)
                bits = (z.next_in[-1] >> (8 - unused)) | (bits << unused);
            types.push_back(static_cast<int>((bits >> 1) & 3));
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = inflate(&z, Z_BLOCK);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? types : std::vector<int>{};
}

// The whole entry in one buffer of its own size: one ARC_MORE, then ARC_OK.
Bytes ReadWholeEntry(const Archive& archive, std::int32_t index) {
    const ArchiveEntry entry = archive.Describe(index);
    Bytes data(std::max<std::size_t>(entry.uncompressedSize, 1));
    const ArchiveStatus first = ExtractArchiveEntry(
        archive.get(), index, data.data(), static_cast<std::uint32_t>(data.size()), ARC_MEMORY);
    const ArchiveStatus second = ExtractArchiveEntry(
        archive.get(), index, data.data(), static_cast<std::uint32_t>(data.size()), ARC_MEMORY);
    if (entry.uncompressedSize == 0) {
        EXPECT_EQ(first, ARC_OK) << entry.name;
        return {};
    }
    EXPECT_EQ(first, ARC_MORE) << entry.name;
    EXPECT_EQ(second, ARC_OK) << entry.name;
    data.resize(entry.uncompressedSize);
    return data;
}

TEST(ZipWriter, EntriesReadBackAsTheStubReadsThem) {
    const std::vector<WrittenFile> files = {
        {"setup.exe", Text(100000), {1680000000, 1690000000, 1670000000}, false},
        {"noise.bin", Noise(5000), {1000000000, 1000000002, 999999998}, true},
        {"empty.txt", {}, {315532800, 315532800, 315532800}, false},
        {"caf\xE9.txt", Text(10), {1700000001, 1700000003, 1700000005}, true},
    };
    ZipWriter writer;
    std::string error;
    for (const WrittenFile& file : files)
        ASSERT_TRUE(writer.AddFile(file.name, file.data, file.times, file.readOnly, &error))
            << error;
    Bytes zip;
    ASSERT_TRUE(writer.Finish(&zip, &error)) << error;

    Archive archive = Archive::FromMemory(zip);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.Count(), static_cast<std::int32_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const WrittenFile& file = files[i];
        const auto index = static_cast<std::int32_t>(i);
        const ArchiveEntry entry = archive.Describe(index);
        EXPECT_STREQ(entry.name, file.name);
        EXPECT_EQ(entry.uncompressedSize, file.data.size()) << file.name;
        EXPECT_EQ(ReadWholeEntry(archive, index), file.data) << file.name;
        // Text is deflated; noise and nothing are stored, as deflate cannot shrink them.
        if (file.data.size() == 100000)
            EXPECT_LT(entry.compressedSize, 1000u) << file.name;
        else
            EXPECT_EQ(entry.compressedSize, file.data.size()) << file.name;
        EXPECT_EQ(entry.attributes, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE |
                                        (file.readOnly ? FILE_ATTRIBUTE_READONLY : 0u))
            << file.name;
        EXPECT_EQ(Ticks(entry.writeTime), FileTimeFromUnix(file.times.write)) << file.name;
        EXPECT_EQ(Ticks(entry.accessTime), FileTimeFromUnix(file.times.access)) << file.name;
        EXPECT_EQ(Ticks(entry.creationTime), FileTimeFromUnix(file.times.creation)) << file.name;
    }

    PackMessages messages;
    CheckPayload(zip, false, &messages);
    EXPECT_TRUE(messages.errors.empty()) << messages.errors.front();
    ASSERT_EQ(messages.warnings.size(), 1u);
    EXPECT_NE(messages.warnings[0].find("outside printable ASCII"), std::string::npos);
}

TEST(EntryCompressor, LooksIncompressibleOnlyWhereNoSpreadPieceShrinks) {
    constexpr std::size_t MIB = 1024 * 1024;
    constexpr std::size_t SMALLEST = EntryCompressor::PROBE_MINIMUM;
    const Bytes belowSmallest = Noise(SMALLEST - 1);
    struct Case {
        const char* what;
        Bytes data;
        bool incompressible;
    };
    const Case cases[] = {
        {"noise", Noise(SMALLEST), true},
        {"noise below the smallest size probed", belowSmallest, false},
        {"prose", Prose(SMALLEST), false},
        {"a noisy head of 1.5 MiB, then prose", Joined({Noise(MIB + MIB / 2), Prose(MIB)}), false},
        // The pieces lie some 70 KiB apart: a stretch of 256 KiB holds a few of them.
        {"noise with 256 KiB of prose in the middle",
         Joined({Noise(MIB), Prose(MIB / 4), Noise(MIB)}), false},
        {"noise ending in 256 KiB of zeros", Joined({Noise(2 * MIB), Bytes(MIB / 4)}), false},
    };
    EntryCompressor compressor;
    ASSERT_TRUE(compressor.Ready());
    for (const Case& c : cases) {
        EXPECT_EQ(compressor.LooksIncompressible(c.data), c.incompressible) << c.what;
        // The decision is the bytes' alone: a second compressor, or a second look, agrees.
        EntryCompressor other;
        EXPECT_EQ(other.LooksIncompressible(c.data), c.incompressible) << c.what;

        EntryData entry;
        std::string error;
        ASSERT_TRUE(compressor.Compress(c.data, &entry, &error)) << c.what << ": " << error;
        EXPECT_EQ(entry.deflated, !c.incompressible && c.data != belowSmallest) << c.what;
        EXPECT_EQ(entry.size, c.data.size()) << c.what;
        EXPECT_EQ(entry.crc, crc32_z(0, c.data.data(), c.data.size())) << c.what;
        if (entry.deflated)
            EXPECT_LT(entry.bytes.size(), c.data.size() - c.data.size() / 20) << c.what;
        else
            EXPECT_EQ(entry.bytes, c.data) << c.what;
    }
}

// The shapes of deflate data the stub meets in libdeflate's output: many blocks, stored blocks
// between compressed ones, matches of the longest length, and distances across the whole
// window. Each inflates to its file through the project's own reader.
TEST(ZipWriter, LibdeflateOutputInflatesThroughTheReader) {
    constexpr std::size_t MIB = 1024 * 1024;
    // The same 32,000 bytes again and again: matches of the longest length, 32,000 bytes back.
    const Bytes window = Noise(32000, 11);
    Bytes repeats;
    for (int i = 0; i < 40; ++i)
        repeats.insert(repeats.end(), window.begin(), window.end());
    struct Case {
        const char* name;
        Bytes data;
        bool stored;         // a stored block among its blocks
        std::size_t blocks;  // at least
        std::size_t largest; // its deflate data at most
    };
    const Case cases[] = {
        {"prose.txt", Prose(MIB), false, 3, MIB / 2},
        {"mixed.bin", Joined({Prose(MIB / 2), Noise(MIB / 2), Prose(MIB / 2)}), true, 3,
         MIB + MIB / 4},
        {"zeros.bin", Bytes(2 * MIB), false, 1, 10000},
        {"repeats.bin", repeats, true, 2, 45000}, // the first 32,000 bytes stored
    };
    ZipWriter writer;
    std::string error;
    for (const Case& c : cases)
        ASSERT_TRUE(writer.AddFile(c.name, c.data, {}, false, &error)) << error;
    Bytes zip;
    ASSERT_TRUE(writer.Finish(&zip, &error)) << error;

    Archive archive = Archive::FromMemory(zip);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.Count(), static_cast<std::int32_t>(std::size(cases)));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ArchiveEntry entry = archive.Describe(static_cast<std::int32_t>(i));
        EXPECT_LE(entry.compressedSize, c.largest) << c.name;
        EXPECT_EQ(ReadWholeEntry(archive, static_cast<std::int32_t>(i)), c.data) << c.name;

        // The deflate data as written, after the local header, its name and its "UT" block.
        offset += 30 + std::strlen(c.name) + 4 + 13;
        const Bytes deflated(zip.begin() + static_cast<std::ptrdiff_t>(offset),
                             zip.begin() + static_cast<std::ptrdiff_t>(offset) +
                                 entry.compressedSize);
        offset += entry.compressedSize;
        const std::vector<int> types = BlockTypes(deflated);
        EXPECT_GE(types.size(), c.blocks) << c.name;
        EXPECT_EQ(std::count(types.begin(), types.end(), 0) > 0, c.stored) << c.name;
    }
}

// The writer stops where the check and the stub's reader stop: 65,535 entries, the count
// field's largest value, are written, taken by the check (no ZIP64 record follows them) and read
// to the last by the reader; one more is refused. An end record that counts fewer records than
// the directory holds is refused: the stub would not unpack the rest.
TEST(ZipWriter, AsManyEntriesAsTheCheckAndTheReaderTake) {
    ZipWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFile("setup.exe", Text(10), {}, false, &error)) << error;
    for (int i = 1; i < 0xFFFF; ++i) {
        // Appended rather than "f" + std::to_string(i), which GCC 12 at -O3 takes for an
        // overlapping copy (a false -Wrestrict in libstdc++, GCC bug 105329).
        std::string name = "f";
        name += std::to_string(i);
        ASSERT_TRUE(writer.AddFile(name, {}, {}, false, &error)) << error;
    }
    EXPECT_FALSE(writer.AddFile("one.more", {}, {}, false, &error));
    EXPECT_NE(error.find("65,535"), std::string::npos) << error;
    Bytes zip;
    ASSERT_TRUE(writer.Finish(&zip, &error)) << error;

    Archive archive = Archive::FromMemory(zip);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.Count(), 0xFFFF);
    EXPECT_STREQ(archive.Describe(0xFFFE).name, "f65534");
    EXPECT_EQ(ReadWholeEntry(archive, 0xFFFE), Bytes{});
    PackMessages messages;
    CheckPayload(zip, false, &messages);
    EXPECT_TRUE(messages.errors.empty()) << messages.errors.front();

    const std::size_t end = zip.size() - END_RECORD_SIZE;
    const Bytes counted = Patched(Patched(zip, end + 8, 0xFFFE, 2), end + 10, 0xFFFE, 2);
    PackMessages cut;
    CheckPayload(counted, false, &cut);
    ASSERT_EQ(cut.errors.size(), 1u);
    EXPECT_NE(cut.errors[0].find("more records than the 65534 its end record counts"),
              std::string::npos)
        << cut.errors[0];
}

// An archive is held to its largest size by what its entries take, deflated or stored, and not
// by the files' own sizes: a megabyte of text fits a few kilobytes. One entry of n stored bytes
// named "data.bin" takes 30 + 8 + 17 (local header, name, "UT" block) + n, its central record
// 46 + 8 + 9, and the end record 22: n + 140 bytes in all.
TEST(ZipWriter, TheLargestArchiveIsJudgedByWhatItsEntriesTake) {
    constexpr std::uint64_t largest = 140 + 5000;
    struct SizeCase {
        const char* what;
        Bytes data;
        bool fits;
    };
    const SizeCase cases[] = {
        {"a megabyte of text, deflated", Text(1 << 20), true},
        {"noise, stored, to the archive's last byte", Noise(5000), true},
        {"noise one byte longer", Noise(5001), false},
    };
    for (const SizeCase& c : cases) {
        ZipWriter writer(largest);
        std::string error;
        EXPECT_EQ(writer.AddFile("data.bin", c.data, {}, false, &error), c.fits)
            << c.what << ": " << error;
        Bytes zip;
        ASSERT_TRUE(writer.Finish(&zip, &error)) << error;
        if (c.fits) {
            Archive archive = Archive::FromMemory(zip);
            ASSERT_TRUE(archive) << c.what;
            EXPECT_EQ(ReadWholeEntry(archive, 0), c.data) << c.what;
        } else {
            EXPECT_NE(error.find("\"data.bin\": with it the archive would come to 5141 bytes, "
                                 "more than the 5140 an installer image can carry"),
                      std::string::npos)
                << error;
        }
        EXPECT_LE(zip.size(), largest) << c.what;
        if (c.data.size() == 5000) {
            EXPECT_EQ(zip.size(), largest);
        }
    }
}

void WriteFile(const ScratchFolder& folder, const std::string& name, const Bytes& data,
               std::int64_t writeTime, bool readOnly) {
    const std::string path = folder / name;
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, data);
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds{std::chrono::seconds{writeTime}}));
    if (readOnly)
        fs::permissions(path,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
}

TEST(FolderPayload, FilesInByteOrderWithTimesAndReadOnlyBits) {
    ScratchFolder folder;
    WriteFile(folder, "setup.exe", Text(3000), 1600000000, false);
    WriteFile(folder, "Readme.txt", Text(20), 1600000100, true);
    WriteFile(folder, "data.bin", Noise(700), 1600000200, false);
    WriteFile(folder, "sub/deeper/x.txt", Text(5), 1600000300, false);
    fs::create_directories(folder / "empty");

    Bytes zip;
    PackMessages messages;
    ZipFolder(folder.path(), &zip, &messages);
    ASSERT_TRUE(messages.errors.empty()) << messages.errors.front();
    ASSERT_EQ(messages.warnings.size(), 1u);
    EXPECT_NE(messages.warnings[0].find("\"empty/\": an empty folder"), std::string::npos)
        << messages.warnings[0];

    struct Expected {
        const char* name;
        std::size_t size;
        std::int64_t writeTime;
        bool readOnly;
    };
    const Expected expected[] = {
        {"Readme.txt", 20, 1600000100, true},
        {"data.bin", 700, 1600000200, false},
        {"setup.exe", 3000, 1600000000, false},
        {"sub/deeper/x.txt", 5, 1600000300, false},
    };
    Archive archive = Archive::FromMemory(zip);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.Count(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        const ArchiveEntry entry = archive.Describe(i);
        EXPECT_STREQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.uncompressedSize, expected[i].size) << entry.name;
        EXPECT_EQ(Ticks(entry.writeTime), FileTimeFromUnix(expected[i].writeTime)) << entry.name;
        EXPECT_EQ((entry.attributes & FILE_ATTRIBUTE_READONLY) != 0, expected[i].readOnly)
            << entry.name;
        EXPECT_EQ(ReadWholeEntry(archive, i).size(), expected[i].size) << entry.name;
    }

    // The subfolder's file is refused by the check, unless subfolders are allowed.
    PackMessages strict;
    CheckPayload(zip, false, &strict);
    ASSERT_EQ(strict.errors.size(), 1u);
    EXPECT_NE(strict.errors[0].find("\"sub/deeper/x.txt\": in a subfolder"), std::string::npos)
        << strict.errors[0];
    PackMessages lenient;
    CheckPayload(zip, true, &lenient);
    EXPECT_TRUE(lenient.errors.empty());
    EXPECT_EQ(lenient.warnings.size(), 1u);
}

TEST(FolderPayload, TheSameBytesWhateverTheNumberOfJobs) {
    ScratchFolder folder;
    WriteFile(folder, "setup.exe", Prose(100000, 1), 1600000000, false);
    for (int i = 0; i < 12; ++i) {
        const std::string name = "part" + std::to_string(i) + ".dat";
        // Sizes and kinds that finish out of their order on several threads.
        const Bytes data = i % 3 == 0   ? Noise(static_cast<std::size_t>(5000 * (12 - i)), i)
                           : i % 3 == 1 ? Prose(static_cast<std::size_t>(20000 * (12 - i)), i)
                                        : Bytes(static_cast<std::size_t>(i));
        WriteFile(folder, name, data, 1600000000 + i, i % 4 == 0);
    }

    struct Seen {
        std::uint64_t calls = 0;
        ZipProgress last;
        bool inOrder = true;
    };
    Bytes first;
    for (const unsigned jobs : {1u, 2u, 3u, 8u, 64u}) {
        Seen seen;
        ZipOptions options;
        options.jobs = jobs;
        options.progressContext = &seen;
        options.progress = [](const ZipProgress& progress, void* context) {
            auto* seen = static_cast<Seen*>(context);
            seen->inOrder = seen->inOrder && progress.filesDone == seen->calls &&
                            progress.bytesDone >= seen->last.bytesDone;
            seen->calls += 1;
            seen->last = progress;
        };
        Bytes zip;
        PackMessages messages;
        ZipFolder(folder.path(), &zip, &messages, options);
        ASSERT_TRUE(messages.errors.empty()) << messages.errors.front();
        if (first.empty())
            first = zip;
        EXPECT_EQ(zip, first) << jobs << " jobs";
        // Once with the totals, then once for each file.
        EXPECT_TRUE(seen.inOrder) << jobs << " jobs";
        EXPECT_EQ(seen.calls, 14u) << jobs << " jobs";
        EXPECT_EQ(seen.last.filesDone, 13u) << jobs << " jobs";
        EXPECT_EQ(seen.last.bytesDone, seen.last.bytesTotal) << jobs << " jobs";
    }
    Archive archive = Archive::FromMemory(first);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive.Count(), 13);
}

TEST(FolderPayload, AFolderThatCannotBeListedIsRefused) {
    ScratchFolder folder;
    Bytes zip{1, 2, 3};
    PackMessages messages;
    ZipFolder(folder / "missing", &zip, &messages);
    EXPECT_TRUE(zip.empty());
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_NE(messages.errors[0].find("cannot be listed"), std::string::npos) << messages.errors[0];
}

} // namespace
} // namespace test

// The packer's ZIP writer and folder payloads, read back with the project's own reader the way
// the stub reads a payload: names, data, read-only bits and the three "UT" times.
#include "archive_test_support.h"
#include "pack.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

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

Bytes Noise(std::size_t size) {
    std::mt19937 random(7);
    Bytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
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

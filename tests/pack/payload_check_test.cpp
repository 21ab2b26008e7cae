// The payload check on archives whose entries share their data: refused as the shape of a zip
// bomb, and without unpacking the shared data. Each case damages the data of an entry caught
// in an overlap; a check that unpacked it would also report the damage.
#include "archive_test_support.h"
#include "pack.h"

#include <algorithm>

namespace test {
namespace {

// Where entry `index` of `zip` keeps its central record and its data.
struct EntryPlaces {
    std::size_t central;
    std::size_t data;
};

EntryPlaces PlacesOf(const Bytes& zip, std::uint32_t index) {
    Archive archive = Archive::FromMemory(zip);
    DirectoryReader* directory = archive.directory();
    EXPECT_EQ(GoToFirstEntry(directory), DIR_OK);
    for (std::uint32_t i = 0; i < index; ++i)
        EXPECT_EQ(GoToNextEntry(directory), DIR_OK) << "entry " << i + 1;
    const std::size_t local = directory->localHeaderOffset;
    return {directory->currentHeaderPos, local + LOCAL_HEADER_SIZE +
                                             LittleEndian16(&zip[local + 26]) +
                                             LittleEndian16(&zip[local + 28])};
}

std::uint32_t DirectoryOffset(const Bytes& zip) {
    Archive archive = Archive::FromMemory(zip);
    return archive.directory()->directoryOffset;
}

Bytes WithDataByteFlipped(Bytes zip, std::uint32_t index) {
    zip[PlacesOf(zip, index).data + 5] ^= 0x20;
    return zip;
}

struct OverlapCase {
    const char* what;
    Bytes zip;
    const char* overlap; // the refusal that names the damaged entry
};

TEST(PayloadCheck, OverlappingEntriesAreRefusedWithoutUnpackingTheirData) {
    // Two central records sent to one local entry.
    const Bytes shared = WithDataByteFlipped(ReadFixture("pack/overlapping.zip"), 0);
    // Entry 0 stretched over every entry behind it: entry 2 shares its data although entry 1
    // lies between them, wholly inside entry 0 and ending before entry 2.
    const Bytes names = ReadFixture("pack/device-names.zip");
    const EntryPlaces first = PlacesOf(names, 0);
    const auto reach = static_cast<std::uint32_t>(DirectoryOffset(names) - first.data);
    const Bytes stretched = WithDataByteFlipped(Patched(names, first.central + 20, reach, 4), 2);
    const OverlapCase cases[] = {
        {"two records, one local entry", shared,
         "entry 1 \"again.exe\" and entry 0 \"setup.exe\": their data overlap"},
        {"past a shorter entry", stretched,
         "entry 2 \"nul.txt\" and entry 0 \"setup.exe\": their data overlap"},
    };
    for (const OverlapCase& c : cases) {
        PackMessages messages;
        CheckPayload(c.zip, false, &messages);
        const auto holds = [&](const std::string& text) {
            return std::any_of(messages.errors.begin(), messages.errors.end(),
                               [&](const std::string& e) { return e.find(text) != e.npos; });
        };
        std::string all;
        for (const std::string& error : messages.errors)
            all += "\n  " + error;
        EXPECT_TRUE(holds(c.overlap)) << c.what << ":" << all;
        EXPECT_FALSE(holds("do not unpack")) << c.what << ":" << all;
    }
}

// Names that differ only in letter case are one file to Windows, accented letters of code page
// 1252 included: the second would overwrite the first or fail on it. Letters the file system
// pairs with nothing in the code page, and signs that merely look alike, stay apart.
TEST(PayloadCheck, NamesWindowsTakesForOneFileAreRefused) {
    struct NamePair {
        const char* first;
        const char* second;
        bool oneFile;
    };
    const NamePair pairs[] = {
        {"notes.txt", "NOTES.TXT", true},
        {"caf\xE9.txt", "CAF\xC9.TXT", true},   // e and E with acute
        {"\xE0\xFE.txt", "\xC0\xDE.txt", true}, // a with grave, thorn
        {"\x9A.txt", "\x8A.txt", true},         // s with caron
        {"\x9C.txt", "\x8C.txt", true},         // oe
        {"\x9E.txt", "\x8E.txt", true},         // z with caron
        {"\xFF.txt", "\x9F.txt", true},         // y with diaeresis
        {"\xD7.txt", "\xF7.txt", false},        // multiplication and division signs
        {"gro\xDF.txt", "GROSS.TXT", false},    // sharp s has no capital in the code page
        {"\xB5.txt", "M.txt", false},           // micro sign
    };
    for (const NamePair& pair : pairs) {
        ZipWriter writer;
        std::string error;
        for (const char* name : {"setup.exe", pair.first, pair.second})
            ASSERT_TRUE(writer.AddFile(name, Bytes{1, 2, 3}, {}, false, &error)) << error;
        Bytes zip;
        ASSERT_TRUE(writer.Finish(&zip, &error)) << error;
        PackMessages messages;
        CheckPayload(zip, false, &messages);
        const std::string expected = "entry 2 \"" + std::string(pair.second) + "\" and entry 1 \"" +
                                     pair.first +
                                     "\": names that differ only in case, which Windows takes "
                                     "for one file";
        const std::vector<std::string> wanted =
            pair.oneFile ? std::vector<std::string>{expected} : std::vector<std::string>{};
        EXPECT_EQ(messages.errors, wanted) << "row " << &pair - pairs;
    }
}

} // namespace
} // namespace test

// Names in the file system as the platform documents them: folders, deletion, attributes, the
// current folder, the temporary folder and the length limit. One source for the Linux layer
// and for real Win32 under wine64.
#include "platform_test_support.h"

#include <cctype>
#include <optional>
#include <string>

namespace test {
namespace {

constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kUntouched = 0x12345;

// A scratch folder holding a folder "folder" with a file in it, an empty folder "empty", a file
// "file.txt" and a read-only file "locked.txt".
struct Tree {
    ScratchFolder scratch;
    Tree() {
        EXPECT_TRUE(CreateDirectoryA((scratch / "folder").c_str(), nullptr));
        EXPECT_TRUE(CreateDirectoryA((scratch / "empty").c_str(), nullptr));
        MakeFile(scratch / "folder/inside.txt");
        MakeFile(scratch / "file.txt");
        MakeFile(scratch / "locked.txt");
        EXPECT_TRUE(SetFileAttributesA((scratch / "locked.txt").c_str(), kReadOnly | kArchive));
    }
    // "" stays the empty name; anything else is taken inside the scratch folder.
    std::string Name(const char* relative) const {
        return *relative ? scratch.path() + "\\" + relative : std::string();
    }
};

struct NameRow {
    const char* name;
    bool succeeds;
    DWORD error; // when it fails
};

TEST(CreateDirectory, MakesNewFoldersOnly) {
    const NameRow rows[] = {
        {"new", true, 0},
        {"new-with-separator\\", true, 0},
        {"folder\\new", true, 0},
        {"folder", false, ERROR_ALREADY_EXISTS},
        {"file.txt", false, ERROR_ALREADY_EXISTS},
        {"missing\\new", false, ERROR_PATH_NOT_FOUND},
        {"file.txt\\new", false, ERROR_PATH_NOT_FOUND},
        {"", false, ERROR_PATH_NOT_FOUND},
    };
    Tree tree;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const NameRow& row = rows[i];
        const std::string name = tree.Name(row.name);
        SetLastError(kUntouched);
        EXPECT_EQ(CreateDirectoryA(name.c_str(), nullptr) != FALSE, row.succeeds)
            << "row " << i << " (" << row.name << ")";
        if (row.succeeds) {
            EXPECT_EQ(GetFileAttributesA(name.c_str()), kFolder) << "row " << i;
        } else {
            EXPECT_EQ(GetLastError(), row.error) << "row " << i << " (" << row.name << ")";
        }
    }
}

TEST(RemoveDirectory, RemovesEmptyFoldersOnly) {
    const NameRow rows[] = {
        {"empty", true, 0},
        {"folder", false, ERROR_DIR_NOT_EMPTY},
        {"file.txt", false, ERROR_DIRECTORY},
        {"missing", false, ERROR_FILE_NOT_FOUND},
        {"missing\\sub", false, ERROR_PATH_NOT_FOUND},
    };
    Tree tree;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const NameRow& row = rows[i];
        const std::string name = tree.Name(row.name);
        EXPECT_EQ(RemoveDirectoryA(name.c_str()) != FALSE, row.succeeds)
            << "row " << i << " (" << row.name << ")";
        if (row.succeeds) {
            EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << "row " << i;
        } else {
            EXPECT_EQ(GetLastError(), row.error) << "row " << i << " (" << row.name << ")";
        }
    }
    EXPECT_EQ(GetFileAttributesA(tree.Name("folder").c_str()), kFolder);
}

TEST(DeleteFile, DeletesWritableFilesOnly) {
    const NameRow rows[] = {
        {"file.txt", true, 0},
        {"locked.txt", false, ERROR_ACCESS_DENIED},
        {"folder", false, ERROR_ACCESS_DENIED},
        {"missing.txt", false, ERROR_FILE_NOT_FOUND},
        {"missing\\file.txt", false, ERROR_PATH_NOT_FOUND},
        {"", false, ERROR_PATH_NOT_FOUND},
    };
    Tree tree;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const NameRow& row = rows[i];
        const std::string name = tree.Name(row.name);
        EXPECT_EQ(DeleteFileA(name.c_str()) != FALSE, row.succeeds)
            << "row " << i << " (" << row.name << ")";
        if (row.succeeds) {
            EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << "row " << i;
        } else {
            EXPECT_EQ(GetLastError(), row.error) << "row " << i << " (" << row.name << ")";
        }
    }
    EXPECT_NE(GetFileAttributesA(tree.Name("locked.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

struct AttributesRow {
    const char* name;
    DWORD attributes; // or INVALID_FILE_ATTRIBUTES
    DWORD error;      // when INVALID_FILE_ATTRIBUTES
};

TEST(GetFileAttributes, DescribesWhatIsThereAndWhyNot) {
    const AttributesRow rows[] = {
        {"folder", kFolder, 0},
        {"file.txt", kArchive, 0},
        {"locked.txt", kReadOnly | kArchive, 0},
        {"missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing\\file.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"file.txt\\file.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    Tree tree;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const AttributesRow& row = rows[i];
        SetLastError(kUntouched);
        EXPECT_EQ(GetFileAttributesA(tree.Name(row.name).c_str()), row.attributes)
            << "row " << i << " (" << row.name << ")";
        if (row.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), row.error) << "row " << i << " (" << row.name << ")";
        }
    }
}

struct SetAttributesRow {
    const char* name;
    DWORD set;
    DWORD got;
};

void CheckSetAttributes(const SetAttributesRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const SetAttributesRow& row = rows[i];
        Tree tree;
        const std::string name = tree.Name(row.name);
        EXPECT_TRUE(SetFileAttributesA(name.c_str(), row.set)) << "row " << i;
        EXPECT_EQ(GetFileAttributesA(name.c_str()), row.got) << "row " << i;
    }
}

TEST(SetFileAttributes, KeepsTheAttributesGiven) {
    const SetAttributesRow rows[] = {
        {"file.txt", kArchive | kHidden, kArchive | kHidden},
        {"file.txt", kArchive | kSystem, kArchive | kSystem},
        {"file.txt", kArchive | kReadOnly, kArchive | kReadOnly},
        {"file.txt", kArchive | kReadOnly | kHidden | kSystem,
         kArchive | kReadOnly | kHidden | kSystem},
        {"file.txt", kArchive | kFolder, kArchive},
        {"locked.txt", kArchive, kArchive},
        {"folder", kHidden, kFolder | kHidden},
    };
    CheckSetAttributes(rows, std::size(rows));
}

// The attributes given replace the old ones, archive included; none left reads as NORMAL.
TEST(SetFileAttributes, ReplacesArchiveToo) {
    SKIP_UNDER_WINE("it reports archive on every file whatever was set");
    const SetAttributesRow rows[] = {
        {"file.txt", kHidden, kHidden},
        {"file.txt", kReadOnly, kReadOnly},
        {"file.txt", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
        {"file.txt", 0, FILE_ATTRIBUTE_NORMAL},
        {"locked.txt", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
    };
    CheckSetAttributes(rows, std::size(rows));
}

TEST(SetFileAttributes, NeedsAnExistingName) {
    Tree tree;
    EXPECT_FALSE(SetFileAttributesA(tree.Name("missing.txt").c_str(), kHidden));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetFileAttributesA(tree.Name("missing\\file.txt").c_str(), kHidden));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// ---------------------------------------------------------------------------------------------
// The current folder

struct BufferRow {
    const char* what;
    long extra; // buffer length relative to the text's length; below -length: a null buffer
    bool fits;
};

// Both calls return the length written without the terminator, or, when the buffer is too
// small, the size needed with it, leaving the buffer alone.
template <class Call>
void CheckBufferRule(Call call, const char* callName) {
    char full[MAX_PATH * 4];
    const DWORD length = call(sizeof full, full);
    ASSERT_GT(length, 0u) << callName;
    ASSERT_LT(length, sizeof full) << callName;
    const BufferRow rows[] = {
        {"null buffer", -100000, false}, {"no room at all", -static_cast<long>(length), false},
        {"one short", -1, false},        {"no room for the terminator", 0, false},
        {"just enough", 1, true},        {"plenty", 10, true},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const BufferRow& row = rows[i];
        std::string buffer(length + 20, '#');
        const bool null = row.extra < -static_cast<long>(length);
        const DWORD size = null ? 0 : static_cast<DWORD>(static_cast<long>(length) + row.extra);
        const DWORD returned = call(size, null ? nullptr : buffer.data());
        if (row.fits) {
            EXPECT_EQ(returned, length) << callName << " row " << i << " (" << row.what << ")";
            EXPECT_EQ(std::string(buffer.c_str()), std::string(full, length))
                << callName << " row " << i;
        } else {
            EXPECT_EQ(returned, length + 1) << callName << " row " << i << " (" << row.what << ")";
            EXPECT_EQ(buffer, std::string(length + 20, '#')) << callName << " row " << i;
        }
    }
}

TEST(CurrentDirectory, ReturnsLengthOrTheSizeNeeded) {
    CheckBufferRule(GetCurrentDirectoryA, "GetCurrentDirectoryA");
}

std::string CurrentFolder() {
    char buffer[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

TEST(CurrentDirectory, RelativeNamesStartThere) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    MakeFile(scratch / "here.txt", "here");
    for (const std::string& name : {scratch.path(), scratch.path() + "\\"}) {
        ASSERT_TRUE(SetCurrentDirectoryA(name.c_str())) << name << " error " << GetLastError();
        const std::string current = CurrentFolder();
        EXPECT_EQ(current, PlatformName(scratch.path())) << name;
        Handle file = Open("here.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << name;
        EXPECT_EQ(ReadToEnd(file.get()), "here");
    }
    ASSERT_TRUE(CreateDirectoryA("sub", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA("sub"));
    EXPECT_EQ(CurrentFolder(), PlatformName(scratch.path()) + "\\sub");
    ASSERT_TRUE(SetCurrentDirectoryA(".."));
    EXPECT_EQ(GetFileAttributesA("here.txt"), kArchive);
}

TEST(CurrentDirectory, IsInThePlatformForm) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
    const std::string current = CurrentFolder();
    ASSERT_GE(current.size(), 4u);
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(current[0]))) << current;
    EXPECT_EQ(current.substr(1, 2), ":\\") << current;
    EXPECT_EQ(current.find('/'), std::string::npos) << current;
    EXPECT_NE(current.back(), '\\') << current;
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(CurrentFolder(), "C:\\");
}

TEST(CurrentDirectory, RefusesWhatIsNotAFolder) {
    const NameRow rows[] = {
        {"missing", false, ERROR_FILE_NOT_FOUND},
        {"missing\\sub", false, ERROR_PATH_NOT_FOUND},
        {"file.txt", false, ERROR_DIRECTORY},
        {"", false, ERROR_INVALID_NAME},
    };
    Tree tree;
    ScopedCurrentFolder restore;
    const std::string before = CurrentFolder();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_FALSE(SetCurrentDirectoryA(tree.Name(rows[i].name).c_str())) << "row " << i;
        EXPECT_EQ(GetLastError(), rows[i].error) << "row " << i << " (" << rows[i].name << ")";
        EXPECT_EQ(CurrentFolder(), before) << "row " << i;
    }
}

TEST(FullPathName, ResolvesAgainstTheCurrentFolderWithoutLookingAtTheDisk) {
    struct Row {
        const char* name;
        const char* full;     // after the current folder and a backslash
        const char* filePart; // null: none
    };
    const Row rows[] = {
        {"a.txt", "a.txt", "a.txt"},
        {"missing\\b\\..\\c.txt", "missing\\c.txt", "c.txt"},
        {"sub/./d.txt", "sub\\d.txt", "d.txt"},
        {"sub\\", "sub\\", nullptr},
    };
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
    const std::string current = CurrentFolder();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const std::string expected = current + "\\" + row.full;
        char buffer[MAX_PATH] = {};
        char* filePart = buffer;
        const DWORD length = GetFullPathNameA(row.name, MAX_PATH, buffer, &filePart);
        EXPECT_EQ(length, expected.size()) << "row " << i;
        EXPECT_EQ(std::string(buffer), expected) << "row " << i;
        if (row.filePart == nullptr) {
            EXPECT_EQ(filePart, nullptr) << "row " << i;
        } else {
            ASSERT_NE(filePart, nullptr) << "row " << i;
            EXPECT_STREQ(filePart, row.filePart) << "row " << i;
        }
        // Too small a buffer: the size needed, terminator included, and nothing written.
        char small[4] = "xyz";
        EXPECT_EQ(GetFullPathNameA(row.name, sizeof small, small, nullptr), expected.size() + 1)
            << "row " << i;
    }
    char buffer[MAX_PATH];
    EXPECT_EQ(GetFullPathNameA(current.c_str(), MAX_PATH, buffer, nullptr), current.size());
    EXPECT_EQ(std::string(buffer), current) << "an absolute name stays as it is";
}

// ---------------------------------------------------------------------------------------------
// The temporary folder

struct TempRow {
    std::optional<std::string> tmp; // relative to the scratch folder, as given
    std::optional<std::string> temp;
    const char* expected; // relative to the scratch folder, in the platform form
};

TEST(TempPath, TmpThenTempWithOneTrailingBackslash) {
    const TempRow rows[] = {
        {"\\first", "\\second", "\\first\\"},
        {std::nullopt, "\\second", "\\second\\"},
        {"", "\\second", "\\second\\"},
        {"\\first\\", std::nullopt, "\\first\\"},
        {"/first/inner", std::nullopt, "\\first\\inner\\"},
    };
    ScratchFolder scratch;
    const std::string base = PlatformName(scratch.path());
    const auto join = [&](const std::optional<std::string>& part) -> std::optional<std::string> {
        if (!part || part->empty())
            return part;
        return base + *part;
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TempRow& row = rows[i];
        ScopedVariable tmp("TMP", join(row.tmp));
        ScopedVariable temp("TEMP", join(row.temp));
        char buffer[MAX_PATH + 1];
        const DWORD length = GetTempPathA(sizeof buffer, buffer);
        ASSERT_GT(length, 0u) << "row " << i;
        EXPECT_EQ(std::string(buffer, length), base + row.expected) << "row " << i;
    }
}

TEST(TempPath, ReturnsLengthOrTheSizeNeeded) {
    ScratchFolder scratch;
    ScopedVariable tmp("TMP", PlatformName(scratch.path()));
    CheckBufferRule(GetTempPathA, "GetTempPathA");
}

TEST(TempPath, WithoutTheVariablesStillAFolder) {
    ScopedVariable tmp("TMP", std::nullopt);
    ScopedVariable temp("TEMP", std::nullopt);
    char buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof buffer);
    EXPECT_EQ(buffer[length - 1], '\\');
    EXPECT_EQ(GetFileAttributesA(buffer) & kFolder, kFolder) << buffer;
}

// ---------------------------------------------------------------------------------------------
// The length limit of narrow-string names

// A name inside the scratch folder whose platform form is `length` characters long.
std::string NameOfLength(const ScratchFolder& scratch, std::size_t length) {
    std::string name = PlatformName(scratch.path()) + "\\";
    EXPECT_LT(name.size() + 20, length) << "the scratch folder's name is too long for this test";
    name.append(length - name.size(), 'n');
    return name;
}

TEST(NameLength, FilesUpToMaxPathLessTheTerminator) {
    ScratchFolder scratch;
    const std::string fits = NameOfLength(scratch, MAX_PATH - 1);
    {
        Handle file = Open(fits, GENERIC_WRITE, 0, CREATE_NEW);
        EXPECT_TRUE(file.valid()) << GetLastError();
    }
    EXPECT_EQ(GetFileAttributesA(fits.c_str()), kArchive);
    EXPECT_TRUE(DeleteFileA(fits.c_str()));
    const std::string tooLong = NameOfLength(scratch, MAX_PATH + 1);
    EXPECT_FALSE(Open(tooLong, GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(GetFileAttributesA(tooLong.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(CreateDirectoryA(tooLong.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(NameLength, FoldersKeepRoomForAnEightDotThreeName) {
    SKIP_UNDER_WINE("it makes folders with names up to MAX_PATH");
    ScratchFolder scratch;
    const std::string fits = NameOfLength(scratch, MAX_PATH - 20);
    EXPECT_TRUE(CreateDirectoryA(fits.c_str(), nullptr)) << GetLastError();
    const std::string tooLong = NameOfLength(scratch, MAX_PATH - 10);
    EXPECT_FALSE(CreateDirectoryA(tooLong.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

} // namespace
} // namespace test

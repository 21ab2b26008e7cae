// Names in the file system as the platform documents them: folders, deletion, attributes, the
// current folder, the temporary folder, the length limit, and how a name is read (case,
// reserved characters, trailing dots and spaces, device names). One source for the Linux layer
// and for real Win32 under Wine.
#include "platform_test_support.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {
namespace {

constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kUntouched = 0x12345;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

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

TEST(RemoveDirectory, RefusesTheCurrentFolder) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    const std::string current = scratch.path() + "\\current";
    ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    for (const std::string& name : {std::string("."), current, scratch.path() + "\\CURRENT\\"}) {
        EXPECT_FALSE(RemoveDirectoryA(name.c_str())) << name;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << name;
    }
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
    EXPECT_TRUE(RemoveDirectoryA("current")) << GetLastError();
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

TEST(NameLength, ARelativeNameCountsAsGivenNotWithTheCurrentFolder) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    std::string current = scratch.path();
    while (current.size() < 200) {
        current += "\\" + std::string(30, 'c');
        ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr)) << GetLastError();
    }
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str())) << GetLastError();
    // Full names of about 450 characters, from names of fewer than MAX_PATH.
    const std::string folder(100, 'f');
    const std::string file = folder + "\\" + std::string(150, 'n');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
    EXPECT_TRUE(Open(file, GENERIC_WRITE, 0, CREATE_NEW).valid()) << GetLastError();
    EXPECT_EQ(GetFileAttributesA(file.c_str()), kArchive);
    EXPECT_TRUE(DeleteFileA(file.c_str())) << GetLastError();
    // Too long as given, though short once resolved.
    const std::string climbing =
        std::string(130, 'x') + "\\..\\" + std::string(130, 'y') + "\\..\\short.txt";
    EXPECT_FALSE(Open(climbing, GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(GetFileAttributesA("short.txt"), INVALID_FILE_ATTRIBUTES);
}

// ---------------------------------------------------------------------------------------------
// How a name is read

// The names in a folder, sorted, as the C++ library sees them.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

TEST(NameRules, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    const auto name = [&](const char* relative) { return scratch.path() + "\\" + relative; };
    {
        Handle file = Open(name("SETUP.EXE"), GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(WriteText(file.get(), "first"));
    }
    for (const char* spelling : {"setup.exe", "Setup.Exe", "SETUP.exe"}) {
        Handle file = Open(name(spelling), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << spelling;
        EXPECT_EQ(ReadToEnd(file.get()), "first") << spelling;
    }
    EXPECT_FALSE(Open(name("setup.exe"), GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    {
        Handle file = Open(name("setup.exe"), GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(WriteText(file.get(), "second"));
    }
    EXPECT_TRUE(SetFileAttributesA(name("Setup.exe").c_str(), kHidden | kArchive));
    EXPECT_EQ(GetFileAttributesA(name("setup.EXE").c_str()), kHidden | kArchive);

    ASSERT_TRUE(CreateDirectoryA(name("Sub").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(name("SUB").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryA(name("sub\\Inner").c_str(), nullptr));
    EXPECT_TRUE(Open(name("SUB\\INNER\\file.TXT"), GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_EQ(Listing(scratch.path()), (Names{"SETUP.EXE", "Sub"}));
    EXPECT_EQ(Listing(scratch / "Sub"), (Names{"Inner"}));
    EXPECT_EQ(Listing(scratch / "Sub/Inner"), (Names{"file.TXT"}));
    EXPECT_EQ(FileText(scratch / "SETUP.EXE"), "second");

    // The current folder keeps the spelling it was given.
    ASSERT_TRUE(SetCurrentDirectoryA(name("SUB\\inner").c_str()));
    EXPECT_EQ(CurrentFolder(), PlatformName(scratch.path()) + "\\SUB\\inner");
    EXPECT_EQ(GetFileAttributesA("FILE.txt"), kArchive);
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));

    EXPECT_TRUE(DeleteFileA(name("sub\\inner\\FILE.txt").c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryA(name("SUB\\INNER").c_str())) << GetLastError();
    EXPECT_TRUE(Listing(scratch / "Sub").empty());
}

// Every call that takes a name, with one signature: did it succeed?
struct NameCall {
    const char* what;
    bool (*call)(const std::string& name);
};

const NameCall kNameCalls[] = {
    {"CreateFileA",
     [](const std::string& name) { return Open(name, GENERIC_WRITE, 0, CREATE_NEW).valid(); }},
    {"CreateDirectoryA",
     [](const std::string& name) { return CreateDirectoryA(name.c_str(), nullptr) != FALSE; }},
    {"RemoveDirectoryA",
     [](const std::string& name) { return RemoveDirectoryA(name.c_str()) != FALSE; }},
    {"DeleteFileA", [](const std::string& name) { return DeleteFileA(name.c_str()) != FALSE; }},
    {"GetFileAttributesA",
     [](const std::string& name) {
         return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
     }},
    {"SetFileAttributesA",
     [](const std::string& name) { return SetFileAttributesA(name.c_str(), kHidden) != FALSE; }},
    {"SetCurrentDirectoryA",
     [](const std::string& name) { return SetCurrentDirectoryA(name.c_str()) != FALSE; }},
};

// Each name, inside a scratch folder, fails every call with ERROR_INVALID_NAME and makes nothing.
void CheckInvalidNames(const std::vector<std::string>& names) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    for (const std::string& relative : names) {
        const std::string name = scratch.path() + "\\" + relative;
        for (const NameCall& call : kNameCalls) {
            SetLastError(kUntouched);
            EXPECT_FALSE(call.call(name)) << call.what << " " << relative;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << call.what << " " << relative;
        }
    }
    EXPECT_TRUE(Listing(scratch.path()).empty());
}

TEST(NameRules, ReservedCharactersMakeInvalidNames) {
    CheckInvalidNames({"a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\001b", "a\037b", "tab\there",
                       "a?b\\inner.txt", "wild*\\inner.txt"});
}

TEST(NameRules, AColonBelongsOnlyAfterADriveLetter) {
    SKIP_UNDER_WINE("it makes files with a colon in their name, and takes \"1:\" for a drive");
    CheckInvalidNames({"a:b.txt", "stream.txt:hidden", "folder:x\\inner.txt"});
    EXPECT_FALSE(Open("1:\\file.txt", GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(NameRules, TrailingDotsAndSpacesAreDropped) {
    ScratchFolder scratch;
    const auto name = [&](const std::string& relative) { return scratch.path() + "\\" + relative; };
    ASSERT_TRUE(CreateDirectoryA(name("sub").c_str(), nullptr));
    MakeFile(scratch / "a.txt", "a");
    MakeFile(scratch / "sub/x.txt", "x");
    const struct {
        const char* spelling;
        const char* text; // null: not found
        DWORD error;
    } rows[] = {
        {"a.txt.", "a", 0},
        {"a.txt ", "a", 0},
        {"a.txt. . ", "a", 0},
        {"sub.\\x.txt", "x", 0},
        {"sub\\x.txt..", "x", 0},
        // A folder part loses one dot, and no space.
        {"sub..\\x.txt", nullptr, ERROR_PATH_NOT_FOUND},
        {"sub \\x.txt", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& row : rows) {
        Handle file = Open(name(row.spelling), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_EQ(file.valid(), row.text != nullptr) << row.spelling;
        if (row.text != nullptr) {
            EXPECT_EQ(ReadToEnd(file.get()), row.text) << row.spelling;
        } else {
            EXPECT_EQ(GetLastError(), row.error) << row.spelling;
        }
    }
    // What is made carries the name without them.
    EXPECT_TRUE(Open(name("made. ."), GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_TRUE(CreateDirectoryA(name("folder.").c_str(), nullptr));
    EXPECT_TRUE(Open(name("folder.\\inside.txt "), GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_EQ(Listing(scratch.path()), (Names{"a.txt", "folder", "made", "sub"}));
    EXPECT_EQ(Listing(scratch / "folder"), (Names{"inside.txt"}));
    char full[MAX_PATH * 2];
    ASSERT_GT(GetFullPathNameA(name("sub.\\x.txt. ").c_str(), sizeof full, full, nullptr), 0u);
    EXPECT_EQ(std::string(full), PlatformName(scratch.path()) + "\\sub\\x.txt");
}

TEST(NameRules, DeviceNamesNameDevicesInEveryFolder) {
    ScratchFolder scratch;
    const auto name = [&](const std::string& relative) { return scratch.path() + "\\" + relative; };
    ASSERT_TRUE(CreateDirectoryA(name("folder").c_str(), nullptr));
    // The null device, whatever the disposition.
    for (const char* relative : {"NUL", "nul", "nul.txt", "NUL ", "nul.", "nul:", "Nul .txt",
                                 "nul.tar.gz", "folder\\nul.txt", "folder\\NUL"}) {
        const std::string device = name(relative);
        Handle writer = Open(device, GENERIC_WRITE, kShareReadWrite, CREATE_ALWAYS);
        ASSERT_TRUE(writer.valid()) << relative << " error " << GetLastError();
        EXPECT_EQ(GetFileType(writer.get()), FILE_TYPE_CHAR) << relative;
        EXPECT_TRUE(WriteText(writer.get(), "gone")) << relative;
        Handle reader = Open(device, GENERIC_READ, kShareReadWrite, CREATE_NEW);
        ASSERT_TRUE(reader.valid()) << relative;
        EXPECT_EQ(ReadToEnd(reader.get()), "") << relative;
        // The other calls take it as Wine does, and make nothing.
        EXPECT_EQ(GetFileAttributesA(device.c_str()), kArchive) << relative;
        EXPECT_TRUE(CreateDirectoryA(device.c_str(), nullptr)) << relative;
        // Wine hands the attributes to the device's Unix file, whose mode only root may change.
        if (WineRunsAsAnOrdinaryUser()) {
            EXPECT_FALSE(SetFileAttributesA(device.c_str(), kHidden)) << relative;
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << relative;
        } else {
            EXPECT_TRUE(SetFileAttributesA(device.c_str(), kHidden)) << relative;
        }
        EXPECT_FALSE(DeleteFileA(device.c_str())) << relative;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << relative;
        EXPECT_FALSE(RemoveDirectoryA(device.c_str())) << relative;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << relative;
    }
    Handle byDeviceName = Open("\\\\.\\NUL", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_TRUE(byDeviceName.valid());
    EXPECT_EQ(GetFileType(byDeviceName.get()), FILE_TYPE_CHAR);
    // The other devices: a character device where there is one behind the name, else a
    // failure; never a file.
    for (const char* relative :
         {"CON", "prn", "AUX", "aux.txt", "folder\\aux.txt", "folder\\Con.log", "COM1", "com9.txt",
          "LPT1", "lpt9 .txt", "COM5:", "CONIN$", "conout$.txt"}) {
        Handle device = Open(name(relative), 0, kShareReadWrite, OPEN_ALWAYS);
        if (device.valid()) {
            EXPECT_EQ(GetFileType(device.get()), FILE_TYPE_CHAR) << relative;
        }
        CreateDirectoryA(name(relative).c_str(), nullptr);
    }
    EXPECT_EQ(Listing(scratch.path()), (Names{"folder"}));
    EXPECT_TRUE(Listing(scratch / "folder").empty());

    // A device name needs its folder.
    EXPECT_FALSE(Open(name("missing\\nul"), GENERIC_WRITE, 0, CREATE_ALWAYS).valid());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    char full[MAX_PATH];
    char* filePart = full;
    EXPECT_EQ(GetFullPathNameA(name("folder\\nul.txt").c_str(), MAX_PATH, full, &filePart), 7u);
    EXPECT_EQ(std::string(full), "\\\\.\\nul");
    EXPECT_EQ(filePart, nullptr);

    // Names close to them are files.
    ASSERT_TRUE(CreateDirectoryA(name("files").c_str(), nullptr));
    for (const char* relative : {"COM0", "LPT0", "COM10", "NULL", "nul-device.txt", "xcon"}) {
        Handle file = Open(name("files\\") + relative, GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid()) << relative;
        EXPECT_EQ(GetFileType(file.get()), FILE_TYPE_DISK) << relative;
    }
    EXPECT_EQ(Listing(scratch / "files").size(), 6u);
}

TEST(NameRules, SuperscriptDigitsMakeDeviceNamesToo) {
    SKIP_UNDER_WINE("it takes COM\\xB9 and LPT\\xB2 for file names");
    ScratchFolder scratch;
    for (const char* relative : {"COM\xB9", "lpt\xB2.txt", "LPT\xB3 "}) {
        Handle device = Open(scratch.path() + "\\" + relative, GENERIC_WRITE, 0, OPEN_ALWAYS);
        if (device.valid()) {
            EXPECT_EQ(GetFileType(device.get()), FILE_TYPE_CHAR) << relative;
        }
    }
    EXPECT_TRUE(Listing(scratch.path()).empty());
}

} // namespace
} // namespace test

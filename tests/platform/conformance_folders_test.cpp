// Folder listing, file sizes, the Windows folder, moves, the shell's deletion and the runtime's
// text-mode output stream, as the platform documents them (or, where it is silent, as Wine
// shows them). The same source runs against the Linux layer and, from the Windows builds,
// against real Win32 under Wine. Delayed moves are left to the layer's own tests and the
// restart checks: under Wine they would register deletions in the shared prefix.
#include "platform_test_support.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace test {
namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kUntouched = 0x12345;

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every name a search yields, in order, or the error that ended it at once.
struct Listing {
    std::vector<std::string> names;
    DWORD error = NO_ERROR;
};

Listing List(const std::string& pattern) {
    Listing listing;
    WIN32_FIND_DATAA data{};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        listing.error = GetLastError();
        return listing;
    }
    do
        listing.names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    listing.error = GetLastError();
    EXPECT_TRUE(FindClose(search)) << pattern;
    return listing;
}

std::set<std::string> AsSet(const std::vector<std::string>& names) {
    return std::set<std::string>(names.begin(), names.end());
}

// A folder holding A.txt, b.txt, c (no dot), a subfolder "sub" and read-only "locked.txt".
class FindFolder {
public:
    FindFolder() {
        MakeFile(scratch / "A.txt", "A");
        MakeFile(scratch / "b.txt", "bbbbb");
        MakeFile(scratch / "c", "");
        MakeFile(scratch / "locked.txt", "locked");
        EXPECT_TRUE(SetFileAttributesA((scratch / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_TRUE(CreateDirectoryA((scratch / "sub").c_str(), nullptr));
    }
    std::string Pattern(const std::string& last) const { return scratch.path() + "\\" + last; }

    ScratchFolder scratch;
};

// ---------------------------------------------------------------------------------------------
// FindFirstFileA, FindNextFileA, FindClose

TEST(FindFile, ListsDotAndDotDotFirstThenEveryEntry) {
    FindFolder folder;
    const Listing listing = List(folder.Pattern("*.*"));
    ASSERT_GE(listing.names.size(), 2u);
    EXPECT_EQ(listing.names[0], ".");
    EXPECT_EQ(listing.names[1], "..");
    EXPECT_EQ(AsSet({listing.names.begin() + 2, listing.names.end()}),
              (std::set<std::string>{"A.txt", "b.txt", "c", "locked.txt", "sub"}));
    EXPECT_EQ(listing.names.size(), 7u) << "each entry once";
    EXPECT_EQ(listing.error, ERROR_NO_MORE_FILES);
    EXPECT_EQ(List(folder.Pattern("sub\\*")).names, (std::vector<std::string>{".", ".."}));
}

struct PatternRow {
    const char* pattern;
    std::set<std::string> names;
};

TEST(FindFile, PatternsMatchWithoutRegardToCase) {
    const PatternRow rows[] = {
        {"*", {".", "..", "A.txt", "b.txt", "c", "locked.txt", "sub"}},
        {"*.txt", {"A.txt", "b.txt", "locked.txt"}},
        {"?.txt", {"A.txt", "b.txt"}},
        {"B.TXT", {"b.txt"}},
        {"c.*", {"c"}},
        {"su?", {"sub"}},
    };
    FindFolder folder;
    for (const PatternRow& row : rows) {
        const Listing listing = List(folder.Pattern(row.pattern));
        EXPECT_EQ(AsSet(listing.names), row.names) << row.pattern;
        EXPECT_EQ(listing.error, ERROR_NO_MORE_FILES) << row.pattern;
    }
}

struct FindFailureRow {
    const char* pattern; // after the folder and a backslash; "" is the empty name itself
    DWORD error;
};

TEST(FindFile, SearchesThatFindNothing) {
    const FindFailureRow rows[] = {
        {"nothing*", ERROR_FILE_NOT_FOUND},     {"sub\\", ERROR_FILE_NOT_FOUND},
        {"missing\\*.*", ERROR_PATH_NOT_FOUND}, {"", ERROR_PATH_NOT_FOUND},
        {"A.txt\\*.*", ERROR_INVALID_NAME},
    };
    FindFolder folder;
    for (const FindFailureRow& row : rows) {
        const std::string pattern = *row.pattern ? folder.Pattern(row.pattern) : "";
        WIN32_FIND_DATAA data{};
        SetLastError(kUntouched);
        EXPECT_EQ(FindFirstFileA(pattern.c_str(), &data), INVALID_HANDLE_VALUE) << row.pattern;
        EXPECT_EQ(GetLastError(), row.error) << row.pattern;
    }
}

TEST(FindFile, DescribesEachEntryAsTheFileCallsDo) {
    FindFolder folder;
    for (const char* name : {"b.txt", "locked.txt", "sub"}) {
        WIN32_FIND_DATAA data{};
        const HANDLE search = FindFirstFileA(folder.Pattern(name).c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << name;
        EXPECT_TRUE(FindClose(search));
        EXPECT_STREQ(data.cFileName, name);
        EXPECT_EQ(data.dwFileAttributes, GetFileAttributesA((folder.scratch / name).c_str()))
            << name;
        if (std::string(name) == "sub")
            continue;
        EXPECT_EQ(data.nFileSizeHigh, 0u) << name;
        EXPECT_EQ(data.nFileSizeLow, FileText(folder.scratch / name).size()) << name;
        Handle file = Open(folder.scratch / name, 0, FILE_SHARE_READ, OPEN_EXISTING);
        FILETIME written{};
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &written));
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime) << name;
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime) << name;
    }
}

TEST(FindFile, CloseTakesOnlySearchHandles) {
    SetLastError(kUntouched);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// GetFileSize

TEST(GetFileSize, GivesBothHalves) {
    ScratchFolder scratch;
    MakeFile(scratch / "five", "12345");
    Handle five = Open(scratch / "five", 0, FILE_SHARE_READ, OPEN_EXISTING);
    DWORD high = 77;
    EXPECT_EQ(GetFileSize(five.get(), &high), 5u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetFileSize(five.get(), nullptr), 5u);

    // Sparse files, so that sizes past 4 GiB cost nothing.
    const struct {
        std::int64_t size;
        DWORD low;
        DWORD high;
    } rows[] = {{0xFFFFFFFFll, 0xFFFFFFFFu, 0}, {0x100000005ll, 5, 1}};
    for (const auto& row : rows) {
        Handle big = Open(scratch / "big", kReadWrite, 0, CREATE_ALWAYS);
        LONG distanceHigh = static_cast<LONG>((row.size - 1) >> 32);
        SetFilePointer(big.get(), static_cast<LONG>((row.size - 1) & 0xFFFFFFFF), &distanceHigh,
                       FILE_BEGIN);
        ASSERT_TRUE(WriteText(big.get(), "z"));
        SetLastError(kUntouched);
        high = 77;
        EXPECT_EQ(GetFileSize(big.get(), &high), row.low) << row.size;
        EXPECT_EQ(high, row.high) << row.size;
        // INVALID_FILE_SIZE is also a valid low half: the last error tells the two apart.
        if (row.low == INVALID_FILE_SIZE) {
            EXPECT_EQ(GetLastError(), NO_ERROR);
        }
    }
}

TEST(GetFileSize, OnlyFilesHaveOne) {
    Handle device = Open("NUL", GENERIC_READ, 0, OPEN_EXISTING);
    DWORD high = 77;
    EXPECT_EQ(GetFileSize(device.get(), &high), 0u);
    EXPECT_EQ(high, 0u);

    Handle reader;
    Handle writer;
    ASSERT_TRUE(CreatePipe(reader.Out(), writer.Out(), nullptr, 0));
    high = 77;
    EXPECT_EQ(GetFileSize(reader.get(), &high), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(high, 77u);

    const HANDLE closed = writer.Release();
    CloseHandle(closed);
    EXPECT_EQ(GetFileSize(closed, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// GetWindowsDirectoryA

TEST(GetWindowsDirectory, ReturnsLengthOrTheSizeNeeded) {
    const UINT needed = GetWindowsDirectoryA(nullptr, 0);
    if (needed == 0)
        GTEST_SKIP() << "no Windows folder: the layer has one only when a test sets it";
    std::string folder(needed, '#');
    EXPECT_EQ(GetWindowsDirectoryA(folder.data(), needed - 1), needed);
    EXPECT_EQ(folder, std::string(needed, '#'));
    EXPECT_EQ(GetWindowsDirectoryA(folder.data(), needed), needed - 1);
    folder.resize(needed - 1);
    EXPECT_NE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << folder;
}

// ---------------------------------------------------------------------------------------------
// MoveFileExA and MoveFileA, now

enum class Setup { None, ReadOnlyTarget, OpenTarget, OpenSource, OpenSourceSharingDelete };

struct MoveRow {
    const char* what;
    const char* from; // names in a folder that holds files "s" ("s") and "t" ("t"), folder "d"
    const char* to;   // nullptr: a null new name
    DWORD flags;
    Setup setup;
    bool moves;
    DWORD error;
    const char* after; // what "s" / "t" / "u" hold afterwards: "-" for a missing file
};

TEST(MoveFile, RenamesNowAsDocumented) {
    const MoveRow rows[] = {
        {"new name", "s", "u", 0, Setup::None, true, 0, "-/t/s"},
        {"onto a file", "s", "t", 0, Setup::None, false, ERROR_ALREADY_EXISTS, "s/t/-"},
        {"replacing a file", "s", "t", MOVEFILE_REPLACE_EXISTING, Setup::None, true, 0, "-/s/-"},
        {"replacing nothing", "s", "u", MOVEFILE_REPLACE_EXISTING, Setup::None, true, 0, "-/t/s"},
        {"replacing a read-only file", "s", "t", MOVEFILE_REPLACE_EXISTING, Setup::ReadOnlyTarget,
         true, 0, "-/s/-"},
        {"replacing an open file", "s", "t", MOVEFILE_REPLACE_EXISTING, Setup::OpenTarget, false,
         ERROR_ACCESS_DENIED, "s/t/-"},
        {"replacing a folder", "s", "d", MOVEFILE_REPLACE_EXISTING, Setup::None, false,
         ERROR_ACCESS_DENIED, "s/t/-"},
        {"an open source", "s", "u", 0, Setup::OpenSource, false, ERROR_SHARING_VIOLATION, "s/t/-"},
        {"an open source that shares deletion", "s", "u", 0, Setup::OpenSourceSharingDelete, true,
         0, "-/t/s"},
        {"a folder", "d", "e", 0, Setup::None, true, 0, "s/t/-"},
        {"the same name", "s", "s", 0, Setup::None, true, 0, "s/t/-"},
        {"a missing source", "x", "u", 0, Setup::None, false, ERROR_FILE_NOT_FOUND, "s/t/-"},
        {"a source in a missing folder", "x\\s", "u", 0, Setup::None, false, ERROR_PATH_NOT_FOUND,
         "s/t/-"},
        {"into a missing folder", "s", "x\\s", 0, Setup::None, false, ERROR_PATH_NOT_FOUND,
         "s/t/-"},
        {"an empty new name", "s", "", 0, Setup::None, false, ERROR_PATH_NOT_FOUND, "s/t/-"},
        {"a null new name", "s", nullptr, 0, Setup::None, true, 0, "-/t/-"},
        {"a null new name for a folder", "d", nullptr, 0, Setup::None, false, ERROR_ACCESS_DENIED,
         "s/t/-"},
    };
    for (const MoveRow& row : rows) {
        ScratchFolder scratch;
        MakeFile(scratch / "s", "s");
        MakeFile(scratch / "t", "t");
        ASSERT_TRUE(CreateDirectoryA((scratch / "d").c_str(), nullptr));
        const auto name = [&](const char* part) { return scratch.path() + "\\" + part; };
        Handle held;
        switch (row.setup) {
        case Setup::ReadOnlyTarget:
            SetFileAttributesA(name("t").c_str(), FILE_ATTRIBUTE_READONLY);
            break;
        case Setup::OpenTarget:
            held =
                Open(name("t"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
            break;
        case Setup::OpenSource:
            held = Open(name("s"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
            break;
        case Setup::OpenSourceSharingDelete:
            held =
                Open(name("s"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
            break;
        case Setup::None:
            break;
        }
        SetLastError(kUntouched);
        const std::string to = row.to != nullptr ? (*row.to ? name(row.to) : "") : "";
        const BOOL moved = MoveFileExA(name(row.from).c_str(),
                                       row.to != nullptr ? to.c_str() : nullptr, row.flags);
        const DWORD error = GetLastError();
        held.Reset();
        EXPECT_EQ(moved != FALSE, row.moves) << row.what;
        if (!row.moves) {
            EXPECT_EQ(error, row.error) << row.what;
        }
        std::string after;
        for (const char* file : {"s", "t", "u"}) {
            if (!after.empty())
                after += '/';
            after += Exists(name(file)) ? FileText(scratch / file) : "-";
        }
        EXPECT_EQ(after, row.after) << row.what;
        if (std::string(row.what) == "a folder") {
            EXPECT_TRUE(Exists(name("e")) && !Exists(name("d")));
        }
        SetFileAttributesA(name("t").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(MoveFile, WithoutFlagsNeverReplaces) {
    ScratchFolder scratch;
    MakeFile(scratch / "s", "s");
    MakeFile(scratch / "t", "t");
    EXPECT_FALSE(MoveFileA((scratch / "s").c_str(), (scratch / "t").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileA((scratch / "s").c_str(), (scratch / "u").c_str()));
    EXPECT_EQ(FileText(scratch / "u"), "s");
    EXPECT_FALSE(Exists(scratch / "s"));
}

// ---------------------------------------------------------------------------------------------
// SHFileOperationA with FO_DELETE

int ShellDelete(const std::vector<std::string>& names, UINT function = FO_DELETE) {
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list.push_back('\0');
    }
    list.push_back('\0');
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = function;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    operation.fAnyOperationsAborted = TRUE;
    const int result = SHFileOperationA(&operation);
    if (result == 0) {
        EXPECT_FALSE(operation.fAnyOperationsAborted) << "nothing was cancelled";
    }
    return result;
}

// "tree" in the scratch folder: a read-only file, and a read-only subfolder holding a file and
// a sub-subfolder.
void MakeTree(const ScratchFolder& scratch) {
    ASSERT_TRUE(CreateDirectoryA((scratch / "tree").c_str(), nullptr));
    MakeFile(scratch / "tree/plain.txt");
    MakeFile(scratch / "tree/locked.txt");
    ASSERT_TRUE(SetFileAttributesA((scratch / "tree/locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((scratch / "tree/sub").c_str(), nullptr));
    MakeFile(scratch / "tree/sub/inner.txt");
    ASSERT_TRUE(CreateDirectoryA((scratch / "tree/sub/deeper").c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA((scratch / "tree/sub").c_str(), FILE_ATTRIBUTE_READONLY));
}

TEST(ShellDelete, RemovesFoldersWithEverythingInThem) {
    ScratchFolder scratch;
    MakeTree(scratch);
    MakeFile(scratch / "loose.txt");
    MakeFile(scratch / "kept.txt");
    EXPECT_EQ(ShellDelete({scratch / "tree", scratch / "loose.txt"}), 0);
    EXPECT_FALSE(Exists(scratch / "tree"));
    EXPECT_FALSE(Exists(scratch / "loose.txt"));
    EXPECT_TRUE(Exists(scratch / "kept.txt"));
}

TEST(ShellDelete, StopsAtWhatCannotGo) {
    ScratchFolder scratch;
    MakeTree(scratch);
    Handle held = Open(scratch / "tree/plain.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(ShellDelete({scratch / "tree"}), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(Exists(scratch / "tree/plain.txt"));
    held.Reset();
    EXPECT_EQ(ShellDelete({scratch / "tree"}), 0);
    EXPECT_FALSE(Exists(scratch / "tree"));
}

TEST(ShellDelete, RefusesWhatItCannotDo) {
    ScratchFolder scratch;
    MakeFile(scratch / "kept.txt");
    // The shell's own code for a path whose folder is missing (DE_INVALIDFILES).
    constexpr int kInvalidFiles = 0x7C;
    EXPECT_EQ(ShellDelete({scratch / "missing"}), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ShellDelete({scratch.path() + "\\missing\\file"}), kInvalidFiles);
    EXPECT_EQ(ShellDelete({""}), static_cast<int>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ShellDelete({scratch / "kept.txt"}, 9), static_cast<int>(ERROR_INVALID_PARAMETER));
    SHFILEOPSTRUCTA noList{};
    noList.wFunc = FO_DELETE;
    noList.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    EXPECT_EQ(SHFileOperationA(&noList), static_cast<int>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(Exists(scratch / "kept.txt"));
}

// ---------------------------------------------------------------------------------------------
// The runtime's text-mode output stream

TEST(TextOutput, StoresEachLineFeedAsCrLf) {
    ScratchFolder scratch;
    const std::string name = scratch / "text.txt";
    MakeFile(name, "an older and longer content");
    std::FILE* stream = OpenTextOutput(name.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(std::fputs("[one]\n\nCR LF already\r\nlast", stream), 0);
    EXPECT_EQ(std::fputc('\n', stream), '\n');
    EXPECT_EQ(std::fclose(stream), 0);
    // Every line feed is translated, even one that follows a CR.
    EXPECT_EQ(FileText(name), "[one]\r\n\r\nCR LF already\r\r\nlast\r\n");
}

TEST(TextOutput, OpensOnlyWhatCanBeWritten) {
    ScratchFolder scratch;
    ASSERT_TRUE(CreateDirectoryA((scratch / "folder").c_str(), nullptr));
    MakeFile(scratch / "locked.txt", "locked");
    ASSERT_TRUE(SetFileAttributesA((scratch / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const std::string& name :
         {scratch / "folder", scratch.path() + "\\missing\\new.txt", scratch / "locked.txt"}) {
        if (name == scratch / "locked.txt" && WineRunsAsRoot())
            continue; // root writes past the Unix write bits that Wine keeps read-only as
        std::FILE* stream = OpenTextOutput(name.c_str());
        EXPECT_EQ(stream, nullptr) << name;
        if (stream != nullptr)
            std::fclose(stream);
    }
    EXPECT_EQ(FileText(scratch / "locked.txt"), "locked");
}

} // namespace
} // namespace test

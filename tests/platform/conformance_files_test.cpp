// Files and handles as the platform documents them. The same source runs against the Linux
// layer and, from the win64 build, against real Win32 under wine64.
#include "platform_test_support.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {
namespace {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
// What GetLastError gives when a call has not set it.
constexpr DWORD kUntouched = 0x12345;

std::uint64_t Ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

FILETIME TimeOf(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The file pointer as one 64-bit value.
std::int64_t Position(HANDLE file) {
    LONG high = 0;
    const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    return static_cast<std::int64_t>((std::uint64_t{static_cast<DWORD>(high)} << 32) | low);
}

void MoveTo(HANDLE file, std::int64_t position) {
    LONG high = static_cast<LONG>(position >> 32);
    SetFilePointer(file, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
}

// ---------------------------------------------------------------------------------------------
// CreateFileA

struct DispositionRow {
    const char* what;
    DWORD disposition;
    bool existsBefore;
    bool opens;
    std::optional<DWORD> error;           // checked where the documentation names it
    std::optional<std::string> textAfter; // nullopt: no file afterwards
};

TEST(CreateFile, DispositionsOnNewAndExistingFiles) {
    const DispositionRow rows[] = {
        {"CREATE_NEW, new", CREATE_NEW, false, true, std::nullopt, ""},
        {"CREATE_NEW, existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {"CREATE_ALWAYS, new", CREATE_ALWAYS, false, true, NO_ERROR, ""},
        {"CREATE_ALWAYS, existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"OPEN_EXISTING, new", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, std::nullopt},
        {"OPEN_EXISTING, existing", OPEN_EXISTING, true, true, std::nullopt, "old"},
        {"OPEN_ALWAYS, new", OPEN_ALWAYS, false, true, NO_ERROR, ""},
        {"OPEN_ALWAYS, existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"TRUNCATE_EXISTING, new", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
         std::nullopt},
        {"TRUNCATE_EXISTING, existing", TRUNCATE_EXISTING, true, true, std::nullopt, ""},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const DispositionRow& row = rows[i];
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        if (row.existsBefore)
            MakeFile(name, "old");
        SetLastError(kUntouched);
        Handle file = Open(name, kReadWrite, 0, row.disposition);
        const DWORD error = GetLastError();
        EXPECT_EQ(file.valid(), row.opens) << "row " << i << " (" << row.what << ")";
        if (row.error) {
            EXPECT_EQ(error, *row.error) << "row " << i << " (" << row.what << ")";
        }
        file.Reset();
        if (row.textAfter) {
            EXPECT_EQ(FileText(name), *row.textAfter) << "row " << i << " (" << row.what << ")";
        } else {
            EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES)
                << "row " << i << " (" << row.what << ")";
        }
    }
}

TEST(CreateFile, EveryDispositionNeedsTheFolderOnTheWay) {
    ScratchFolder scratch;
    MakeFile(scratch / "plain");
    const std::string names[] = {scratch / "missing\\file.txt", scratch / "plain\\file.txt"};
    for (const std::string& name : names) {
        for (const DWORD disposition :
             {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
            Handle file = Open(name, kReadWrite, 0, disposition);
            EXPECT_FALSE(file.valid()) << name << " disposition " << disposition;
            EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND)
                << name << " disposition " << disposition;
        }
    }
}

TEST(CreateFile, RefusesDispositionsOutsideTheFive) {
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt");
    for (const DWORD disposition : {0u, 6u, 0xFFu}) {
        Handle file = Open(scratch / "file.txt", GENERIC_READ, 0, disposition);
        EXPECT_FALSE(file.valid()) << "disposition " << disposition;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "disposition " << disposition;
    }
}

struct UnopenableRow {
    const char* name; // inside the scratch folder; "" is the empty name itself
    DWORD access;
    DWORD disposition;
    DWORD error;
};

TEST(CreateFile, NamesThatCannotBeOpened) {
    const UnopenableRow rows[] = {
        {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"folder", 0, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"folder", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"folder", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {"folder\\", 0, CREATE_NEW, ERROR_FILE_EXISTS},
        {"missing\\", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"folder\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"file.txt\\", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
        {"new.txt\\", GENERIC_WRITE, CREATE_NEW, ERROR_INVALID_NAME},
    };
    ScratchFolder scratch;
    ASSERT_TRUE(CreateDirectoryA((scratch / "folder").c_str(), nullptr));
    MakeFile(scratch / "file.txt");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const UnopenableRow& row = rows[i];
        const std::string name = *row.name ? scratch.path() + "\\" + row.name : "";
        Handle file = Open(name, row.access, 0, row.disposition);
        EXPECT_FALSE(file.valid()) << "row " << i << " (" << row.name << ")";
        EXPECT_EQ(GetLastError(), row.error) << "row " << i << " (" << row.name << ")";
    }
    EXPECT_EQ(GetFileAttributesA((scratch / "new.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CreateFile, TruncateExistingNeedsWriteAccess) {
    SKIP_UNDER_WINE("it truncates through a handle without GENERIC_WRITE");
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt", "kept");
    for (const DWORD access : {DWORD{0}, GENERIC_READ}) {
        Handle file = Open(scratch / "file.txt", access, 0, TRUNCATE_EXISTING);
        EXPECT_FALSE(file.valid()) << "access " << access;
    }
    EXPECT_EQ(FileText(scratch / "file.txt"), "kept");
}

TEST(CreateFile, SlashesBackslashesAndDotsNameTheSameFile) {
    ScratchFolder scratch;
    const std::string base = PlatformName(scratch.path());
    ASSERT_TRUE(CreateDirectoryA((base + "/sub").c_str(), nullptr));
    {
        Handle file = Open(base + "\\sub\\file.txt", GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(WriteText(file.get(), "same"));
    }
    const std::string spellings[] = {
        base + "/sub/file.txt",
        base + "\\sub/file.txt",
        base + "\\.\\sub\\.\\file.txt",
        base + "\\sub\\..\\sub\\file.txt",
        base + "\\missing\\..\\sub\\file.txt",
    };
    for (const std::string& name : spellings) {
        Handle file = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << name << " error " << GetLastError();
        EXPECT_EQ(ReadToEnd(file.get()), "same") << name;
    }
}

TEST(CreateFile, NulIsTheNullDevice) {
    for (const char* name : {"NUL", "nul"}) {
        Handle device = Open(name, kReadWrite, 0, OPEN_EXISTING);
        ASSERT_TRUE(device.valid()) << name;
        EXPECT_EQ(GetFileType(device.get()), FILE_TYPE_CHAR) << name;
        DWORD count = 77;
        EXPECT_TRUE(WriteFile(device.get(), "abc", 3, &count, nullptr)) << name;
        EXPECT_EQ(count, 3u) << name;
        char buffer[4];
        EXPECT_TRUE(ReadFile(device.get(), buffer, sizeof buffer, &count, nullptr)) << name;
        EXPECT_EQ(count, 0u) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Share modes

struct Mode {
    DWORD access;
    DWORD share;
};

std::string Describe(const Mode& mode) {
    std::string text;
    text += (mode.access & GENERIC_READ) ? "R" : "-";
    text += (mode.access & GENERIC_WRITE) ? "W" : "-";
    text += " share ";
    text += (mode.share & FILE_SHARE_READ) ? "r" : "-";
    text += (mode.share & FILE_SHARE_WRITE) ? "w" : "-";
    return text;
}

struct ShareRow {
    Mode first;
    std::vector<Mode> validSeconds;
};

// The table of valid pairs from the platform's "Creating and Opening Files"; every other
// second open must fail with ERROR_SHARING_VIOLATION.
TEST(ShareModes, SecondOpensFollowTheDocumentedTable) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = kReadWrite;
    constexpr DWORD r = FILE_SHARE_READ, w = FILE_SHARE_WRITE, rw = kShareReadWrite;
    const ShareRow rows[] = {
        {{R, r}, {{R, r}, {R, rw}}},
        {{R, w}, {{W, r}, {W, rw}}},
        {{R, rw}, {{R, r}, {R, rw}, {W, r}, {W, rw}, {RW, r}, {RW, rw}}},
        {{W, r}, {{R, w}, {R, rw}}},
        {{W, w}, {{W, w}, {W, rw}}},
        {{W, rw}, {{R, w}, {R, rw}, {W, w}, {W, rw}, {RW, w}, {RW, rw}}},
        {{RW, r}, {{R, rw}}},
        {{RW, w}, {{W, rw}}},
        {{RW, rw}, {{R, rw}, {W, rw}, {RW, rw}}},
        {{R, 0}, {}},
        {{RW, 0}, {}},
    };
    ScratchFolder scratch;
    const std::string name = scratch / "shared.txt";
    MakeFile(name);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ShareRow& row = rows[i];
        Handle first = Open(name, row.first.access, row.first.share, OPEN_EXISTING);
        ASSERT_TRUE(first.valid()) << "row " << i << " first " << Describe(row.first);
        for (const DWORD access : {R, W, RW}) {
            for (const DWORD share : {DWORD{0}, r, w, rw}) {
                const Mode second{access, share};
                bool valid = false;
                for (const Mode& listed : row.validSeconds)
                    valid = valid || (listed.access == access && listed.share == share);
                Handle other = Open(name, access, share, OPEN_EXISTING);
                EXPECT_EQ(other.valid(), valid) << "row " << i << " first " << Describe(row.first)
                                                << " second " << Describe(second);
                if (!valid) {
                    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION)
                        << "row " << i << " second " << Describe(second);
                }
            }
        }
    }
}

TEST(ShareModes, OpensWithoutAccessNeitherConflictNorBlock) {
    ScratchFolder scratch;
    const std::string name = scratch / "shared.txt";
    MakeFile(name);
    {
        Handle exclusive = Open(name, kReadWrite, 0, OPEN_EXISTING);
        ASSERT_TRUE(exclusive.valid());
        Handle query = Open(name, 0, 0, OPEN_EXISTING);
        EXPECT_TRUE(query.valid());
    }
    Handle query = Open(name, 0, 0, OPEN_EXISTING);
    ASSERT_TRUE(query.valid());
    Handle exclusive = Open(name, kReadWrite, 0, OPEN_EXISTING);
    EXPECT_TRUE(exclusive.valid());
}

TEST(ShareModes, ConflictingOverwriteLeavesTheFileAlone) {
    ScratchFolder scratch;
    const std::string name = scratch / "shared.txt";
    MakeFile(name, "kept");
    Handle reader = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(reader.valid());
    for (const DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        Handle writer = Open(name, kReadWrite, kShareReadWrite, disposition);
        EXPECT_FALSE(writer.valid()) << "disposition " << disposition;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "disposition " << disposition;
    }
    EXPECT_EQ(ReadToEnd(reader.get()), "kept");
}

TEST(ShareModes, DeleteNeedsEveryOpenToShareDelete) {
    ScratchFolder scratch;
    const std::string name = scratch / "shared.txt";
    MakeFile(name, "still here");
    {
        Handle reader = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reader.valid());
        EXPECT_FALSE(DeleteFileA(name.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    Handle reader = Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_TRUE(reader.valid());
    EXPECT_TRUE(DeleteFileA(name.c_str())) << GetLastError();
    EXPECT_EQ(ReadToEnd(reader.get()), "still here");
}

TEST(ShareModes, AnOpenLastsUntilItsLastDuplicateCloses) {
    ScratchFolder scratch;
    const std::string name = scratch / "shared.txt";
    MakeFile(name);
    Handle original = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(original.valid());
    Handle duplicate;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original.get(), GetCurrentProcess(),
                                duplicate.Out(), 0, FALSE, DUPLICATE_SAME_ACCESS));
    original.Reset();
    EXPECT_FALSE(Open(name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING).valid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    duplicate.Reset();
    EXPECT_TRUE(Open(name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING).valid());
}

// ---------------------------------------------------------------------------------------------
// Attributes given to CreateFileA

struct NewAttributesRow {
    DWORD disposition;
    DWORD asked;
    DWORD expected;
};

TEST(CreateFile, NewFilesGetTheAttributesAskedForAndArchive) {
    const NewAttributesRow rows[] = {
        {CREATE_NEW, 0, kArchive},
        {CREATE_NEW, FILE_ATTRIBUTE_NORMAL, kArchive},
        {CREATE_NEW, kArchive, kArchive},
        {CREATE_NEW, kHidden, kHidden | kArchive},
        {CREATE_NEW, kSystem, kSystem | kArchive},
        {CREATE_NEW, kReadOnly, kReadOnly | kArchive},
        {CREATE_NEW, FILE_ATTRIBUTE_NORMAL | kHidden, kHidden | kArchive},
        {CREATE_NEW, FILE_ATTRIBUTE_DIRECTORY, kArchive},
        {OPEN_ALWAYS, kHidden, kHidden | kArchive},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const NewAttributesRow& row = rows[i];
        ScratchFolder scratch;
        const std::string name = scratch / "new.txt";
        Handle file = Open(name, GENERIC_WRITE, 0, row.disposition, row.asked);
        ASSERT_TRUE(file.valid()) << "row " << i;
        // A file made read-only is still writable through the handle that made it.
        EXPECT_TRUE(WriteText(file.get(), "written")) << "row " << i;
        file.Reset();
        EXPECT_EQ(GetFileAttributesA(name.c_str()), row.expected) << "row " << i;
        EXPECT_EQ(FileText(name), "written") << "row " << i;
    }
}

// Read-only, hidden and system together, whether a file is made with them or given them later.
TEST(CreateFile, ReadOnlyFilesKeepHiddenAndSystem) {
    SKIP_UNDER_WINE_AS_AN_ORDINARY_USER("it keeps hidden and system in an extended attribute of "
                                        "the Unix file, which the missing write bit forbids");
    const DWORD all = kReadOnly | kHidden | kSystem | kArchive;
    ScratchFolder scratch;
    const std::string made = scratch / "made.txt";
    Handle file = Open(made, GENERIC_WRITE, 0, CREATE_ALWAYS, kReadOnly | kHidden | kSystem);
    ASSERT_TRUE(file.valid());
    EXPECT_TRUE(WriteText(file.get(), "written"));
    file.Reset();
    EXPECT_EQ(GetFileAttributesA(made.c_str()), all);
    EXPECT_EQ(FileText(made), "written");

    const std::string given = scratch / "given.txt";
    MakeFile(given);
    ASSERT_TRUE(SetFileAttributesA(given.c_str(), all));
    EXPECT_EQ(GetFileAttributesA(given.c_str()), all);
}

TEST(CreateFile, OpeningAnExistingFileIgnoresTheAttributesGiven) {
    for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        MakeFile(name);
        Handle file = Open(name, GENERIC_WRITE, 0, disposition, kHidden | kSystem);
        ASSERT_TRUE(file.valid()) << "disposition " << disposition;
        file.Reset();
        EXPECT_EQ(GetFileAttributesA(name.c_str()), kArchive) << "disposition " << disposition;
    }
}

TEST(CreateFile, ReadOnlyFilesCanBeReadButNotDeleted) {
    ScratchFolder scratch;
    const std::string name = scratch / "locked.txt";
    {
        Handle file = Open(name, GENERIC_WRITE, 0, CREATE_NEW, kReadOnly);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(WriteText(file.get(), "locked"));
    }
    Handle reader = Open(name, GENERIC_READ, kShareReadWrite | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(ReadToEnd(reader.get()), "locked");
    reader.Reset();
    EXPECT_FALSE(DeleteFileA(name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(name.c_str())) << GetLastError();
}

struct ReadOnlyRow {
    DWORD access;
    DWORD disposition;
};

TEST(CreateFile, ReadOnlyFilesRefuseWritersAndOverwrites) {
    SKIP_UNDER_WINE_AS_ROOT();
    const ReadOnlyRow rows[] = {
        {GENERIC_WRITE, OPEN_EXISTING},     {kReadWrite, OPEN_ALWAYS},
        {GENERIC_WRITE, CREATE_ALWAYS},     {GENERIC_READ, CREATE_ALWAYS},
        {GENERIC_WRITE, TRUNCATE_EXISTING},
    };
    ScratchFolder scratch;
    const std::string name = scratch / "locked.txt";
    MakeFile(name, "locked");
    ASSERT_TRUE(SetFileAttributesA(name.c_str(), kReadOnly));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        Handle file = Open(name, rows[i].access, 0, rows[i].disposition);
        EXPECT_FALSE(file.valid()) << "row " << i;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "row " << i;
    }
    EXPECT_EQ(FileText(name), "locked");
}

struct OverwriteRow {
    DWORD existing; // set with SetFileAttributesA; 0 for a plain file
    DWORD asked;
    bool opens;
    DWORD after;
};

// "If CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL are specified, CreateFile fails ... if the file
// exists and has the FILE_ATTRIBUTE_HIDDEN or FILE_ATTRIBUTE_SYSTEM attribute"; an overwrite
// that succeeds combines the attributes asked for with archive and the file's own.
TEST(CreateFile, OverwritingHiddenOrSystemFilesNeedsThoseAttributes) {
    SKIP_UNDER_WINE("it overwrites hidden and system files whatever is asked, and keeps the "
                    "old attributes");
    const OverwriteRow rows[] = {
        {kHidden, FILE_ATTRIBUTE_NORMAL, false, kHidden},
        {kHidden, 0, false, kHidden},
        {kSystem, kHidden, false, kSystem},
        {kHidden | kSystem, kHidden, false, kHidden | kSystem},
        {kHidden, kHidden, true, kHidden | kArchive},
        {kSystem, kSystem | kArchive, true, kSystem | kArchive},
        {kHidden | kSystem, kHidden | kSystem, true, kHidden | kSystem | kArchive},
        {kHidden, kHidden | kSystem, true, kHidden | kSystem | kArchive},
        {kArchive, kHidden, true, kHidden | kArchive},
        {0, FILE_ATTRIBUTE_NORMAL, true, kArchive},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const OverwriteRow& row = rows[i];
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        MakeFile(name, "old");
        ASSERT_TRUE(SetFileAttributesA(name.c_str(), row.existing)) << "row " << i;
        Handle file = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS, row.asked);
        EXPECT_EQ(file.valid(), row.opens) << "row " << i;
        if (!row.opens) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "row " << i;
        }
        file.Reset();
        EXPECT_EQ(GetFileAttributesA(name.c_str()), row.after) << "row " << i;
        EXPECT_EQ(FileText(name), row.opens ? "" : "old") << "row " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// ReadFile and WriteFile

TEST(ReadWrite, EveryByteComesBackAndTheEndReadsAsZero) {
    ScratchFolder scratch;
    std::string data(1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    Handle file = Open(scratch / "big.bin", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    DWORD count = 0;
    ASSERT_TRUE(
        WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &count, nullptr));
    EXPECT_EQ(count, data.size());
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
    std::string back(data.size() + 100, '\0');
    ASSERT_TRUE(
        ReadFile(file.get(), back.data(), static_cast<DWORD>(back.size()), &count, nullptr));
    ASSERT_EQ(count, data.size());
    back.resize(count);
    EXPECT_TRUE(back == data);
    // At the end, and past it, a read succeeds with nothing.
    count = 77;
    EXPECT_TRUE(ReadFile(file.get(), back.data(), 10, &count, nullptr));
    EXPECT_EQ(count, 0u);
    MoveTo(file.get(), 5 * 1024 * 1024);
    count = 77;
    EXPECT_TRUE(ReadFile(file.get(), back.data(), 10, &count, nullptr));
    EXPECT_EQ(count, 0u);
}

TEST(ReadWrite, WritesLandAtTheFilePointer) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(WriteText(file.get(), "hello world"));
    ASSERT_EQ(SetFilePointer(file.get(), 6, nullptr, FILE_BEGIN), 6u);
    ASSERT_TRUE(WriteText(file.get(), "WORLD!"));
    EXPECT_EQ(Position(file.get()), 12);
    ASSERT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(ReadToEnd(file.get()), "hello WORLD!");
}

struct AccessRow {
    DWORD access;
    bool reads;
    bool writes;
};

TEST(ReadWrite, HandlesDoOnlyWhatTheirAccessAllows) {
    const AccessRow rows[] = {
        {GENERIC_READ, true, false},
        {GENERIC_WRITE, false, true},
        {kReadWrite, true, true},
        {0, false, false},
    };
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    MakeFile(name, "abc");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const AccessRow& row = rows[i];
        Handle file = Open(name, row.access, 0, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << "row " << i;
        char buffer[4];
        DWORD count = 77;
        EXPECT_EQ(ReadFile(file.get(), buffer, 1, &count, nullptr) != FALSE, row.reads)
            << "row " << i;
        if (!row.reads) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "row " << i;
            EXPECT_EQ(count, 0u) << "row " << i;
        }
        count = 77;
        EXPECT_EQ(WriteFile(file.get(), "x", 1, &count, nullptr) != FALSE, row.writes)
            << "row " << i;
        if (!row.writes) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "row " << i;
            EXPECT_EQ(count, 0u) << "row " << i;
        }
        // Every handle has a file pointer and a type, whatever its access.
        EXPECT_EQ(SetFilePointer(file.get(), 2, nullptr, FILE_BEGIN), 2u) << "row " << i;
        EXPECT_EQ(GetFileType(file.get()), FILE_TYPE_DISK) << "row " << i;
    }
}

TEST(ReadWrite, NullBuffersAreRefusedUnlessNothingMoves) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(WriteText(file.get(), "kept"));
    DWORD count = 77;
    EXPECT_FALSE(WriteFile(file.get(), nullptr, 5, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(WriteFile(file.get(), nullptr, 0, &count, nullptr));
    ASSERT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
    count = 77;
    EXPECT_FALSE(ReadFile(file.get(), nullptr, 5, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ReadFile(file.get(), nullptr, 0, &count, nullptr));
    EXPECT_EQ(ReadToEnd(file.get()), "kept");
}

// ---------------------------------------------------------------------------------------------
// SetFilePointer

constexpr std::int64_t k4G = std::int64_t{1} << 32;

struct SeekRow {
    const char* what;
    std::int64_t from;
    LONG distance;
    std::optional<LONG> high; // nullopt: a null high pointer
    DWORD method;
    DWORD returned;
    std::optional<DWORD> error; // checked after the call: failures, and 0xFFFFFFFF successes
    std::int64_t after;
};

TEST(SetFilePointer, MovesAndRefusesAsDocumented) {
    const SeekRow rows[] = {
        {"begin", 0, 5, std::nullopt, FILE_BEGIN, 5, std::nullopt, 5},
        {"current forward", 5, 3, std::nullopt, FILE_CURRENT, 8, std::nullopt, 8},
        {"current back", 8, -2, std::nullopt, FILE_CURRENT, 6, std::nullopt, 6},
        {"end back", 0, -1, std::nullopt, FILE_END, 10, std::nullopt, 10},
        {"past the end", 0, 5, std::nullopt, FILE_END, 16, std::nullopt, 16},
        {"before the start", 6, -1, std::nullopt, FILE_BEGIN, INVALID_SET_FILE_POINTER,
         ERROR_NEGATIVE_SEEK, 6},
        {"before the start from the end", 6, -12, std::nullopt, FILE_END, INVALID_SET_FILE_POINTER,
         ERROR_NEGATIVE_SEEK, 6},
        {"before the start from here", 6, -7, std::nullopt, FILE_CURRENT, INVALID_SET_FILE_POINTER,
         ERROR_NEGATIVE_SEEK, 6},
        {"unknown method", 6, 5, std::nullopt, 3, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER,
         6},
        {"64-bit: 4 GiB", 0, 0, 1, FILE_BEGIN, 0, std::nullopt, k4G},
        {"64-bit: 0xFFFFFFFF is a position", 0, -1, 0, FILE_BEGIN, 0xFFFFFFFF, NO_ERROR,
         0xFFFFFFFF},
        {"64-bit: -1 is before the start", 7, -1, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER,
         ERROR_NEGATIVE_SEEK, 7},
        {"64-bit: back across 4 GiB", k4G + 5, -10, -1, FILE_CURRENT, 0xFFFFFFFB, std::nullopt,
         k4G - 5},
        {"32-bit: up to 0xFFFFFFFF", 0xFFFFFFFE, 1, std::nullopt, FILE_CURRENT, 0xFFFFFFFF,
         NO_ERROR, 0xFFFFFFFF},
    };
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    ASSERT_TRUE(WriteText(file.get(), "hello world"));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const SeekRow& row = rows[i];
        MoveTo(file.get(), row.from);
        LONG high = row.high.value_or(0);
        SetLastError(kUntouched);
        const DWORD returned =
            SetFilePointer(file.get(), row.distance, row.high ? &high : nullptr, row.method);
        const DWORD error = GetLastError();
        EXPECT_EQ(returned, row.returned) << "row " << i << " (" << row.what << ")";
        if (row.error) {
            EXPECT_EQ(error, *row.error) << "row " << i << " (" << row.what << ")";
        }
        if (row.high && returned != INVALID_SET_FILE_POINTER) {
            EXPECT_EQ(high, static_cast<LONG>(row.after >> 32))
                << "row " << i << " (" << row.what << ")";
        }
        EXPECT_EQ(Position(file.get()), row.after) << "row " << i << " (" << row.what << ")";
    }
}

TEST(SetFilePointer, WithoutAHighHalfThePositionMustFit32Bits) {
    SKIP_UNDER_WINE("it moves past 4 GiB and returns the low half");
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    for (const std::int64_t from : {std::int64_t{0xFFFFFFFF}, k4G}) {
        MoveTo(file.get(), from);
        SetLastError(kUntouched);
        EXPECT_EQ(SetFilePointer(file.get(), from == k4G ? 0 : 1, nullptr, FILE_CURRENT),
                  INVALID_SET_FILE_POINTER)
            << "from " << from;
        EXPECT_NE(GetLastError(), NO_ERROR) << "from " << from;
        EXPECT_NE(GetLastError(), kUntouched) << "from " << from;
        EXPECT_EQ(Position(file.get()), from) << "from " << from;
    }
}

// ---------------------------------------------------------------------------------------------
// GetFileType, CloseHandle and handles that are not open

TEST(GetFileType, TellsFilesDevicesAndPipesApart) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", GENERIC_WRITE, 0, CREATE_NEW);
    Handle device = Open("NUL", GENERIC_READ, 0, OPEN_EXISTING);
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    const struct {
        const char* what;
        HANDLE handle;
        DWORD type;
    } rows[] = {
        {"file", file.get(), FILE_TYPE_DISK},
        {"NUL", device.get(), FILE_TYPE_CHAR},
        {"pipe read end", readEnd.get(), FILE_TYPE_PIPE},
        {"pipe write end", writeEnd.get(), FILE_TYPE_PIPE},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GetFileType(row.handle), row.type) << row.what;
    }
}

// Every call on a handle refuses one that is not open, a closed one included: handles do not
// come back to life.
TEST(Handles, CallsRefuseHandlesThatAreNotOpen) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    const HANDLE closed = file.Release();
    ASSERT_TRUE(CloseHandle(closed));
    char buffer[4];
    DWORD count = 0;
    FILETIME time{};
    HANDLE duplicate = nullptr;
    const struct {
        const char* what;
        bool (*call)(HANDLE, char*, DWORD*, FILETIME*, HANDLE*);
    } calls[] = {
        {"CloseHandle",
         [](HANDLE h, char*, DWORD*, FILETIME*, HANDLE*) { return CloseHandle(h) != FALSE; }},
        {"ReadFile", [](HANDLE h, char* b, DWORD* n, FILETIME*,
                        HANDLE*) { return ReadFile(h, b, 1, n, nullptr) != FALSE; }},
        {"WriteFile", [](HANDLE h, char*, DWORD* n, FILETIME*,
                         HANDLE*) { return WriteFile(h, "x", 1, n, nullptr) != FALSE; }},
        {"SetFilePointer",
         [](HANDLE h, char*, DWORD*, FILETIME*, HANDLE*) {
             return SetFilePointer(h, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
         }},
        {"GetFileType", [](HANDLE h, char*, DWORD*, FILETIME*,
                           HANDLE*) { return GetFileType(h) != FILE_TYPE_UNKNOWN; }},
        {"GetFileTime", [](HANDLE h, char*, DWORD*, FILETIME* t,
                           HANDLE*) { return GetFileTime(h, t, t, t) != FALSE; }},
        {"SetFileTime",
         [](HANDLE h, char*, DWORD*, FILETIME* t, HANDLE*) {
             *t = FILETIME{0, 0x01D00000};
             return SetFileTime(h, nullptr, nullptr, t) != FALSE;
         }},
        {"DuplicateHandle",
         [](HANDLE h, char*, DWORD*, FILETIME*, HANDLE* d) {
             return DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), d, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS) != FALSE;
         }},
    };
    for (const HANDLE bad : {closed, static_cast<HANDLE>(nullptr)}) {
        for (const auto& call : calls) {
            SetLastError(kUntouched);
            EXPECT_FALSE(call.call(bad, buffer, &count, &time, &duplicate))
                << call.what << (bad ? " on a closed handle" : " on NULL");
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE)
                << call.what << (bad ? " on a closed handle" : " on NULL");
        }
    }
}

TEST(Handles, ClosingTheProcessPseudoHandleDoesNothing) {
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
}

TEST(Handles, StandardHandlesAreTheSameOnEveryCall) {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE first = GetStdHandle(which);
        EXPECT_NE(first, INVALID_HANDLE_VALUE) << which;
        EXPECT_EQ(GetStdHandle(which), first) << which;
    }
    SetLastError(kUntouched);
    EXPECT_EQ(GetStdHandle(5), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// DuplicateHandle

TEST(DuplicateHandle, TheDuplicateSharesTheFilePointer) {
    ScratchFolder scratch;
    Handle original = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(original.valid());
    ASSERT_TRUE(WriteText(original.get(), "hello world"));
    Handle duplicate;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original.get(), GetCurrentProcess(),
                                duplicate.Out(), 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_NE(duplicate.get(), original.get());
    EXPECT_EQ(Position(duplicate.get()), 11);
    ASSERT_EQ(SetFilePointer(duplicate.get(), 6, nullptr, FILE_BEGIN), 6u);
    EXPECT_EQ(Position(original.get()), 6);
    ASSERT_TRUE(WriteText(duplicate.get(), "there"));
    ASSERT_EQ(SetFilePointer(original.get(), 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_EQ(ReadToEnd(original.get()), "hello there");
}

struct DuplicateAccessRow {
    DWORD sourceAccess;
    DWORD options;
    DWORD desired;
    bool reads;
    bool writes;
};

TEST(DuplicateHandle, SameAccessOrANarrowerOne) {
    const DuplicateAccessRow rows[] = {
        {GENERIC_READ, DUPLICATE_SAME_ACCESS, 0, true, false},
        {kReadWrite, DUPLICATE_SAME_ACCESS, 0, true, true},
        {kReadWrite, 0, GENERIC_READ, true, false},
        {kReadWrite, 0, GENERIC_WRITE, false, true},
    };
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    MakeFile(name, "abc");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const DuplicateAccessRow& row = rows[i];
        Handle source = Open(name, row.sourceAccess, 0, OPEN_EXISTING);
        ASSERT_TRUE(source.valid()) << "row " << i;
        Handle duplicate;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), source.get(), GetCurrentProcess(),
                                    duplicate.Out(), row.desired, FALSE, row.options))
            << "row " << i;
        char c;
        DWORD count = 0;
        EXPECT_EQ(ReadFile(duplicate.get(), &c, 1, &count, nullptr) != FALSE, row.reads)
            << "row " << i;
        EXPECT_EQ(WriteFile(duplicate.get(), "x", 1, &count, nullptr) != FALSE, row.writes)
            << "row " << i;
        if (!row.writes) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "row " << i;
        }
    }
}

TEST(DuplicateHandle, CloseSourceLeavesOnlyTheDuplicate) {
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    MakeFile(name, "abc");
    Handle source = Open(name, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(source.valid());
    Handle duplicate;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), source.Release(), GetCurrentProcess(),
                                duplicate.Out(), 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_EQ(ReadToEnd(duplicate.get()), "abc");
    duplicate.Reset();
    // Had the source stayed open, this exclusive open would meet a sharing violation.
    EXPECT_TRUE(Open(name, kReadWrite, 0, OPEN_EXISTING).valid()) << GetLastError();
}

// "Closes the source handle. This occurs regardless of any error status returned." Only a
// source process that is not known leaves it open: there is nowhere to close it. (Whether the
// source is open shows in its exclusive share mode: handle values come back on the platform.)
TEST(DuplicateHandle, CloseSourceClosesItWhateverElseHappens) {
    const HANDLE self = GetCurrentProcess();
    const struct {
        const char* what;
        HANDLE sourceProcess;
        HANDLE targetProcess;
        bool closesSource;
    } rows[] = {
        {"an unknown target process", self, nullptr, true},
        {"an unknown source process", nullptr, self, false},
    };
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    MakeFile(name);
    for (const auto& row : rows) {
        Handle source = Open(name, GENERIC_READ, 0, OPEN_EXISTING);
        ASSERT_TRUE(source.valid()) << row.what;
        HANDLE duplicate = nullptr;
        EXPECT_FALSE(DuplicateHandle(row.sourceProcess, source.get(), row.targetProcess, &duplicate,
                                     0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE))
            << row.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << row.what;
        EXPECT_EQ(Open(name, GENERIC_READ, 0, OPEN_EXISTING).valid(), row.closesSource) << row.what;
        if (row.closesSource)
            source.Release();
    }
}

// A pseudo handle's duplicate is a real handle to the same object: here the process, which can
// be named by it wherever a process handle goes, and which no call on files takes.
TEST(DuplicateHandle, ThePseudoHandleGivesARealOne) {
    const HANDLE self = GetCurrentProcess();
    Handle process;
    ASSERT_TRUE(DuplicateHandle(self, self, self, process.Out(), 0, FALSE, DUPLICATE_SAME_ACCESS))
        << GetLastError();
    EXPECT_NE(process.get(), self);
    EXPECT_NE(process.get(), nullptr);
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    Handle duplicate;
    EXPECT_TRUE(DuplicateHandle(process.get(), file.get(), process.get(), duplicate.Out(), 0, FALSE,
                                DUPLICATE_SAME_ACCESS))
        << GetLastError();
    EXPECT_TRUE(WriteText(duplicate.get(), "through the duplicate"));
    char buffer[4];
    DWORD count = 0;
    SetLastError(kUntouched);
    EXPECT_EQ(GetFileType(process.get()), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(process.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(process.get(), "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE closed = process.Release();
    EXPECT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(DuplicateHandle, OnlyTheCurrentProcessIsKnown) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", GENERIC_READ, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    HANDLE duplicate = nullptr;
    const HANDLE self = GetCurrentProcess();
    const HANDLE none = nullptr;
    EXPECT_FALSE(
        DuplicateHandle(none, file.get(), self, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(
        DuplicateHandle(self, file.get(), none, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// Anonymous pipes

TEST(Pipes, ReadsReturnWhatIsThere) {
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    ASSERT_TRUE(WriteText(writeEnd.get(), "abc"));
    char buffer[10];
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(readEnd.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "abc");
    ASSERT_TRUE(WriteText(writeEnd.get(), "defghijk"));
    for (const char* expected : {"defg", "hijk"}) {
        ASSERT_TRUE(ReadFile(readEnd.get(), buffer, 4, &count, nullptr));
        EXPECT_EQ(std::string(buffer, count), expected);
    }
}

TEST(Pipes, ReaderSeesBrokenPipeOnceTheWriterIsGone) {
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    ASSERT_TRUE(WriteText(writeEnd.get(), "de"));
    writeEnd.Reset();
    char buffer[10];
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(readEnd.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "de");
    count = 77;
    EXPECT_FALSE(ReadFile(readEnd.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_EQ(count, 0u);
}

TEST(Pipes, WriterSeesNoDataOnceTheReaderIsGone) {
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    readEnd.Reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD count = 77;
        EXPECT_FALSE(WriteFile(writeEnd.get(), "abc", 3, &count, nullptr)) << attempt;
        EXPECT_EQ(GetLastError(), ERROR_NO_DATA) << attempt;
        EXPECT_EQ(count, 0u) << attempt;
    }
}

// A transfer of nothing still looks at the other end: a read of 0 bytes waits for data and
// fails once the writers are gone and nothing is left; a write of 0 bytes fails once the reader
// is gone. Neither takes or adds anything.
TEST(Pipes, ZeroByteTransfersSeeTheOtherEnd) {
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    char buffer[8];
    DWORD count = 77;
    EXPECT_TRUE(WriteFile(writeEnd.get(), buffer, 0, &count, nullptr));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        written = true;
        WriteText(writeEnd.get(), "ab");
    });
    count = 77;
    EXPECT_TRUE(ReadFile(readEnd.get(), buffer, 0, &count, nullptr));
    EXPECT_TRUE(written) << "a read of nothing waits for data";
    EXPECT_EQ(count, 0u);
    writer.join();
    writeEnd.Reset();
    EXPECT_TRUE(ReadFile(readEnd.get(), buffer, 0, &count, nullptr)) << "data is left";
    ASSERT_TRUE(ReadFile(readEnd.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "ab");
    EXPECT_FALSE(ReadFile(readEnd.get(), buffer, 0, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    readEnd.Reset();
    EXPECT_FALSE(WriteFile(writeEnd.get(), buffer, 0, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
}

TEST(Pipes, EachEndDoesOneThingAndHasNoPointerOrTimes) {
    Handle readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(readEnd.Out(), writeEnd.Out(), nullptr, 0));
    char c;
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(writeEnd.get(), &c, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteFile(readEnd.get(), "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    for (const HANDLE end : {readEnd.get(), writeEnd.get()}) {
        SetLastError(kUntouched);
        EXPECT_EQ(SetFilePointer(end, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_NE(GetLastError(), NO_ERROR);
        FILETIME time;
        EXPECT_FALSE(GetFileTime(end, &time, &time, &time));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    }
}

// ---------------------------------------------------------------------------------------------
// File times

constexpr std::uint64_t kAccessTicks = 0x01D1234512345677; // odd 100-ns units on purpose
constexpr std::uint64_t kWriteTicks = 0x01D2345623456789;
constexpr std::uint64_t kCreationTicks = 0x01C0000011111111;

TEST(FileTimes, LastAccessAndWriteComeBackExactly) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    const FILETIME access = TimeOf(kAccessTicks), write = TimeOf(kWriteTicks);
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, &access, &write)) << GetLastError();
    FILETIME gotAccess{}, gotWrite{};
    ASSERT_TRUE(GetFileTime(file.get(), nullptr, &gotAccess, &gotWrite));
    EXPECT_EQ(Ticks(gotAccess), kAccessTicks);
    EXPECT_EQ(Ticks(gotWrite), kWriteTicks);
    // A new handle sees them too: they are the file's, not the handle's.
    file.Reset();
    Handle again = Open(scratch / "file.txt", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(GetFileTime(again.get(), nullptr, nullptr, &gotWrite));
    EXPECT_EQ(Ticks(gotWrite), kWriteTicks);
}

enum class Given { Null, Zero, StopMark, Value };

struct TimeRow {
    Given access;
    Given write;
};

// A null pointer or a FILETIME of 0 leaves that time alone; so does the all-ones value, which
// asks the platform to stop updating the time through this handle.
TEST(FileTimes, NullZeroAndTheStopMarkLeaveATimeAlone) {
    const TimeRow rows[] = {
        {Given::Null, Given::Value},     {Given::Value, Given::Null},
        {Given::Zero, Given::Value},     {Given::Value, Given::Zero},
        {Given::Zero, Given::Zero},      {Given::StopMark, Given::Value},
        {Given::Value, Given::StopMark},
    };
    const auto pointer = [](Given given, const FILETIME& value) -> const FILETIME* {
        static const FILETIME zero{0, 0}, stop{0xFFFFFFFF, 0xFFFFFFFF};
        switch (given) {
        case Given::Null:
            return nullptr;
        case Given::Zero:
            return &zero;
        case Given::StopMark:
            return &stop;
        default:
            return &value;
        }
    };
    const FILETIME startAccess = TimeOf(0x01B0000000000000),
                   startWrite = TimeOf(0x01B1000000000000);
    const FILETIME newAccess = TimeOf(kAccessTicks), newWrite = TimeOf(kWriteTicks);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const TimeRow& row = rows[i];
        ScratchFolder scratch;
        Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid()) << "row " << i;
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, &startAccess, &startWrite)) << "row " << i;
        EXPECT_TRUE(SetFileTime(file.get(), nullptr, pointer(row.access, newAccess),
                                pointer(row.write, newWrite)))
            << "row " << i;
        FILETIME access{}, write{};
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, &access, &write)) << "row " << i;
        EXPECT_EQ(Ticks(access), row.access == Given::Value ? kAccessTicks : Ticks(startAccess))
            << "row " << i;
        EXPECT_EQ(Ticks(write), row.write == Given::Value ? kWriteTicks : Ticks(startWrite))
            << "row " << i;
    }
}

TEST(FileTimes, CreationTimeComesBack) {
    SKIP_UNDER_WINE("it keeps no creation time of its own on Linux file systems");
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", kReadWrite, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    const FILETIME creation = TimeOf(kCreationTicks), write = TimeOf(kWriteTicks);
    ASSERT_TRUE(SetFileTime(file.get(), &creation, nullptr, &write));
    FILETIME got{};
    ASSERT_TRUE(GetFileTime(file.get(), &got, nullptr, nullptr));
    EXPECT_EQ(Ticks(got), kCreationTicks);
    const FILETIME zero{0, 0};
    ASSERT_TRUE(SetFileTime(file.get(), &zero, nullptr, nullptr));
    ASSERT_TRUE(GetFileTime(file.get(), &got, nullptr, nullptr));
    EXPECT_EQ(Ticks(got), kCreationTicks);
}

TEST(FileTimes, SettingNeedsWriteAccess) {
    SKIP_UNDER_WINE("it sets times through a handle opened for reading only");
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    MakeFile(name);
    Handle file = Open(name, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(file.valid());
    FILETIME before{};
    ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &before));
    const FILETIME write = TimeOf(kWriteTicks);
    EXPECT_FALSE(SetFileTime(file.get(), nullptr, nullptr, &write));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    FILETIME after{};
    ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &after));
    EXPECT_EQ(Ticks(after), Ticks(before));
}

} // namespace
} // namespace test

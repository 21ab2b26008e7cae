// What only the Linux layer has (native only): FIFOs, sockets and character devices through
// GetFileType, where the attributes and the creation time live on a POSIX file system, the
// permission bits behind read-only, and how drive letters and backslashes map onto POSIX names.
#include "platform_test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kArchive = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

constexpr const char* kAttributeRecord = "user.plainsfx.attributes";
constexpr const char* kCreationRecord = "user.plainsfx.creation_time";

std::uint64_t Ticks(const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

FILETIME TimeOf(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::uint64_t TicksOf(const statx_timestamp& time) {
    return 116'444'736'000'000'000ull + static_cast<std::uint64_t>(time.tv_sec) * 10'000'000 +
           time.tv_nsec / 100;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool HasRecord(const std::string& path, const char* key) {
    return ::getxattr(path.c_str(), key, nullptr, 0) >= 0;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

// ---------------------------------------------------------------------------------------------
// Kinds of files

struct KindRow {
    const char* what;
    std::string name;
    DWORD type;
};

TEST(FileKinds, EachOpensAsItsType) {
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt");
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    const KindRow rows[] = {
        {"regular file", scratch / "file.txt", FILE_TYPE_DISK},
        {"/dev/null by its POSIX name", "/dev/null", FILE_TYPE_CHAR},
        {"/dev/zero with a drive", "C:\\dev\\zero", FILE_TYPE_CHAR},
        {"FIFO", PlatformName(scratch / "fifo"), FILE_TYPE_PIPE},
    };
    for (const KindRow& row : rows) {
        SCOPED_TRACE(row.what);
        Handle file = Open(row.name, GENERIC_READ, kShareAll, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << GetLastError();
        EXPECT_EQ(GetFileType(file.get()), row.type);
        // Only files have times.
        FILETIME time{};
        EXPECT_EQ(GetFileTime(file.get(), nullptr, nullptr, &time) != FALSE,
                  row.type == FILE_TYPE_DISK);
        if (row.type != FILE_TYPE_DISK) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
        }
    }
}

// GetFileType asks the descriptor afresh, so a standard stream that now reads from a socket, a
// FIFO, a device or a file says so.
TEST(FileKinds, StandardStreamsSayWhatTheyAreNow) {
    ScratchFolder scratch;
    MakeFile(scratch / "file.txt");
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    const int saved = ::dup(0);
    if (saved < 0)
        GTEST_SKIP() << "standard input is closed";
    const struct {
        const char* what;
        std::function<int()> open;
        DWORD type;
    } rows[] = {
        {"file", [&] { return ::open((scratch / "file.txt").c_str(), O_RDONLY | O_CLOEXEC); },
         FILE_TYPE_DISK},
        {"FIFO",
         [&] { return ::open((scratch / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); },
         FILE_TYPE_PIPE},
        {"socket",
         [] {
             int ends[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                 return -1;
             ::close(ends[1]);
             return ends[0];
         },
         FILE_TYPE_PIPE},
        {"null device", [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }, FILE_TYPE_CHAR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int fd = row.open();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::dup2(fd, 0), 0);
        ::close(fd);
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(GetFileType(input), row.type);
    }
    ::dup2(saved, 0);
    ::close(saved);
}

TEST(FileKinds, ANonBlockingStandardStreamStillReadsSynchronously) {
    // A parent may hand over its stream in non-blocking mode; ReadFile still waits for data.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const int saved = ::dup(0);
    if (saved < 0)
        GTEST_SKIP() << "standard input is closed";
    ASSERT_EQ(::dup2(ends[0], 0), 0);
    ::close(ends[0]);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(ends[1], "late", 4), 4);
        ::close(ends[1]);
    });
    char data[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(GetStdHandle(STD_INPUT_HANDLE), data, sizeof data, &got, nullptr))
        << GetLastError();
    EXPECT_EQ(std::string(data, got), "late");
    writer.join();
    ::dup2(saved, 0);
    ::close(saved);
}

TEST(FileKinds, ReadAndWriteNeedAPlaceForTheirCount) {
    ScratchFolder scratch;
    Handle file = Open(scratch / "file.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_TRUE(file.valid());
    EXPECT_FALSE(WriteFile(file.get(), "x", 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    char byte = 0;
    EXPECT_FALSE(ReadFile(file.get(), &byte, 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Fifos, OpenWithoutWaitingAndReportTheOtherEndGoing) {
    ScratchFolder scratch;
    const std::string name = scratch / "fifo";
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);

    EXPECT_FALSE(Open(name, GENERIC_WRITE, kShareAll, OPEN_EXISTING).valid());
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED) << "no reader yet";
    Handle reader = Open(name, GENERIC_READ, kShareAll, OPEN_EXISTING);
    ASSERT_TRUE(reader.valid()) << "opening for reading waits for no writer";
    Handle writer = Open(name, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
    ASSERT_TRUE(writer.valid()) << GetLastError();
    EXPECT_EQ(SetFilePointer(reader.get(), 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);

    ASSERT_TRUE(WriteText(writer.get(), "hello"));
    char buffer[100];
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(reader.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "hello") << "a read returns what is there";
    writer.Reset();
    EXPECT_FALSE(ReadFile(reader.get(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

    writer = Open(name, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
    ASSERT_TRUE(writer.valid());
    reader.Reset();
    EXPECT_FALSE(WriteFile(writer.get(), "x", 1, &count, nullptr)) << "and no SIGPIPE";
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
}

// ---------------------------------------------------------------------------------------------
// Attributes: hidden, system and archive in an extended attribute, read-only in the mode

struct RecordRow {
    DWORD set;
    DWORD got;
};

// The record is the file's own: it stays with the file when it is renamed, it leaves the
// permission bits alone, and without it a file is archive-only.
TEST(Attributes, HiddenSystemAndArchiveAreRecordedOnTheFile) {
    const RecordRow rows[] = {
        {kHidden, kHidden},
        {kSystem | kArchive, kSystem | kArchive},
        {kHidden | kSystem | kArchive, kHidden | kSystem | kArchive},
        {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
    };
    for (const RecordRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "attributes " << row.set);
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        MakeFile(name);
        const mode_t mode = ModeOf(name);
        ASSERT_TRUE(SetFileAttributesA(name.c_str(), row.set)) << GetLastError();
        EXPECT_TRUE(HasRecord(name, kAttributeRecord));
        EXPECT_EQ(ModeOf(name), mode);
        const std::string renamed = scratch / "renamed.txt";
        fs::rename(name, renamed);
        EXPECT_EQ(GetFileAttributesA(renamed.c_str()), row.got);
        ASSERT_EQ(::removexattr(renamed.c_str(), kAttributeRecord), 0);
        EXPECT_EQ(GetFileAttributesA(renamed.c_str()), kArchive);
    }
    ScratchFolder scratch;
    const std::string folder = scratch / "folder";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(folder.c_str(), kHidden | kSystem));
    EXPECT_TRUE(HasRecord(folder, kAttributeRecord));
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), kFolder | kHidden | kSystem);
    ASSERT_EQ(::removexattr(folder.c_str(), kAttributeRecord), 0);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), kFolder);
}

struct ModeRow {
    mode_t mode;
    bool readOnly;
};

// Whoever set the mode, and even for root, a file without any write bit is read-only: it can
// be neither opened for writing nor deleted. One write bit, anyone's, is enough to lift that.
TEST(Attributes, ReadOnlyIsTheAbsenceOfEveryWriteBit) {
    const ModeRow rows[] = {
        {0644, false}, {0200, false}, {0020, false}, {0002, false},
        {0444, true},  {0400, true},  {0555, true},  {0000, true},
    };
    for (const ModeRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << row.mode);
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        MakeFile(name);
        ASSERT_EQ(::chmod(name.c_str(), row.mode), 0);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), row.readOnly ? kReadOnly | kArchive : kArchive);
        if (row.readOnly) {
            EXPECT_FALSE(Open(name, GENERIC_WRITE, 0, OPEN_EXISTING).valid());
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_FALSE(DeleteFileA(name.c_str()));
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_TRUE(fs::exists(name));
        } else {
            EXPECT_TRUE(DeleteFileA(name.c_str())) << GetLastError();
        }
    }
}

// Read-only is kept in the mode alone, never in the record: give the file a write bit from
// outside and it is no longer read-only, while hidden stays.
TEST(Attributes, ReadOnlyIsNotRecorded) {
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    MakeFile(name);
    ASSERT_TRUE(SetFileAttributesA(name.c_str(), kReadOnly | kHidden));
    EXPECT_EQ(ModeOf(name) & 0222, 0u);
    ASSERT_EQ(::chmod(name.c_str(), ModeOf(name) | S_IWUSR), 0);
    EXPECT_EQ(GetFileAttributesA(name.c_str()), kHidden);
}

struct PermissionRow {
    mode_t start;
    mode_t mask; // the umask while read-only is cleared
    mode_t readOnly;
    mode_t cleared;
};

// Setting read-only takes every write bit and keeps the others; clearing it gives back the
// write bits the umask allows, and at least the owner's.
TEST(Attributes, ReadOnlyTakesWriteBitsAndClearingItFollowsTheUmask) {
    const PermissionRow rows[] = {
        {0644, 022, 0444, 0644}, {0666, 002, 0444, 0664}, {0775, 022, 0555, 0755},
        {0640, 077, 0440, 0640}, {0640, 000, 0440, 0662}, {0644, 0222, 0444, 0644},
    };
    for (const PermissionRow& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::oct << "mode 0" << row.start << ", umask 0" << row.mask);
        ScratchFolder scratch;
        const std::string name = scratch / "file.txt";
        MakeFile(name);
        ASSERT_EQ(::chmod(name.c_str(), row.start), 0);
        ScopedUmask mask(row.mask);
        ASSERT_TRUE(SetFileAttributesA(name.c_str(), kReadOnly | kArchive));
        EXPECT_EQ(ModeOf(name), row.readOnly);
        ASSERT_TRUE(SetFileAttributesA(name.c_str(), kArchive));
        EXPECT_EQ(ModeOf(name), row.cleared);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), kArchive);
    }
}

// The platform does not honour read-only on folders, so the layer only records it: the mode
// stays, and a folder without write bits is not read-only.
TEST(Attributes, ReadOnlyFoldersAreOnlyRecorded) {
    ScratchFolder scratch;
    const std::string folder = scratch / "folder";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const mode_t mode = ModeOf(folder);
    ASSERT_TRUE(SetFileAttributesA(folder.c_str(), kReadOnly));
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), kFolder | kReadOnly);
    EXPECT_EQ(ModeOf(folder), mode);
    EXPECT_TRUE(Open(folder + "\\new.txt", GENERIC_WRITE, 0, CREATE_NEW).valid());
    ASSERT_TRUE(SetFileAttributesA(folder.c_str(), 0));
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), kFolder);

    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), kFolder);
    ::chmod(folder.c_str(), mode);
}

// Runs `body` in a child process as an ordinary user, one whom the permission bits bind (root
// gives up its identity first). `body` returns what went wrong, one line each; the result is
// that, or why the child could not run it.
std::string RunAsOrdinaryUser(const std::string& folder, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no child process";
    if (child == 0) {
        ::close(channel[0]);
        std::string failures;
        if (::geteuid() == 0 &&
            (::chown(folder.c_str(), 65534, 65534) != 0 || ::setgroups(0, nullptr) != 0 ||
             ::setgid(65534) != 0 || ::setuid(65534) != 0))
            failures = "cannot become an ordinary user\n";
        else
            failures = body();
        const ssize_t written = ::write(channel[1], failures.data(), failures.size());
        std::_Exit(written == static_cast<ssize_t>(failures.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string failures;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            failures.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failures += "the child process did not finish cleanly\n";
    return failures;
}

// An ordinary user's file without write permission still takes the attribute and creation
// records: POSIX refuses such a change to anyone but the owner of a writable file or root, and
// the platform has no such rule.
TEST(Attributes, OrdinaryUsersRecordAttributesAndTimesOnReadOnlyFiles) {
    ScratchFolder scratch;
    const std::string folder = scratch / "user";
    ASSERT_TRUE(fs::create_directory(folder));
    fs::permissions(scratch.path(), fs::perms::others_exec, fs::perm_options::add);
    for (fs::path above = fs::path(scratch.path()).parent_path(); above != above.parent_path();
         above = above.parent_path())
        if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << above << " is closed to other users";

    const auto body = [&] {
        std::string failures;
        const auto check = [&](bool ok, const char* what) {
            if (!ok)
                failures +=
                    std::string(what) + " (last error " + std::to_string(GetLastError()) + ")\n";
        };
        const std::string made = folder + "/made.txt";
        const FILETIME creation = TimeOf(0x01C0000011111111);
        {
            Handle file = Open(made, GENERIC_WRITE, 0, CREATE_NEW, kReadOnly | kHidden);
            check(file.valid(), "CreateFileA, read-only and hidden");
            check(WriteText(file.get(), "data"), "WriteFile through the creating handle");
            check(SetFileTime(file.get(), &creation, nullptr, nullptr) != FALSE,
                  "SetFileTime, creation time, through the creating handle");
        }
        check(GetFileAttributesA(made.c_str()) == (kReadOnly | kHidden | kArchive),
              "the attributes of the new file");
        check((ModeOf(made) & 0222) == 0, "the new file has no write bit");
        {
            Handle file = Open(made, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
            FILETIME got{};
            check(GetFileTime(file.get(), &got, nullptr, nullptr) && Ticks(got) == Ticks(creation),
                  "the creation time of the new file");
        }

        const std::string plain = folder + "/plain.txt";
        MakeFile(plain);
        check(SetFileAttributesA(plain.c_str(), kReadOnly | kHidden) != FALSE,
              "SetFileAttributesA, making a file read-only and hidden");
        check(GetFileAttributesA(plain.c_str()) == (kReadOnly | kHidden), "read-only and hidden");
        check(SetFileAttributesA(plain.c_str(), kReadOnly | kSystem) != FALSE,
              "SetFileAttributesA on a read-only file");
        check(GetFileAttributesA(plain.c_str()) == (kReadOnly | kSystem), "read-only and system");
        check((ModeOf(plain) & 0222) == 0, "still no write bit");
        check(SetFileAttributesA(plain.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE,
              "SetFileAttributesA, clearing everything");
        check(GetFileAttributesA(plain.c_str()) == FILE_ATTRIBUTE_NORMAL, "nothing left");
        return failures;
    };
    EXPECT_EQ(RunAsOrdinaryUser(folder, body), "");
}

// ---------------------------------------------------------------------------------------------
// The creation time

// The time SetFileTime records travels with the file and leaves the other times alone; without
// it, the creation time is the file system's birth time, or where it keeps none, the earlier
// of the last write and last status change.
TEST(CreationTime, IsRecordedOnTheFileElseTheBirthTime) {
    ScratchFolder scratch;
    const std::string name = scratch / "file.txt";
    const FILETIME access = TimeOf(0x01D1234512345677), write = TimeOf(0x01D2345623456789);
    const FILETIME creation = TimeOf(0x01C0000011111111);
    {
        Handle file = Open(name, GENERIC_WRITE, 0, CREATE_NEW);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, &access, &write));
        ASSERT_TRUE(SetFileTime(file.get(), &creation, nullptr, nullptr));
    }
    EXPECT_TRUE(HasRecord(name, kCreationRecord));
    const std::string renamed = scratch / "renamed.txt";
    fs::rename(name, renamed);
    Handle file = Open(renamed, GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(file.valid());
    FILETIME gotCreation{}, gotAccess{}, gotWrite{};
    ASSERT_TRUE(GetFileTime(file.get(), &gotCreation, &gotAccess, &gotWrite));
    EXPECT_EQ(Ticks(gotCreation), Ticks(creation));
    EXPECT_EQ(Ticks(gotAccess), Ticks(access));
    EXPECT_EQ(Ticks(gotWrite), Ticks(write));

    ASSERT_EQ(::removexattr(renamed.c_str(), kCreationRecord), 0);
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, renamed.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    const std::uint64_t expected = (sx.stx_mask & STATX_BTIME)
                                       ? TicksOf(sx.stx_btime)
                                       : std::min(TicksOf(sx.stx_mtime), TicksOf(sx.stx_ctime));
    ASSERT_TRUE(GetFileTime(file.get(), &gotCreation, nullptr, nullptr));
    EXPECT_EQ(Ticks(gotCreation), expected);
}

// ---------------------------------------------------------------------------------------------
// Names

// Every drive letter, in either case, names the one POSIX root; "." and ".." cannot climb above
// it; a drive with no separator after it is the current folder, as the current drive's is.
TEST(Names, EveryDriveIsTheOneRoot) {
    ScratchFolder scratch;
    ScopedCurrentFolder restore;
    const std::string posix = scratch.path();
    const std::string platform = PlatformName(posix); // "C:\tmp\..."
    const std::string withoutDrive = platform.substr(2);
    MakeFile(scratch / "file.txt", "same");
    ASSERT_TRUE(SetCurrentDirectoryA(posix.c_str()));
    const std::string spellings[] = {
        platform + "\\file.txt",
        "c:" + posix + "/file.txt",
        "Z:" + withoutDrive + "\\file.txt",
        "q:" + posix + "\\file.txt",
        posix + "/file.txt",
        withoutDrive + "\\file.txt",
        "C:\\..\\..\\.." + withoutDrive + "\\file.txt",
        "C:file.txt",
        "file.txt",
    };
    for (const std::string& name : spellings) {
        Handle file = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << name << " error " << GetLastError();
        EXPECT_EQ(ReadToEnd(file.get()), "same") << name;
    }
    ASSERT_TRUE(Open("D:" + withoutDrive + "\\made.txt", GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_TRUE(fs::exists(posix + "/made.txt"));
}

// A backslash always separates: it is never part of a POSIX name the layer makes, and a POSIX
// name holding one cannot be reached.
TEST(Names, BackslashesAlwaysSeparate) {
    ScratchFolder scratch;
    const std::string posix = scratch.path();
    ASSERT_TRUE(CreateDirectoryA((posix + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(Open(posix + "\\sub\\inner.txt", GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_TRUE(fs::exists(posix + "/sub/inner.txt"));
    EXPECT_FALSE(CreateDirectoryA((posix + "\\missing\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(posix + "/sub\\inner.txt"));
    EXPECT_FALSE(fs::exists(posix + "/missing\\sub"));

    MakeFile(posix + "/odd\\name.txt");
    EXPECT_EQ(GetFileAttributesA((posix + "/odd\\name.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A case-sensitive file system can hold names that differ only in case, which the platform's
// cannot: the name spelled exactly wins, and any other spelling reaches the first of them in
// byte order, whatever order the folder lists them in.
TEST(Names, NamesDifferingOnlyInCaseReachOneFileEach) {
    ScratchFolder scratch;
    MakeFile(scratch / "name.txt", "lower");
    MakeFile(scratch / "Name.txt", "upper");
    MakeFile(scratch / "NAME.TXT", "all upper");
    const struct {
        const char* spelling;
        const char* text;
    } rows[] = {
        {"name.txt", "lower"},
        {"Name.txt", "upper"},
        {"NAME.TXT", "all upper"},
        {"nAME.txt", "all upper"}, // "NAME.TXT" < "Name.txt" < "name.txt"
    };
    for (const auto& row : rows) {
        Handle file = Open(scratch / row.spelling, GENERIC_READ, 0, OPEN_EXISTING);
        ASSERT_TRUE(file.valid()) << row.spelling;
        EXPECT_EQ(ReadToEnd(file.get()), row.text) << row.spelling;
    }
}

// Narrow names are in code page 1252: its accented capitals fold to their small letters; the
// multiplication and division signs, which sit among them, are no letters. A search folds them
// as an open does.
TEST(Names, LettersFoldInCodePage1252) {
    ScratchFolder scratch;
    const struct {
        const char* made;
        const char* opened;
        bool same;
    } rows[] = {
        {"\xC9T\xC9.TXT", "\xE9t\xE9.txt", true}, // E acute
        {"\x8A\x8C\x8E", "\x9A\x9C\x9E", true},   // S caron, OE, Z caron
        {"\x9F", "\xFF", true},                   // Y diaeresis
        {"x\xD7", "x\xF7", false},
        {"\xDF", "SS", false},
    };
    for (const auto& row : rows) {
        MakeFile(scratch / row.made, row.made);
        Handle file = Open(scratch / row.opened, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        EXPECT_EQ(file.valid(), row.same) << row.opened;
        WIN32_FIND_DATAA found{};
        const HANDLE search = FindFirstFileA((scratch / row.opened).c_str(), &found);
        EXPECT_EQ(search != INVALID_HANDLE_VALUE, row.same) << row.opened;
        if (search != INVALID_HANDLE_VALUE) {
            EXPECT_STREQ(found.cFileName, row.made);
            FindClose(search);
        }
    }
}

// The names of the folders looked in last are kept between lookups (reading a folder for each
// new file would make filling it quadratic), yet what changes in them outside the layer is seen
// at once: names made, renamed and removed, a folder removed and made again (perhaps on the
// same inode), and changes that a forked child's lookups come upon first.
TEST(Names, ChangesMadeOutsideTheLayerAreSeenAtOnce) {
    ScratchFolder scratch;
    const auto name = [&](const std::string& relative) { return scratch.path() + "\\" + relative; };
    const auto text = [&](const std::string& relative) -> std::string {
        Handle file = Open(name(relative), GENERIC_READ, kShareAll, OPEN_EXISTING);
        return file.valid() ? ReadToEnd(file.get()) : "missing";
    };
    // A name that is not there as spelled: the folder is read and its names kept.
    ASSERT_TRUE(Open(name("first.txt"), GENERIC_WRITE, 0, CREATE_NEW).valid());

    MakeFile(scratch / "Made.TXT", "made");
    EXPECT_EQ(text("made.txt"), "made");
    fs::rename(scratch / "Made.TXT", scratch / "Renamed.txt");
    EXPECT_EQ(text("renamed.TXT"), "made");
    fs::remove(scratch / "Renamed.txt");
    EXPECT_TRUE(Open(name("RENAMED.TXT"), GENERIC_WRITE, 0, CREATE_NEW).valid());
    EXPECT_TRUE(fs::exists(scratch / "RENAMED.TXT"));

    for (const std::string round : {"1", "2", "3"}) {
        fs::remove_all(scratch / "sub");
        fs::create_directory(scratch / "sub");
        MakeFile(scratch / ("sub/Round" + round + ".txt"), round);
        EXPECT_EQ(text("SUB\\round" + round + ".TXT"), round);
    }

    MakeFile(scratch / "Late.TXT", "late");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::_Exit(text("late.txt") == "late" ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's lookup";
    EXPECT_EQ(text("LATE.txt"), "late");
}

// ".." removes the part of the name before it, as on the platform, even where that part is a
// symbolic link that POSIX would follow first.
TEST(Names, ALinkToNothingIsAMissingFile) {
    ScratchFolder scratch;
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    const std::string name = scratch / "dangling";
    const struct {
        DWORD disposition;
        DWORD error;
    } rows[] = {{CREATE_NEW, ERROR_FILE_EXISTS},
                {CREATE_ALWAYS, ERROR_FILE_NOT_FOUND},
                {OPEN_ALWAYS, ERROR_FILE_NOT_FOUND},
                {OPEN_EXISTING, ERROR_FILE_NOT_FOUND}};
    for (const auto& row : rows) {
        Handle file = Open(name, GENERIC_WRITE, 0, row.disposition);
        EXPECT_FALSE(file.valid()) << row.disposition;
        EXPECT_EQ(GetLastError(), row.error) << row.disposition;
    }
}

TEST(Names, DotDotGoesByTheNameNotByLinks) {
    ScratchFolder scratch;
    ASSERT_TRUE(fs::create_directories(scratch / "deep/inner"));
    fs::create_directory_symlink(scratch / "deep/inner", scratch / "link");
    MakeFile(scratch / "target.txt", "by name");
    MakeFile(scratch / "deep/target.txt", "by link");
    Handle file = Open(scratch.path() + "\\link\\..\\target.txt", GENERIC_READ, 0, OPEN_EXISTING);
    ASSERT_TRUE(file.valid()) << GetLastError();
    EXPECT_EQ(ReadToEnd(file.get()), "by name");
    EXPECT_EQ(FileText(scratch / "link/../target.txt"), "by link") << "POSIX itself follows";
}

} // namespace
} // namespace test

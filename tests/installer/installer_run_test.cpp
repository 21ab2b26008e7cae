// The installer run over the Linux layer (native only): WinMain from start to end, with the
// payload as the program's resource, the temporary folder in a scratch folder, and launches
// recorded rather than started.
//
// What the run did is read as one timeline. The link puts a recording wrapper around the calls
// of the run that matter (GNU ld's --wrap, see CMakeLists.txt): the archive's opening, closing
// and extractions, the progress value, showing and hiding the square, the two disposals and the
// launch; the boxes the run shows join it as they come up. Paths inside the run's temporary
// folder read "@" there.
#include "archive.h"
#include "installer.h"
#include "layer_control.h"
#include "pack.h"
#include "platform_test_support.h"
#include "program_control.h"
#include "system_control.h"
#include "window_control.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string>* recording = nullptr;
// What happens just before the run makes its folder, as another program might act then; once.
std::function<void(const char*)> beforeCreateDirectory;

void Note(const std::string& event) {
    if (recording != nullptr)
        recording->push_back(event);
}

} // namespace

// The wrappers: each notes the call and hands it on to the real one.
extern "C" {
ArchiveHandle* __real__Z11OpenArchivePKvji(const void*, std::uint32_t, std::int32_t);
ArchiveStatus __real__Z12CloseArchiveP13ArchiveHandle(ArchiveHandle*);
ArchiveStatus __real__Z19ExtractArchiveEntryP13ArchiveHandleiPvji(ArchiveHandle*, std::int32_t,
                                                                  void*, std::uint32_t,
                                                                  std::int32_t);
LONG __real__Z14SetWindowLongAP6HWND__ii(HWND, int, LONG);
BOOL __real__Z10ShowWindowP6HWND__i(HWND, int);
int __real__Z15DeleteFolderNowPKc(const char*);
void __real__Z22ScheduleFolderDeletionPKc(const char*);
BOOL __real__Z15ShellExecuteExAP17SHELLEXECUTEINFOA(SHELLEXECUTEINFOA*);
BOOL __real__Z16CreateDirectoryAPKcP19SECURITY_ATTRIBUTES(const char*, SECURITY_ATTRIBUTES*);

ArchiveHandle* __wrap__Z11OpenArchivePKvji(const void* source, std::uint32_t length,
                                           std::int32_t kind) {
    ArchiveHandle* handle = __real__Z11OpenArchivePKvji(source, length, kind);
    Note(handle != nullptr ? "open archive" : "open archive: failed");
    return handle;
}
ArchiveStatus __wrap__Z12CloseArchiveP13ArchiveHandle(ArchiveHandle* handle) {
    Note("close archive");
    return __real__Z12CloseArchiveP13ArchiveHandle(handle);
}
ArchiveStatus __wrap__Z19ExtractArchiveEntryP13ArchiveHandleiPvji(ArchiveHandle* handle,
                                                                  std::int32_t index, void* target,
                                                                  std::uint32_t length,
                                                                  std::int32_t kind) {
    Note("extract " + std::to_string(index) + " to " + static_cast<const char*>(target));
    return __real__Z19ExtractArchiveEntryP13ArchiveHandleiPvji(handle, index, target, length, kind);
}
LONG __wrap__Z14SetWindowLongAP6HWND__ii(HWND window, int index, LONG value) {
    Note("progress " + std::to_string(value));
    return __real__Z14SetWindowLongAP6HWND__ii(window, index, value);
}
BOOL __wrap__Z10ShowWindowP6HWND__i(HWND window, int command) {
    Note(command == SW_HIDE ? "hide square" : "show square");
    return __real__Z10ShowWindowP6HWND__i(window, command);
}
int __wrap__Z15DeleteFolderNowPKc(const char* folder) {
    Note(std::string("delete now ") + folder);
    return __real__Z15DeleteFolderNowPKc(folder);
}
void __wrap__Z22ScheduleFolderDeletionPKc(const char* folder) {
    Note(std::string("delete at restart ") + folder);
    __real__Z22ScheduleFolderDeletionPKc(folder);
}
BOOL __wrap__Z15ShellExecuteExAP17SHELLEXECUTEINFOA(SHELLEXECUTEINFOA* launch) {
    Note(std::string("launch ") + launch->lpFile);
    return __real__Z15ShellExecuteExAP17SHELLEXECUTEINFOA(launch);
}
BOOL __wrap__Z16CreateDirectoryAPKcP19SECURITY_ATTRIBUTES(const char* name,
                                                          SECURITY_ATTRIBUTES* attributes) {
    // Once: what the hook does through the platform is not the run's.
    if (const auto hook = std::exchange(beforeCreateDirectory, nullptr))
        hook(name);
    return __real__Z16CreateDirectoryAPKcP19SECURITY_ATTRIBUTES(name, attributes);
}
} // extern "C"

namespace test {
namespace {

namespace fs = std::filesystem;
using layer::Call;
using Timeline = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Payloads

// An archive of `files` (name and content), in that order, made by the packer's ZIP writer.
Bytes Zip(const std::vector<std::pair<std::string, std::string>>& files) {
    ZipWriter writer;
    std::string error;
    for (const auto& [name, content] : files)
        EXPECT_TRUE(
            writer.AddFile(name, Bytes(content.begin(), content.end()), FileTimes{}, false, &error))
            << error;
    Bytes archive;
    EXPECT_TRUE(writer.Finish(&archive, &error)) << error;
    return archive;
}

// The packer's fixtures, made by Info-ZIP (tests/fixtures/pack/README.md).
Bytes PackFixture(const std::string& name) {
    return ReadFixture("pack/" + name);
}

const std::string kSetup = "MZ a setup program";

std::string Repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// ---------------------------------------------------------------------------------------------
// The run

// What one run did and left behind.
struct Outcome {
    int exitCode = -1;
    Timeline timeline;
    std::vector<layer::MessageBoxShown> boxes;
    std::vector<layer::Launch> launches;
    std::string folder;            // the run's temporary folder, when it named one
    std::vector<std::string> left; // what the temporary folder holds afterwards, by name
};

// Replaces the run's temporary folder, `temp` + "zoi" + hex + ".tmp", with "@" and keeps its
// name in `folder`.
std::string Placeholder(std::string text, const std::string& temp, std::string& folder) {
    const std::string start = temp + "zoi";
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
        const std::size_t end = text.find(".tmp", at);
        if (end == std::string::npos)
            break;
        folder = text.substr(at, end + 4 - at);
        // One character, not the string "@": GCC 12 at -O3 takes the replacement by a string
        // for an overlapping copy (a false -Wrestrict in libstdc++, GCC bug 105329).
        text.replace(at, end + 4 - at, 1, '@');
    }
    return text;
}

// The answer a test gives to the boxes: returns the button (0 keeps the box up), and may act as
// a user meanwhile.
using Answer = std::function<int(const layer::MessageBoxShown& box, int round)>;

class InstallerRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::create_directory(scratch / "temp"));
        ASSERT_TRUE(fs::create_directory(scratch / "windows"));
        StartAfresh();
    }
    void TearDown() override {
        layer::ResetWindowing();
        layer::ResetLayer();
    }

    // The temporary folder as GetTempPathA gives it, ending in a backslash.
    static std::string Temp() {
        char temp[MAX_PATH];
        const DWORD length = GetTempPathA(MAX_PATH, temp);
        return length > 0 && length < MAX_PATH ? temp : "";
    }

    // Runs WinMain with `payload` as RCDATA 1 (none: the program has no resources) and `answer`
    // for the boxes (by default OK at once); `justBefore` arms faults and the like, so that
    // nothing but the run meets them.
    Outcome RunInstaller(const std::optional<Bytes>& payload, const Answer& answer = nullptr,
                         const std::function<void()>& justBefore = nullptr) {
        if (payload)
            layer::SetProgramResource(10, 1, *payload);
        cancelRequested = false;
        Outcome run;
        const std::string temp = Temp();
        layer::AnswerMessageBoxes([&](const layer::MessageBoxShown& box, int round) {
            if (round == 1) {
                std::string folder;
                Note("box " + Placeholder(box.caption, temp, folder) + ": " + box.text);
            }
            return answer ? answer(box, round) : IDOK;
        });
        char noCommandLine[] = "";
        if (justBefore)
            justBefore();
        recording = &run.timeline;
        run.exitCode = WinMain(GetModuleHandleA(nullptr), nullptr, noCommandLine, SW_SHOWNORMAL);
        recording = nullptr;
        beforeCreateDirectory = nullptr;
        for (std::string& event : run.timeline)
            event = Placeholder(event, temp, run.folder);
        run.boxes = layer::MessageBoxesShown();
        run.launches = layer::Launches();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(scratch / "temp", error))
            run.left.push_back(entry.path().filename().string());
        EXPECT_EQ(layer::WindowCount(), 0u) << "the square is destroyed on every path";
        EXPECT_EQ(layer::OpenHandleCount(), heldByOthers.size());
        for (const HANDLE handle : std::exchange(heldByOthers, {}))
            CloseHandle(handle);
        return run;
    }

    fs::path TempFolder() const { return fs::path(scratch.path()) / "temp"; }

    // The layer as a new process finds it, with the Windows folder set and the temporary folder
    // empty: each row of a table runs as a run of its own.
    void StartAfresh() {
        layer::ResetLayer();
        layer::ResetWindowing();
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        EmptyTemp();
    }

    // Empties the temporary folder between runs of one test.
    void EmptyTemp() {
        for (const auto& entry : fs::directory_iterator(TempFolder())) {
            if (entry.is_directory()) {
                for (const auto& inner : fs::recursive_directory_iterator(entry.path()))
                    fs::permissions(inner.path(), fs::perms::owner_write, fs::perm_options::add);
            }
            fs::remove_all(entry.path());
        }
    }

    ScratchFolder scratch;
    ScopedVariable tmp{"TMP", scratch / "temp"};
    // Files that another program, a virus scanner say, holds open during a run; closed once the
    // run has ended.
    std::vector<HANDLE> heldByOthers;
    // Another temporary folder for one run, when a test names one.
    std::optional<ScopedVariable> otherTemp;
};

// The timeline of unpacking the first entries of a payload of `count` entries, named `names`,
// into "@"; by default they are all of them.
Timeline Unpacked(const std::vector<std::string>& names, int count = 0) {
    Timeline events;
    if (count == 0)
        count = static_cast<int>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        events.push_back("progress " + std::to_string(100 * static_cast<int>(i + 1) / count));
        events.push_back("extract " + std::to_string(i) + " to @\\" + names[i]);
    }
    return events;
}

Timeline Join(std::initializer_list<Timeline> parts) {
    Timeline all;
    for (const Timeline& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The square made and shown, with the value 0; then the payload opened.
const Timeline kShown = {"progress 0", "show square"};
const Timeline kOpened = {"progress 0", "show square", "open archive"};
const Timeline kLaunched = {"close archive", "launch @\\setup.exe", "hide square",
                            "delete at restart @"};

std::vector<std::string> PendingDeletions() {
    std::vector<std::string> paths;
    for (const layer::PendingOperation& operation : layer::PendingOperations())
        paths.push_back(operation.from + (operation.to.empty() ? "" : " -> " + operation.to));
    return paths;
}

// ---------------------------------------------------------------------------------------------
// A run that ends with the launch

TEST_F(InstallerRun, UnpacksEveryEntryStartsSetupAndLeavesTheFolderForTheRestart) {
    const Outcome run = RunInstaller(PackFixture("ok.zip"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.timeline, Join({kOpened, Unpacked({"setup.exe", "readme.txt"}), kLaunched}));
    EXPECT_TRUE(run.boxes.empty());

    ASSERT_EQ(run.launches.size(), 1u);
    const layer::Launch& launch = run.launches[0];
    EXPECT_EQ(launch.request.cbSize, sizeof(SHELLEXECUTEINFOA));
    EXPECT_EQ(launch.request.fMask, 0u);
    EXPECT_NE(launch.request.hwnd, nullptr);
    EXPECT_EQ(launch.verb, "open");
    EXPECT_EQ(launch.parameters, "");
    EXPECT_EQ(launch.directory, "");
    EXPECT_EQ(launch.request.nShow, SW_SHOWNORMAL);
    EXPECT_TRUE(launch.succeeded);

    // The folder stays with the files as the archive holds them; each is registered for
    // deletion at the next start, then the folder.
    ASSERT_EQ(run.left.size(), 1u);
    const fs::path folder = TempFolder() / run.left[0];
    EXPECT_EQ(run.folder, Temp() + run.left[0]);
    EXPECT_EQ(FileText((folder / "setup.exe").string()),
              Repeat("MZ stand-in for a setup program\n", 8));
    EXPECT_EQ(FileText((folder / "readme.txt").string()), Repeat("Read me first.\n", 40));
    EXPECT_EQ(PendingDeletions(),
              (std::vector<std::string>{run.folder + "\\readme.txt", run.folder + "\\setup.exe",
                                        run.folder}));
}

// ---------------------------------------------------------------------------------------------
// Every way the run fails

struct FailureRow {
    const char* what;
    std::optional<Bytes> payload;
    Timeline timeline;
    std::function<void()> justBefore = nullptr;
    // A failed launch leaves the folder for the restart; every other failure leaves nothing.
    bool folderLeft = false;
};

TEST_F(InstallerRun, EveryFailureIsReportedOnceAndLeavesNothingBehind) {
    const std::string longName(250, 'n');
    const std::string missingTemp = scratch / "no such folder";
    // With a temporary folder of 246 characters in the platform's form, the longest that
    // GetTempFileNameA takes, "folder\setup.exe" cannot fit MAX_PATH.
    std::string longTemp = scratch / "t";
    while (longTemp.size() < 243)
        longTemp += longTemp.size() % 100 == 0 && longTemp.size() < 240 ? '/' : 't';
    ASSERT_TRUE(fs::create_directories(longTemp));
    ASSERT_EQ(PlatformName(longTemp).size(), 245u);

    const Timeline noFolder = Join({kOpened, {"close archive"}});
    const FailureRow rows[] = {
        {"RegisterClassExA fails",
         PackFixture("ok.zip"),
         {"box Error: Failed to register class"},
         [] {
             layer::InjectFault({Call::RegisterClassExA, 1, ERROR_NOT_ENOUGH_MEMORY});
         }},
        {"CreateWindowExA fails",
         PackFixture("ok.zip"),
         {"box Error: Failed to create window"},
         [] {
             layer::InjectFault({Call::CreateWindowExA, 1, ERROR_NOT_ENOUGH_MEMORY});
         }},
        {"no RCDATA 1", std::nullopt, Join({kShown, {"box Error: Payload not present"}})},
        {"LoadResource fails", PackFixture("ok.zip"),
         Join({kShown, {"box Error: Couldn't find payload"}}),
         [] {
             layer::InjectFault({Call::LoadResource, 1, ERROR_NOT_ENOUGH_MEMORY});
         }},
        {"LockResource fails", PackFixture("ok.zip"),
         Join({kShown, {"box Error: Couldn't lock payload"}}),
         [] {
             layer::InjectFault({Call::LockResource, 1, ERROR_NOT_ENOUGH_MEMORY});
         }},
        {"the payload is no ZIP", PackFixture("not-a-zip.zip"),
         Join({kShown, {"open archive: failed", "box Error: Couldn't figure out payload"}})},
        // "Payload malformed" cannot be reached: an archive that opens always has its count.
        {"the payload has no entries", PackFixture("no-entries.zip"),
         Join({noFolder, {"box Error: Empty payload"}})},
        {"GetTempPathA fails", PackFixture("ok.zip"),
         Join({noFolder, {"box Error: Failure unzipping part of payload"}}),
         [] {
             layer::InjectFault({Call::GetTempPathA, 1, ERROR_NOT_ENOUGH_MEMORY});
         }},
        {"the temporary folder does not exist", PackFixture("ok.zip"),
         Join({noFolder, {"box Error: Failure unzipping part of payload"}}),
         [&] { otherTemp.emplace("TMP", missingTemp); }},
        {"folder\\setup.exe would not fit MAX_PATH", PackFixture("ok.zip"),
         Join({noFolder, {"box Error: Failure unzipping part of payload"}}),
         [&] { otherTemp.emplace("TMP", longTemp); }},
        {"CreateDirectoryA fails", PackFixture("ok.zip"),
         Join({noFolder, {"box Error: Failure unzipping part of payload"}}),
         [] {
             layer::InjectFault({Call::CreateDirectoryA, 1, ERROR_ALREADY_EXISTS});
         }},
        {"an entry cannot be described", ReadFixture("bad-local-signature.zip"),
         Join({kOpened,
               {"progress 33", "extract 0 to @\\a.txt", "progress 66",
                "box Error: Part of payload is faulty", "close archive", "delete now @"}})},
        {"an entry fails its CRC-32 check", PackFixture("bad-crc.zip"),
         Join({kOpened,
               Unpacked({"setup.exe", "readme.txt"}),
               {"box Error: Failure unzipping part of payload", "close archive", "delete now @"}})},
        {"folder\\name would not fit MAX_PATH: nothing is written for it",
         Zip({{"setup.exe", kSetup}, {longName, "x"}}),
         Join({kOpened,
               {"progress 50", "extract 0 to @\\setup.exe", "progress 100",
                "box Error: Failure unzipping part of payload", "close archive", "delete now @"}})},
        {"no setup.exe", PackFixture("no-setup.zip"),
         Join({kOpened,
               Unpacked({"readme.txt", "setup.exe.txt"}),
               {"close archive", "box Error: Did not find 'setup.exe' in payload",
                "delete now @"}})},
        // Counted as the setup program but, being a folder entry, not unpacked.
        {"setup.exe is a folder entry: the launch fails", PackFixture("setup-folder-entry.zip"),
         Join({kOpened,
               {"progress 50", "box setup.exe: Subdirectories not implemented in installer!",
                "progress 100", "extract 1 to @\\readme.txt", "close archive",
                "launch @\\setup.exe", "box Error: The system cannot find the file specified.",
                "box @\\setup.exe: Error launching setup program", "delete at restart @"}}),
         nullptr, true},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        const Outcome run = RunInstaller(row.payload, nullptr, row.justBefore);
        otherTemp.reset();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.timeline, row.timeline);
        // Its boxes belong to the square once it exists.
        const bool squareMade = row.timeline.front() == kShown.front();
        for (const layer::MessageBoxShown& box : run.boxes) {
            if (box.type != MB_OK)
                continue; // the shell's own report of a failed launch
            EXPECT_EQ(box.owner != nullptr, squareMade) << box.text;
        }
        EXPECT_EQ(run.left.size(), row.folderLeft ? 1u : 0u) << "left in the temporary folder";
    }
}

// The run makes its folder under a name that GetTempFileNameA found free; should another
// program take the name back in between, the run stops and touches nothing of it.
TEST_F(InstallerRun, AFolderTakenBackInBetweenIsNeitherUsedNorDeleted) {
    fs::path taken;
    beforeCreateDirectory = [&](const char* name) {
        const std::string platformName = name;
        taken = TempFolder() / platformName.substr(platformName.rfind('\\') + 1);
        ASSERT_TRUE(fs::create_directory(taken));
        MakeFile((taken / "theirs.txt").string(), "theirs");
    };
    const Outcome run = RunInstaller(PackFixture("ok.zip"));
    EXPECT_EQ(run.timeline,
              Join({kOpened, {"close archive", "box Error: Failure unzipping part of payload"}}));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(FileText((taken / "theirs.txt").string()), "theirs");
    EXPECT_EQ(run.left.size(), 1u) << "theirs, and nothing else";
}

struct HeldOpenRow {
    const char* what;
    Bytes payload;
    const char* caption; // the box during which the file is opened
    bool cancel;         // the user also closes the square then
    const char* held;
    Timeline tail;                 // the end of the run's timeline
    std::vector<std::string> left; // what the deletion at once leaves, in the folder
};

// A file held open in the folder (by a virus scanner reading what was just written, say) makes
// the deletion at once fail; what it leaves goes at the next restart instead of staying for good.
TEST_F(InstallerRun, WhatTheDeletionAtOnceLeavesGoesAtTheNextRestart) {
    const HeldOpenRow rows[] = {
        {"a failure: no setup.exe",
         PackFixture("no-setup.zip"),
         "Error",
         false,
         "readme.txt",
         {"close archive", "box Error: Did not find 'setup.exe' in payload", "delete now @",
          "delete at restart @"},
         {"readme.txt", "setup.exe.txt"}},
        // The shell deletes in listing order up to the file it cannot delete.
        {"a cancel",
         PackFixture("subfolders.zip"),
         "docs/",
         true,
         "setup.exe",
         {"box docs/: Subdirectories not implemented in installer!", "progress 100",
          "close archive", "delete now @", "delete at restart @"},
         {"setup.exe"}},
    };
    for (const HeldOpenRow& row : rows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        const Outcome run = RunInstaller(row.payload, [&](const layer::MessageBoxShown& box, int) {
            if (box.caption != row.caption)
                return IDOK;
            const fs::path folder = fs::directory_iterator(TempFolder())->path();
            heldByOthers.push_back(CreateFileA(PlatformName(folder / row.held).c_str(),
                                               GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
            EXPECT_NE(heldByOthers.back(), INVALID_HANDLE_VALUE);
            if (row.cancel)
                PostMessageA(box.owner, WM_CLOSE, 0, 0);
            return IDOK;
        });
        ASSERT_GE(run.timeline.size(), row.tail.size());
        EXPECT_EQ(Timeline(run.timeline.end() - static_cast<std::ptrdiff_t>(row.tail.size()),
                           run.timeline.end()),
                  row.tail);
        EXPECT_TRUE(run.launches.empty());

        std::vector<std::string> expected;
        for (const std::string& name : row.left)
            expected.push_back(run.folder + "\\" + name);
        expected.push_back(run.folder);
        EXPECT_EQ(PendingDeletions(), expected);
        layer::SimulateRestart();
        EXPECT_TRUE(fs::is_empty(TempFolder())) << "the folder is gone after the restart";
    }
}

// ---------------------------------------------------------------------------------------------
// Progress, notices and the name of the setup program

struct ProgressRow {
    const char* what;
    Bytes payload;
    std::vector<std::string> names;
    std::vector<int> values;
};

// Each value is set before its entry is unpacked, so it counts that entry as done already.
TEST_F(InstallerRun, TheProgressValueCountsEachEntryAsDoneBeforeItIsUnpacked) {
    const ProgressRow rows[] = {
        // The only entry: 100 at once, and the setup path in lower case whatever the entry's.
        {"1 entry", Zip({{"SETUP.EXE", kSetup}}), {"SETUP.EXE"}, {100}},
        {"3 entries",
         Zip({{"setup.exe", kSetup}, {"a.txt", "a"}, {"b.txt", "b"}}),
         {"setup.exe", "a.txt", "b.txt"},
         {33, 66, 100}},
        {"14 entries",
         ReadFixture("payload.zip"),
         {"wind.txt", "field.ini", "meadow.txt", "prairie.txt", "furrow.bin", "sheaf.dat",
          "setup.exe", "grain.idx", "wheat.pak", "windmill.pak", "tractor.bin", "plain.bmp",
          "ox.dat", "rows.tbl"},
         {7, 14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85, 92, 100}},
    };
    for (const ProgressRow& row : rows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        Timeline expected = kOpened;
        for (std::size_t i = 0; i < row.names.size(); ++i) {
            expected.push_back("progress " + std::to_string(row.values[i]));
            expected.push_back("extract " + std::to_string(i) + " to @\\" + row.names[i]);
        }
        expected.insert(expected.end(), kLaunched.begin(), kLaunched.end());
        EXPECT_EQ(RunInstaller(row.payload).timeline, expected);
    }
}

// Entries in subfolders get a notice captioned with their name, are skipped, and advance the
// progress like the others; the run goes on to the launch.
TEST_F(InstallerRun, EntriesInSubfoldersAreSkippedWithANotice) {
    const Outcome run = RunInstaller(PackFixture("subfolders.zip"));
    EXPECT_EQ(run.timeline,
              Join({kOpened,
                    {"progress 25", "extract 0 to @\\setup.exe", "progress 50",
                     "extract 1 to @\\readme.txt", "progress 75",
                     "box docs/: Subdirectories not implemented in installer!", "progress 100",
                     "box docs/guide.txt: Subdirectories not implemented in installer!"},
                    kLaunched}));
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_NE(run.boxes[0].owner, nullptr);
    EXPECT_EQ(run.boxes[0].type, MB_OK);
    EXPECT_FALSE(fs::exists(TempFolder() / run.left.at(0) / "docs"));
}

struct NameRow {
    const char* name;
    bool isSetup;
};

TEST_F(InstallerRun, OnlyTheWholeNameSetupExeInAnyCaseOfItsLettersIsTheSetupProgram) {
    const NameRow rows[] = {
        {"setup.exe", true},      {"SETUP.EXE", true},       {"Setup.Exe", true},
        {"setup.exe ", false},    {"setup.exe.", false},     {" setup.exe", false},
        {"xsetup.exe", false},    {"setup.ex", false},       {"setup.exe.txt", false},
        {"bin/setup.exe", false}, {"bin\\setup.exe", false},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.name + "\"");
        StartAfresh();
        const Outcome run = RunInstaller(Zip({{row.name, kSetup}, {"readme.txt", "r"}}));
        const Timeline& events = run.timeline;
        const bool launched =
            std::find(events.begin(), events.end(), "launch @\\setup.exe") != events.end();
        const bool missed =
            std::find(events.begin(), events.end(),
                      "box Error: Did not find 'setup.exe' in payload") != events.end();
        EXPECT_EQ(launched, row.isSetup);
        EXPECT_EQ(missed, !row.isSetup);
    }
}

// ---------------------------------------------------------------------------------------------
// Cancel

enum class CloseBy { MessageKeepingTheBoxUp, MessageThenOk, AltF4ThenOk };

struct CancelRow {
    const char* what;
    const char* caption; // the notice during which the user closes the square
    CloseBy how;
    Timeline tail; // what follows the notice
};

// Closing the square ends the run at the next pump, between entries or just before the launch:
// no message, the archive closed, the folder deleted at once, nothing started.
TEST_F(InstallerRun, ClosingTheSquareCancelsAtTheNextPump) {
    const Timeline insideTheLoop = {"progress 100", "close archive", "delete now @"};
    const CancelRow rows[] = {
        {"while a notice is up", "docs/", CloseBy::MessageKeepingTheBoxUp, insideTheLoop},
        {"between entries", "docs/", CloseBy::MessageThenOk, insideTheLoop},
        {"with Alt+F4 between entries", "docs/", CloseBy::AltF4ThenOk, insideTheLoop},
        {"during the last entry: before the launch",
         "docs/guide.txt",
         CloseBy::MessageThenOk,
         {"close archive", "delete now @"}},
        {"while the last notice is up",
         "docs/guide.txt",
         CloseBy::MessageKeepingTheBoxUp,
         {"close archive", "delete now @"}},
    };
    for (const CancelRow& row : rows) {
        SCOPED_TRACE(row.what);
        StartAfresh();
        const std::string caption = row.caption;
        const Outcome run = RunInstaller(
            PackFixture("subfolders.zip"), [&](const layer::MessageBoxShown& box, int) {
                if (box.caption != caption)
                    return IDOK;
                if (row.how == CloseBy::AltF4ThenOk)
                    layer::PressKeys(box.owner, VK_F4, true);
                else
                    PostMessageA(box.owner, WM_CLOSE, 0, 0);
                return row.how == CloseBy::MessageKeepingTheBoxUp ? 0 : IDOK;
            });
        Timeline expected =
            Join({kOpened,
                  Unpacked({"setup.exe", "readme.txt"}, 4),
                  {"progress 75", "box docs/: Subdirectories not implemented in installer!"}});
        if (caption == "docs/guide.txt")
            expected.insert(expected.end(),
                            {"progress 100",
                             "box docs/guide.txt: Subdirectories not implemented in installer!"});
        expected.insert(expected.end(), row.tail.begin(), row.tail.end());
        EXPECT_EQ(run.timeline, expected);
        EXPECT_TRUE(run.launches.empty());
        EXPECT_TRUE(run.left.empty());
        EXPECT_EQ(run.exitCode, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The DLL search

TEST_F(InstallerRun, RestrictsTheDllSearchFirstWhereTheSystemHasTheCall) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "a system with SetDefaultDllDirectories" : "one without");
        StartAfresh();
        // The run's first step fails, and by then the search is restricted already.
        DWORD atFirstBox = 0xFFFFFFFF;
        RunInstaller(
            PackFixture("ok.zip"),
            [&](const layer::MessageBoxShown&, int) {
                atFirstBox = layer::DefaultDllDirectories();
                return IDOK;
            },
            [&] {
                layer::SetDllDirectoriesAvailable(available);
                layer::InjectFault({Call::RegisterClassExA, 1, ERROR_NOT_ENOUGH_MEMORY});
            });
        EXPECT_EQ(atFirstBox, available ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0u);
    }
    // Without the call, the run goes all the way.
    StartAfresh();
    const Outcome run = RunInstaller(PackFixture("ok.zip"), nullptr,
                                     [] { layer::SetDllDirectoriesAvailable(false); });
    EXPECT_EQ(run.timeline, Join({kOpened, Unpacked({"setup.exe", "readme.txt"}), kLaunched}));
}

// ---------------------------------------------------------------------------------------------
// Every platform call failed in turn

std::size_t Count(const Timeline& events, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(),
                      [&](const std::string& event) { return event.rfind(prefix, 0) == 0; }));
}

// Fails the Nth platform call of a run that would launch, for N = 1, 2, ... until a run meets no
// fault: every run ends with 0, closes what it opened, destroys the square, and hands a folder
// it made to one disposal (a deletion at once that fails is followed by the one at restart).
TEST_F(InstallerRun, AFailureOfAnyPlatformCallEndsTheRunCleanly) {
    const Bytes payload = PackFixture("subfolders.zip");
    for (unsigned nth = 1;; ++nth) {
        SCOPED_TRACE("call " + std::to_string(nth));
        StartAfresh();
        const Outcome run = RunInstaller(payload, nullptr, [nth] {
            layer::InjectFault({Call::Any, nth, ERROR_NOT_ENOUGH_MEMORY});
        });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_LE(Count(run.timeline, "open archive"), 1u);
        EXPECT_EQ(Count(run.timeline, "close archive"),
                  Count(run.timeline, "open archive") - Count(run.timeline, "open archive: f"));
        const std::size_t now = Count(run.timeline, "delete now");
        const std::size_t atRestart = Count(run.timeline, "delete at restart");
        EXPECT_LE(now, 1u);
        EXPECT_LE(atRestart, 1u);
        if (now == 1 && atRestart == 1) {
            const auto deleted =
                std::find(run.timeline.begin(), run.timeline.end(), "delete now @");
            ASSERT_NE(deleted, run.timeline.end());
            EXPECT_EQ(std::next(deleted), std::prev(run.timeline.end()))
                << "only a failed deletion at once is followed by one at restart";
        }
        for (const std::string& name : run.left) {
            if (fs::is_directory(TempFolder() / name)) {
                EXPECT_GE(now + atRestart, 1u) << name << " was made and left without a disposal";
            }
        }
        if (layer::FaultsFired() == 0)
            break;
    }
}

} // namespace
} // namespace test

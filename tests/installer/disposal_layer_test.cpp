// Temporary folder disposal over the Linux layer (native only): what ScheduleFolderDeletion
// registers with the platform, every byte it writes to the start-up file, what it does when
// the platform or the file system fails it, and the request DeleteFolderNow makes of the shell.
#include "installer.h"
#include "layer_control.h"
#include "platform_test_support.h"
#include "system_control.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {
namespace {

using layer::Call;
using namespace std::string_literals;

constexpr DWORD kInjected = ERROR_HANDLE_EOF;

// A layer with a Windows folder, and folders to dispose of, in a scratch folder.
class Disposal : public ::testing::Test {
protected:
    void SetUp() override {
        layer::ResetLayer();
        EXPECT_TRUE(CreateDirectoryA((scratch / "windows").c_str(), nullptr));
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        EXPECT_TRUE(CreateDirectoryA((scratch / "temp").c_str(), nullptr));
    }
    void TearDown() override { layer::ResetLayer(); }

public:
    // A new folder in "temp", named as the run names its folders, holding `entries` ("name" a
    // file, "name/" a folder, "a/b" inside one); its path in the platform's form.
    std::string MakeFolder(const std::vector<std::string>& entries) {
        const std::string folder = scratch / ("temp/zoinst" + std::to_string(++folders) + ".tmp");
        EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        for (const std::string& entry : entries) {
            if (entry.back() == '/')
                EXPECT_TRUE(CreateDirectoryA((folder + "/" + entry).c_str(), nullptr));
            else
                MakeFile(folder + "/" + entry, entry);
        }
        return PlatformName(folder);
    }
    // The worked example's folder: one.txt and two.txt, listed in that order.
    std::string ExampleFolder() { return MakeFolder({"one.txt", "two.txt"}); }

    std::string StartupFile() const { return scratch / "windows/wininit.ini"; }
    std::string NewStartupFile() const { return scratch / "windows/wininit.new"; }
    bool Exists(const std::string& path) const { return PathExists(path.c_str()); }

    std::vector<std::string> Registered() const {
        std::vector<std::string> paths;
        for (const layer::PendingOperation& operation : layer::PendingOperations())
            paths.push_back(operation.from + (operation.to.empty() ? "" : " -> " + operation.to));
        return paths;
    }

    ScratchFolder scratch;
    unsigned folders = 0;
};

// "@" in `text` stands for `folder`.
std::string Expand(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos;
         at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

// The example folder (ExampleFolder) in the start-up file, "@" standing for the folder: the
// section that a file which did not exist gets; a start-up file that was there already, and the
// same with the folder's entries merged in.
const std::string kExampleSection = "[rename]\r\nNUL=@\\one.txt\r\nNUL=@\\two.txt\r\nNUL=@\r\n\r\n";
const std::string kOldStartupText = "[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD.TXT\r\n";
const std::string kOldStartupTextMerged =
    "[boot]\r\na=1\r\n[Rename]\r\nNUL=@\\one.txt\r\nNUL=@\\two.txt\r\nNUL=@\r\nNUL=C:\\OLD.TXT\r\n";

// ---------------------------------------------------------------------------------------------
// Through the platform

struct PlatformRow {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> registered; // in order, relative to the folder; "" is the folder
};

TEST_F(Disposal, RegistersEveryEntryThenTheFolderWithThePlatform) {
    const PlatformRow rows[] = {
        {"files", {"one.txt", "two.txt", "Three"}, {"one.txt", "Three", "two.txt", ""}},
        {"an empty folder", {}, {""}},
        {"a subfolder, listed once",
         {"a.txt", "sub/", "sub/inner.txt", "sub/deeper/", "z.txt"},
         {"a.txt", "sub", "z.txt", ""}},
    };
    const std::string startupText = "[rename]\r\nNUL=C:\\OLD.TXT\r\n";
    MakeFile(StartupFile(), startupText);
    for (const PlatformRow& row : rows) {
        SCOPED_TRACE(row.what);
        layer::ResetLayer();
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        const std::string folder = MakeFolder(row.entries);
        ScheduleFolderDeletion(folder.c_str());
        std::vector<std::string> expected;
        for (const std::string& name : row.registered)
            expected.push_back(name.empty() ? folder : folder + "\\" + name);
        EXPECT_EQ(Registered(), expected);
        EXPECT_EQ(FileText(StartupFile()), startupText) << "the start-up file is not touched";
        EXPECT_FALSE(Exists(NewStartupFile()));
        EXPECT_TRUE(Exists(folder)) << "nothing is deleted before the restart";
        EXPECT_EQ(layer::OpenHandleCount(), 0u);
    }
}

TEST_F(Disposal, OnlyTheFirstRegistrationDecidesTheWay) {
    const std::string folder = ExampleFolder();
    layer::InjectFault({Call::MoveFileExA, 2, ERROR_ACCESS_DENIED, false, nullptr});
    ScheduleFolderDeletion(folder.c_str());
    EXPECT_EQ(Registered(), (std::vector<std::string>{folder + "\\one.txt", folder}))
        << "a later refusal leaves that path on disk and changes nothing else";
    EXPECT_FALSE(Exists(StartupFile()));
}

// A restart deletes no read-only file, so every entry listed loses that attribute, and that
// attribute alone, whichever way its deletion is then asked for.
TEST_F(Disposal, ListedEntriesLoseTheirReadOnlyAttributeOnBothWays) {
    for (const DWORD refusal : {NO_ERROR, ERROR_ACCESS_DENIED}) {
        SCOPED_TRACE(refusal == NO_ERROR ? "through the platform" : "through the start-up file");
        layer::ResetLayer();
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        layer::RefuseDelayedMoves(refusal);
        const std::string folder = MakeFolder({"locked.txt", "plain.txt", "sub/"});
        const std::string locked = folder + "\\locked.txt";
        const std::string sub = folder + "\\sub";
        ASSERT_TRUE(
            SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_READONLY));

        ScheduleFolderDeletion(folder.c_str());
        EXPECT_EQ(GetFileAttributesA(locked.c_str()), FILE_ATTRIBUTE_HIDDEN);
        EXPECT_EQ(GetFileAttributesA((folder + "\\plain.txt").c_str()), FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(layer::PendingOperations().size(), refusal == NO_ERROR ? 4u : 0u);
        EXPECT_EQ(Exists(StartupFile()), refusal != NO_ERROR);
    }
}

// ---------------------------------------------------------------------------------------------
// Through the start-up file, byte for byte

struct StartupRow {
    const char* what;
    std::optional<std::string> before; // nullopt: no start-up file
    std::string after;                 // "@" stands for the folder
    bool emptyFolder = false;          // the folder holds nothing (else one.txt, two.txt)
};

TEST_F(Disposal, WritesTheStartupFileByteForByte) {
    const std::string entries = "NUL=@\\one.txt\r\nNUL=@\\two.txt\r\nNUL=@\r\n";
    const StartupRow rows[] = {
        {"no start-up file", std::nullopt, kExampleSection},
        {"a file of 0 bytes", "", kExampleSection},
        {"a [Rename] section", kOldStartupText, kOldStartupTextMerged},
        {"no section, LF ends, none at the end", "[boot]\na=1",
         "[boot]\r\na=1\r\n" + kExampleSection},
        {"an empty folder", std::nullopt, "[rename]\r\nNUL=@\r\n\r\n", true},
        {"[RENAME]", "[RENAME]\r\nNUL=x\r\n", "[RENAME]\r\n" + entries + "NUL=x\r\n"},
        {"a blank before the header", " [rename]\r\nNUL=x\r\n",
         " [rename]\r\nNUL=x\r\n" + kExampleSection},
        {"a blank after the header", "[rename] \r\n", "[rename] \r\n" + kExampleSection},
        {"two sections: only the first gets the entries",
         "[rename]\r\nNUL=x\r\n[rename]\r\nNUL=y\r\n",
         "[rename]\r\n" + entries + "NUL=x\r\n[rename]\r\nNUL=y\r\n"},
        {"CR, LF and CR LF ends", "a\rb\nc\r\nd\r", "a\r\nb\r\nc\r\nd\r\n" + kExampleSection},
        {"empty lines in every form", "a\r\n\nb\r\rc\n\nd\r\n\r\n\n",
         "a\r\n\r\nb\r\n\r\nc\r\n\r\nd\r\n\r\n\r\n" + kExampleSection},
        {"a header ended by a lone CR", "x\r[rename]\rNUL=y",
         "x\r\n[rename]\r\n" + entries + "NUL=y\r\n"},
        {"NUL bytes that pad the end", "[boot]\r\n\0\0\0"s, "[boot]\r\n" + kExampleSection},
    };
    for (const StartupRow& row : rows) {
        SCOPED_TRACE(row.what);
        layer::ResetLayer();
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        layer::RefuseDelayedMoves(ERROR_ACCESS_DENIED);
        const std::string folder = row.emptyFolder ? MakeFolder({}) : ExampleFolder();
        if (row.before)
            MakeFile(StartupFile(), *row.before);
        else
            DeleteFileA(StartupFile().c_str());

        ScheduleFolderDeletion(folder.c_str());
        EXPECT_EQ(FileText(StartupFile()), Expand(row.after, folder));
        EXPECT_FALSE(Exists(NewStartupFile()));
        EXPECT_TRUE(layer::PendingOperations().empty());
        EXPECT_EQ(layer::OpenHandleCount(), 0u);
    }
}

TEST_F(Disposal, AWindowsFolderEndingInABackslashGetsTwoInARow) {
    // Only the text is appended: "...\windows\" + "\wininit.ini", which names the same file.
    layer::SetWindowsFolder(PlatformName(scratch / "windows") + "\\");
    layer::RefuseDelayedMoves(ERROR_ACCESS_DENIED);
    const std::string folder = ExampleFolder();
    ScheduleFolderDeletion(folder.c_str());
    EXPECT_EQ(FileText(StartupFile()), Expand(kExampleSection, folder));
}

// ---------------------------------------------------------------------------------------------
// Nothing is ever lost

struct KeptRow {
    const char* what;
    void (*setup)(Disposal&, std::vector<test::Handle>& held);
};

TEST_F(Disposal, AStartupFileThatCannotBeRewrittenIsLeftAsItWas) {
    const KeptRow rows[] = {
        {"another program holds it open",
         [](Disposal& d, std::vector<Handle>& held) {
             held.push_back(Open(d.StartupFile(), GENERIC_READ, 0, OPEN_EXISTING));
         }},
        {"its size cannot be had",
         [](Disposal&, std::vector<Handle>&) {
             layer::InjectFault({Call::GetFileSize, 1, kInjected, false, nullptr});
         }},
        {"it cannot be read",
         [](Disposal&, std::vector<Handle>&) {
             layer::InjectFault({Call::ReadFile, 1, kInjected, false, nullptr});
         }},
        {"it holds more after a NUL",
         [](Disposal& d, std::vector<Handle>&) {
             MakeFile(d.StartupFile(), kOldStartupText + "\0more"s);
         }},
        {"the new file cannot be created",
         [](Disposal&, std::vector<Handle>&) {
             layer::InjectFault({Call::CreateFileA, 2, kInjected, false, nullptr});
         }},
        {"the new file's name is taken by a read-only file",
         [](Disposal& d, std::vector<Handle>&) {
             MakeFile(d.NewStartupFile(), "someone else's");
             SetFileAttributesA(d.NewStartupFile().c_str(), FILE_ATTRIBUTE_READONLY);
         }},
        {"a write fails",
         [](Disposal&, std::vector<Handle>&) {
             layer::InjectFault({Call::WriteFile, 1, kInjected, false, nullptr});
         }},
        {"the disk is full", [](Disposal&, std::vector<Handle>&) { layer::FillDiskAfter(20); }},
        {"the replacement fails",
         [](Disposal&, std::vector<Handle>&) {
             // The first MoveFileExA is the refused registration.
             layer::InjectFault({Call::MoveFileExA, 2, ERROR_ACCESS_DENIED, false, nullptr});
         }},
        {"no Windows folder", [](Disposal&, std::vector<Handle>&) { layer::SetWindowsFolder(""); }},
        {"a Windows folder too long for the file name",
         [](Disposal& d, std::vector<Handle>&) {
             // It fits in MAX_PATH characters; with "\\wininit.ini" it would not.
             std::string folder = PlatformName(d.scratch / "windows") + "\\";
             folder.resize(MAX_PATH - 8, 'w');
             layer::SetWindowsFolder(folder);
         }},
    };
    for (const KeptRow& row : rows) {
        SCOPED_TRACE(row.what);
        layer::ResetLayer();
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        layer::RefuseDelayedMoves(ERROR_ACCESS_DENIED);
        const std::string folder = ExampleFolder();
        MakeFile(StartupFile(), kOldStartupText);
        std::vector<Handle> held;
        row.setup(*this, held);
        const std::string before = FileText(StartupFile());
        const bool newFileBefore = Exists(NewStartupFile());

        ScheduleFolderDeletion(folder.c_str());
        held.clear();
        layer::ClearFaults();
        EXPECT_EQ(FileText(StartupFile()), before);
        EXPECT_EQ(Exists(NewStartupFile()), newFileBefore) << "no new file is left behind";
        EXPECT_EQ(layer::OpenHandleCount(), 0u);
        SetFileAttributesA(NewStartupFile().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(NewStartupFile().c_str());
    }
}

// A file of 4 GiB or more would read as its size's low half only, and be replaced by that much.
TEST_F(Disposal, AStartupFileOf4GiBOrMoreIsLeftAlone) {
    const std::string folder = ExampleFolder();
    layer::RefuseDelayedMoves(ERROR_ACCESS_DENIED);
    MakeFile(StartupFile(), kOldStartupText);
    const std::uintmax_t size = 0x100000000ull + kOldStartupText.size();
    std::filesystem::resize_file(StartupFile(), size); // sparse: the rest reads as NUL bytes
    ScheduleFolderDeletion(folder.c_str());
    EXPECT_EQ(std::filesystem::file_size(StartupFile()), size);
    EXPECT_FALSE(Exists(NewStartupFile()));
}

// Every call the start-up file path makes, failed in turn: the file is either as it was or
// holds every old line with the folder's entries, and nothing else is left behind.
TEST_F(Disposal, NoFailedCallLosesALine) {
    const std::string folder = ExampleFolder();
    const std::string complete = Expand(kOldStartupTextMerged, folder);
    unsigned nth = 1;
    for (;; ++nth) {
        SCOPED_TRACE(testing::Message() << "call " << nth << " fails");
        layer::ResetLayer();
        layer::SetWindowsFolder(PlatformName(scratch / "windows"));
        layer::RefuseDelayedMoves(ERROR_ACCESS_DENIED);
        MakeFile(StartupFile(), kOldStartupText);
        layer::InjectFault({Call::Any, nth, kInjected, false, nullptr});
        ScheduleFolderDeletion(folder.c_str());
        const bool fired = layer::FaultsFired() > 0;
        layer::ClearFaults();

        const std::string after = FileText(StartupFile());
        if (after != kOldStartupText) {
            // A failed listing leaves fewer entries; never fewer old lines.
            std::string withoutEntries;
            std::size_t start = 0;
            bool folderLine = false;
            for (std::size_t end; (end = after.find("\r\n", start)) != std::string::npos;
                 start = end + 2) {
                const std::string line = after.substr(start, end - start);
                folderLine = folderLine || line == "NUL=" + folder;
                if (line.rfind("NUL=" + folder, 0) != 0)
                    withoutEntries += line + "\r\n";
            }
            EXPECT_EQ(withoutEntries, kOldStartupText);
            EXPECT_TRUE(folderLine) << after;
        }
        EXPECT_FALSE(Exists(NewStartupFile()));
        EXPECT_EQ(layer::OpenHandleCount(), 0u);
        if (!fired) {
            EXPECT_EQ(after, complete);
            break;
        }
    }
}

// A system without MoveFileExA: it refuses the registration, and the new start-up file takes
// the old one's place in two steps.
TEST_F(Disposal, WithoutMoveFileExTheOldFileGoesOnlyOnceTheNewOneIsComplete) {
    const std::string folder = ExampleFolder();
    const std::string complete = Expand(kOldStartupTextMerged, folder);
    for (const bool renameFails : {false, true}) {
        SCOPED_TRACE(renameFails ? "the rename fails" : "the rename works");
        MakeFile(StartupFile(), kOldStartupText);
        layer::InjectFault({Call::MoveFileExA, 1, ERROR_CALL_NOT_IMPLEMENTED, true, nullptr});
        if (renameFails)
            layer::InjectFault({Call::MoveFileA, 1, kInjected, false, nullptr});
        ScheduleFolderDeletion(folder.c_str());
        layer::ClearFaults();
        if (renameFails) {
            EXPECT_FALSE(Exists(StartupFile()));
            EXPECT_EQ(FileText(NewStartupFile()), complete) << "every line waits here";
            DeleteFileA(NewStartupFile().c_str());
        } else {
            EXPECT_EQ(FileText(StartupFile()), complete);
            EXPECT_FALSE(Exists(NewStartupFile()));
        }
    }
    // With no start-up file at all, the rename alone puts the new one in place.
    DeleteFileA(StartupFile().c_str());
    layer::InjectFault({Call::MoveFileExA, 1, ERROR_CALL_NOT_IMPLEMENTED, true, nullptr});
    ScheduleFolderDeletion(folder.c_str());
    EXPECT_EQ(FileText(StartupFile()), Expand(kExampleSection, folder));
}

// A start-up file that appears while the new one is written is not replaced.
TEST_F(Disposal, AStartupFileThatWasNotThereIsNeverReplaced) {
    const std::string folder = ExampleFolder();
    layer::RefuseDelayedMoves(ERROR_ACCESS_DENIED);
    // PathExists is the first look at the start-up file; failing it stands for "not there yet".
    layer::InjectFault({Call::GetFileAttributesA, 1, ERROR_FILE_NOT_FOUND, false, nullptr});
    MakeFile(StartupFile(), kOldStartupText);
    ScheduleFolderDeletion(folder.c_str());
    EXPECT_EQ(FileText(StartupFile()), kOldStartupText);
    EXPECT_FALSE(Exists(NewStartupFile()));
}

// ---------------------------------------------------------------------------------------------
// DeleteFolderNow's request

TEST_F(Disposal, DeleteFolderNowAsksTheShellQuietlyAndNotForTheRecycleBin) {
    ASSERT_TRUE(CreateDirectoryA((scratch / "bin").c_str(), nullptr));
    layer::SetRecycleBin(PlatformName(scratch / "bin"));
    const std::string folder = MakeFolder({"setup.exe", "sub/", "sub/data"});
    EXPECT_EQ(DeleteFolderNow(folder.c_str()), 0);
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "bin")) << "nothing in the recycle bin";

    const std::vector<layer::ShellOperation> log = layer::ShellOperations();
    ASSERT_EQ(log.size(), 1u);
    const SHFILEOPSTRUCTA& request = log[0].request;
    EXPECT_EQ(request.hwnd, nullptr);
    EXPECT_EQ(request.wFunc, FO_DELETE);
    EXPECT_EQ(log[0].sources, std::vector<std::string>{folder});
    EXPECT_EQ(request.pTo, nullptr);
    EXPECT_EQ(request.fFlags, 0x0414);
    EXPECT_FALSE(request.fAnyOperationsAborted);
    EXPECT_EQ(request.hNameMappings, nullptr);
    EXPECT_EQ(request.lpszProgressTitle, nullptr);
}

} // namespace
} // namespace test

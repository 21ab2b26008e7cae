// The Linux layer's control of the machine around it (native only): the Windows folder a test
// sets, the delayed operations MoveFileExA records, the simulated restart that carries them out
// with the start-up file, the shell's recycle bin and log, and the text stream's failures. The
// restart's rules are those Wine's "wineboot -r" showed; the installer's restart checks hold the
// two side by side.
#include "layer_control.h"
#include "platform_test_support.h"
#include "system_control.h"

#include <filesystem>
#include <string>
#include <vector>

namespace test {
namespace {

using layer::Call;
using namespace std::string_literals;

constexpr DWORD kUntouched = 0x12345;
constexpr DWORD kInjected = ERROR_HANDLE_EOF;

bool Exists(const std::string& path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

class SystemControl : public ::testing::Test {
protected:
    void SetUp() override { layer::ResetLayer(); }
    void TearDown() override { layer::ResetLayer(); }
};

// ---------------------------------------------------------------------------------------------
// The Windows folder

TEST_F(SystemControl, TheWindowsFolderIsWhatTheTestSet) {
    char buffer[MAX_PATH] = "#";
    SetLastError(kUntouched);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_STREQ(buffer, "#");

    for (const std::string folder : {"C:\\tmp\\win", "C:\\"}) {
        layer::SetWindowsFolder(folder);
        const auto length = static_cast<UINT>(folder.size());
        EXPECT_EQ(GetWindowsDirectoryA(buffer, length), length + 1) << folder;
        EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), length) << folder;
        EXPECT_EQ(std::string(buffer), folder);
    }
    layer::ResetLayer();
    EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 0u);
}

// ---------------------------------------------------------------------------------------------
// Delayed moves

TEST_F(SystemControl, DelayedMovesAreRecordedInOrderAsFullNames) {
    ScratchFolder scratch;
    MakeFile(scratch / "a.txt");
    ScopedCurrentFolder back;
    ASSERT_TRUE(SetCurrentDirectoryA(scratch.path().c_str()));
    const std::string base = PlatformName(scratch.path());
    EXPECT_TRUE(MoveFileExA("a.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(
        MoveFileExA((base + "\\missing\\b.txt").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        << "names are not looked at";
    EXPECT_TRUE(MoveFileExA((scratch / "c").c_str(), (scratch / "d").c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    const std::vector<layer::PendingOperation> pending = layer::PendingOperations();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].from, base + "\\a.txt");
    EXPECT_EQ(pending[0].to, "");
    EXPECT_EQ(pending[1].from, base + "\\missing\\b.txt");
    EXPECT_EQ(pending[2].from, base + "\\c");
    EXPECT_EQ(pending[2].to, base + "\\d");
    EXPECT_EQ(pending[2].flags, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    EXPECT_TRUE(Exists(scratch / "a.txt")) << "nothing moves before the restart";
}

TEST_F(SystemControl, DelayedMovesCanBeRefused) {
    ScratchFolder scratch;
    const std::string name = scratch / "a.txt";
    SetLastError(kUntouched);
    EXPECT_FALSE(
        MoveFileExA(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "documented for this pair";
    for (const DWORD error : {ERROR_ACCESS_DENIED, ERROR_CALL_NOT_IMPLEMENTED}) {
        layer::RefuseDelayedMoves(error);
        EXPECT_FALSE(MoveFileExA(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        EXPECT_EQ(GetLastError(), error);
    }
    EXPECT_EQ(layer::FaultsFired(), 0u);
    EXPECT_TRUE(layer::PendingOperations().empty());
    layer::RefuseDelayedMoves(NO_ERROR);
    EXPECT_TRUE(MoveFileExA(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(layer::PendingOperations().size(), 1u);
    layer::ResetLayer();
    EXPECT_TRUE(layer::PendingOperations().empty());
}

// ---------------------------------------------------------------------------------------------
// The restart: pending operations

TEST_F(SystemControl, RestartCarriesOutPendingOperationsInOrder) {
    ScratchFolder scratch;
    const std::string f = scratch / "f";
    ASSERT_TRUE(CreateDirectoryA(f.c_str(), nullptr));
    for (const char* name : {"a", "locked", "c", "g/g1", "full/x"}) {
        std::filesystem::create_directories(std::filesystem::path(f + "/" + name).parent_path());
        MakeFile(f + "/" + name);
    }
    ASSERT_TRUE(SetFileAttributesA((f + "/locked").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryA((f + "/empty").c_str(), nullptr));
    const auto later = [](const std::string& from, const char* to = nullptr) {
        EXPECT_TRUE(MoveFileExA(from.c_str(), to, MOVEFILE_DELAY_UNTIL_REBOOT)) << from;
    };
    later(f + "/a");
    later(f + "/locked");
    later(f + "/g/g1");
    later(f + "/g");
    later(f + "/full");
    later(f + "/empty");
    later(f + "/c", (f + "/d").c_str());
    later(f);
    later(f + "/missing");

    layer::SimulateRestart();
    EXPECT_TRUE(layer::PendingOperations().empty());
    EXPECT_FALSE(Exists(f + "/a"));
    EXPECT_TRUE(Exists(f + "/locked")) << "read-only files stay";
    EXPECT_FALSE(Exists(f + "/g")) << "a folder emptied by earlier deletions goes";
    EXPECT_TRUE(Exists(f + "/full/x")) << "a folder that holds anything stays";
    EXPECT_FALSE(Exists(f + "/empty"));
    EXPECT_FALSE(Exists(f + "/c"));
    EXPECT_TRUE(Exists(f + "/d"));
    EXPECT_TRUE(Exists(f)) << "it still holds what stayed";
}

// ---------------------------------------------------------------------------------------------
// The restart: the start-up file

struct StartupFileRow {
    const char* what;
    std::string text; // "@" stands for the folder of files h1 to h4 and empty folder h5
    const char* left; // which of them are still there: '1' to '5'
    bool readOnlyH4 = false;
};

TEST_F(SystemControl, RestartCarriesOutTheFirstRenameSection) {
    const StartupFileRow rows[] = {
        {"CR LF lines", "[boot]\r\nNUL=@\\h4\r\n[rename]\r\nNUL=@\\h1\r\nNUL=@\\h2\r\n", "345"},
        {"letter case of header and key", "[ReNaMe]\r\nnul=@\\h1\r\nNul=@\\h2\r\n", "345"},
        {"blanks around header, key and path", " [rename] \r\n NUL = @\\h1 \r\n", "2345"},
        {"LF and CR lines, no last terminator", "[rename]\nNUL=@\\h1\rNUL=@\\h2\nNUL=@\\h3", "45"},
        {"first section only",
         "[rename]\r\nNUL=@\\h1\r\n[other]\r\nNUL=@\\h2\r\n"
         "[rename]\r\nNUL=@\\h3\r\n",
         "2345"},
        {"a blank header first", " [rename]\r\nNUL=@\\h1\r\n[rename]\r\nNUL=@\\h2\r\n", "2345"},
        {"the text ends at a NUL", "[rename]\r\nNUL=@\\h1\r\n\0NUL=@\\h2\r\n"s, "2345"},
        {"renames are left alone", "[rename]\r\n@\\h4=@\\h1\r\n", "12345"},
        {"folders are left alone", "[rename]\r\nNUL=@\\h5\r\nNUL=@\\h5\\\r\n", "12345"},
        {"read-only files are left alone", "[rename]\r\nNUL=@\\h4\r\n", "12345", true},
    };
    for (const StartupFileRow& row : rows) {
        SCOPED_TRACE(row.what);
        layer::ResetLayer();
        ScratchFolder scratch;
        const std::string windows = scratch / "windows";
        ASSERT_TRUE(CreateDirectoryA(windows.c_str(), nullptr));
        layer::SetWindowsFolder(PlatformName(windows));
        for (const char* name : {"h1", "h2", "h3", "h4"})
            MakeFile(scratch / name);
        ASSERT_TRUE(CreateDirectoryA((scratch / "h5").c_str(), nullptr));
        if (row.readOnlyH4) {
            ASSERT_TRUE(SetFileAttributesA((scratch / "h4").c_str(), FILE_ATTRIBUTE_READONLY));
        }
        std::string text = row.text;
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, PlatformName(scratch.path()));
        MakeFile(windows + "/wininit.ini", text);
        MakeFile(windows + "/wininit.bak", "an older one");

        layer::SimulateRestart();
        std::string left;
        for (const char digit : {'1', '2', '3', '4', '5'})
            if (Exists(scratch / (std::string("h") + digit)))
                left += digit;
        EXPECT_EQ(left, row.left);
        EXPECT_FALSE(Exists(windows + "/wininit.ini"));
        EXPECT_EQ(FileText(windows + "/wininit.bak"), text);
    }
}

TEST_F(SystemControl, RestartWithoutAStartupFileOnlyCarriesOutPendingOperations) {
    ScratchFolder scratch;
    MakeFile(scratch / "a");
    ASSERT_TRUE(MoveFileExA((scratch / "a").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    layer::SimulateRestart(); // no Windows folder
    EXPECT_FALSE(Exists(scratch / "a"));
    layer::SetWindowsFolder(PlatformName(scratch.path()));
    layer::SimulateRestart(); // a Windows folder without a start-up file
    EXPECT_FALSE(Exists(scratch / "wininit.bak"));
}

// ---------------------------------------------------------------------------------------------
// The shell: recycle bin and log

int Delete(const std::string& name, FILEOP_FLAGS flags) {
    const std::string list = name + std::string(2, '\0');
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = flags;
    return SHFileOperationA(&operation);
}

TEST_F(SystemControl, OnlyAllowUndoFillsTheRecycleBin) {
    constexpr FILEOP_FLAGS kQuiet = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    ScratchFolder scratch;
    const std::string bin = scratch / "bin";
    ASSERT_TRUE(CreateDirectoryA(bin.c_str(), nullptr));
    const auto makeFolder = [&] {
        std::filesystem::create_directories(scratch / "folder/sub");
        MakeFile(scratch / "folder/sub/file.txt", "kept");
    };

    makeFolder();
    EXPECT_EQ(Delete(scratch / "folder", kQuiet | FOF_ALLOWUNDO), 0) << "no bin: gone for good";
    EXPECT_FALSE(Exists(scratch / "folder"));

    layer::SetRecycleBin(PlatformName(bin));
    makeFolder();
    EXPECT_EQ(Delete(scratch / "folder", kQuiet), 0);
    EXPECT_TRUE(std::filesystem::is_empty(bin));
    for (const char* recycled : {"folder", "folder (2)"}) {
        makeFolder();
        EXPECT_EQ(Delete(scratch / "folder", kQuiet | FOF_ALLOWUNDO), 0);
        EXPECT_FALSE(Exists(scratch / "folder"));
        EXPECT_EQ(FileText(bin + "/" + recycled + "/sub/file.txt"), "kept") << recycled;
    }
}

TEST_F(SystemControl, TheShellLogKeepsEachRequest) {
    ScratchFolder scratch;
    MakeFile(scratch / "a");
    const std::string list = scratch / "a" + '\0' + scratch / "missing" + std::string(2, '\0');
    SHFILEOPSTRUCTA operation{};
    operation.hwnd = reinterpret_cast<HWND>(0x40);
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_NOERRORUI;
    operation.lpszProgressTitle = "title";
    EXPECT_EQ(SHFileOperationA(&operation), static_cast<int>(ERROR_FILE_NOT_FOUND));

    const std::vector<layer::ShellOperation> log = layer::ShellOperations();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].request.hwnd, operation.hwnd);
    EXPECT_EQ(log[0].request.fFlags, FOF_NOERRORUI);
    EXPECT_EQ(log[0].request.lpszProgressTitle, operation.lpszProgressTitle);
    EXPECT_EQ(log[0].sources, (std::vector<std::string>{scratch / "a", scratch / "missing"}));
    EXPECT_EQ(log[0].result, static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(Exists(scratch / "a")) << "what went before the failure stays gone";
}

// ---------------------------------------------------------------------------------------------
// Search handles and the text stream under test control

TEST_F(SystemControl, SearchHandlesCountAsOpenHandles) {
    ScratchFolder scratch;
    WIN32_FIND_DATAA data{};
    const HANDLE search = FindFirstFileA((scratch / "*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(layer::OpenHandleCount(), 1u);
    EXPECT_FALSE(CloseHandle(search)) << "a search is not a file handle";
    layer::ResetLayer();
    EXPECT_EQ(layer::OpenHandleCount(), 0u);
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SystemControl, TheTextStreamUsesTheLayersCalls) {
    ScratchFolder scratch;
    const std::string name = PlatformName(scratch / "text.txt");
    std::FILE* stream = OpenTextOutput(name.c_str());
    ASSERT_NE(stream, nullptr) << "platform names work";
    EXPECT_EQ(layer::OpenHandleCount(), 1u);
    std::fputs("one\n", stream);
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(layer::OpenHandleCount(), 0u);
    EXPECT_EQ(FileText(scratch / "text.txt"), "one\r\n");

    layer::InjectFault({Call::CreateFileA, 1, kInjected, false, nullptr});
    EXPECT_EQ(OpenTextOutput(name.c_str()), nullptr);

    // A write the stream held back fails when it is closed, as the runtime's does.
    for (const bool diskFull : {false, true}) {
        stream = OpenTextOutput(name.c_str());
        ASSERT_NE(stream, nullptr);
        if (diskFull)
            layer::FillDiskAfter(3);
        else
            layer::InjectFault({Call::WriteFile, 1, kInjected, false, nullptr});
        EXPECT_GE(std::fputs("two\nthree\n", stream), 0) << "held back";
        EXPECT_EQ(std::fclose(stream), EOF) << "disk full: " << diskFull;
        EXPECT_EQ(layer::OpenHandleCount(), 0u);
        layer::ClearFaults();
    }
}

} // namespace
} // namespace test

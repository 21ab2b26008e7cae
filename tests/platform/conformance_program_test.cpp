// What a program asks about itself and of the system: modules and the DLL search, its
// resources, temporary file names, wsprintfA and the shell's launch, as the platform documents
// them (or, where it is silent, as Wine shows them). The same source runs against the Linux
// layer and, from the Windows builds, against real Win32 under Wine. Launches that succeed are
// left to the installer's tests: here they would start programs.
#include "platform_test_support.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace test {
namespace {

using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(Program, TheKernelModuleOffersSetDefaultDllDirectories) {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetModuleHandleA("KERNEL32"), kernel);
    EXPECT_NE(GetModuleHandleA(nullptr), kernel);
    SetLastError(NO_ERROR);
    EXPECT_EQ(GetModuleHandleA("plainsfx-no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(NO_ERROR);
    EXPECT_EQ(GetProcAddress(kernel, "PlainsfxNoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    const FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
    ASSERT_NE(found, nullptr);
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(found));
    for (const DWORD refused : {DWORD{0}, DWORD{0x12345678}}) {
        SetLastError(NO_ERROR);
        EXPECT_FALSE(setDefaultDllDirectories(refused)) << refused;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << refused;
    }
    EXPECT_TRUE(setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

TEST(Program, AProgramWithoutResourcesFindsNone) {
    SetLastError(NO_ERROR);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
}

// "<folder>\<prefix><hex>.tmp": the hexadecimal number the call returns, in either case.
bool IsTempName(const std::string& name, const std::string& start, UINT number) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", number);
    return Lower(name) == Lower(start + hex + ".tmp");
}

TEST(Program, GetTempFileNameMakesAnEmptyFileUnderANewName) {
    ScratchFolder scratch;
    const std::string folder = scratch.path();
    char first[MAX_PATH];
    char second[MAX_PATH];
    const UINT one = GetTempFileNameA(folder.c_str(), "zoinst", 0, first);
    const UINT two = GetTempFileNameA((folder + "\\").c_str(), "zoinst", 0, second);
    ASSERT_NE(one, 0u);
    ASSERT_NE(two, 0u);
    EXPECT_NE(one, two);
    EXPECT_LE(one, 0xFFFFu);
    // The prefix is cut to three characters, and exactly one backslash joins the folder.
    EXPECT_TRUE(IsTempName(first, folder + "\\zoi", one)) << first;
    EXPECT_TRUE(IsTempName(second, folder + "\\zoi", two)) << second;
    for (const char* name : {first, second}) {
        Handle file(CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file.valid()) << name;
        EXPECT_EQ(GetFileSize(file.get(), nullptr), 0u) << name;
    }

    // A number of its own: the low 16 bits name the file, and nothing is made.
    char named[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), "zo", 0x12345, named), 0x2345u);
    EXPECT_TRUE(IsTempName(named, folder + "\\zo", 0x2345)) << named;
    EXPECT_EQ(GetFileAttributesA(named), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), nullptr, 0xABC, named), 0xABCu);
    EXPECT_TRUE(IsTempName(named, folder + "\\", 0xABC)) << named;

    // A folder that does not exist (the documentation names no error; Wine's is this one).
    SetLastError(NO_ERROR);
    EXPECT_EQ(GetTempFileNameA((folder + "\\missing").c_str(), "zoi", 0, named), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(Program, WsprintfJoinsStringsAndStopsAt1023Characters) {
    char buffer[2048];
    EXPECT_EQ(wsprintfA(buffer, "%s\\%s", "C:\\temp\\zoi1A2B.tmp", "setup.exe"), 29);
    EXPECT_STREQ(buffer, "C:\\temp\\zoi1A2B.tmp\\setup.exe");
    EXPECT_EQ(wsprintfA(buffer, "%s|100%%", static_cast<const char*>(nullptr)), 11);
    EXPECT_STREQ(buffer, "(null)|100%");

    // The platform's buffer is 1,024 bytes: the text is cut there, with its NUL.
    const std::string longText(1500, 'x');
    std::memset(buffer, '#', sizeof buffer);
    wsprintfA(buffer, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(buffer), 1023u);
    EXPECT_EQ(buffer[1024], '#');
}

TEST(Program, OpeningAFileThatIsNotThereFailsWithoutStartingAnything) {
    ScratchFolder scratch;
    const std::string missing = scratch / "setup.exe";
    SHELLEXECUTEINFOA launch{};
    launch.cbSize = sizeof launch;
    launch.fMask = SEE_MASK_FLAG_NO_UI;
    launch.lpVerb = "open";
    launch.lpFile = missing.c_str();
    launch.nShow = SW_SHOWNORMAL;
    SetLastError(NO_ERROR);
    EXPECT_FALSE(ShellExecuteExA(&launch));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(launch.hInstApp), static_cast<ULONG_PTR>(SE_ERR_FNF));
    EXPECT_EQ(launch.hProcess, nullptr);
}

} // namespace
} // namespace test

// The stub's run, from WinMain to its exit code: the payload from the stub's own resources, a new
// temporary folder, the unpacking loop with progress and cancel, the launch of setup.exe, and
// the folder's disposal. installer.h describes every step and every message.
//
// The stub's own code needs nothing of the C runtime's start-up: no static constructors, no
// exceptions; WinMain is all an entry point has to call.
#include "archive.h"
#include "installer.h"
#include "installer_internal.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr WORD kPayloadId = 1;
constexpr char kTemporaryPrefix[] = "zoinst";
constexpr char kSubfolderNotice[] = "Subdirectories not implemented in installer!";
constexpr char kUnpackFailure[] = "Failure unzipping part of payload";

// The call that shields the stub from planted DLLs does not exist before Windows 8 (or before
// the update that brought it to Windows 7), so it is looked up rather than imported.
void RestrictDllSearchToSystemFolder() {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr)
        return;
    const FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (found == nullptr)
        return;
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(found));
    setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// "setup.exe" exactly, the letters A to Z in either case.
bool IsSetupName(const char* name) {
    return EqualsFoldingAsciiLetters(name, std::strlen(name), SETUP_PROGRAM_NAME);
}

bool InSubfolder(const ArchiveEntry& entry) {
    return std::strpbrk(entry.name, "/\\") != nullptr ||
           (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether "folder\name" fits a MAX_PATH buffer with its NUL.
bool FitsJoined(const char* folder, const char* name) {
    return std::strlen(folder) + 1 + std::strlen(name) < MAX_PATH;
}

// Makes the run's own new folder in the temporary folder; false, with nothing left behind that
// the run did not make, when there is none to be had.
bool MakeTemporaryFolder(char (&folder)[MAX_PATH]) {
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, base);
    if (length == 0 || length >= MAX_PATH)
        return false;
    if (GetTempFileNameA(base, kTemporaryPrefix, 0, folder) == 0)
        return false;
    // The unique name is kept by the empty file GetTempFileNameA made; the folder takes it over.
    DeleteFileA(folder);
    // The setup path must fit too; on most systems the folder could not even be made then.
    if (!FitsJoined(folder, SETUP_PROGRAM_NAME))
        return false;
    // Should the name have been taken again in between, the folder is not ours: never unpack
    // into it, and never delete it.
    return CreateDirectoryA(folder, nullptr) != FALSE;
}

// Starts folder\setup.exe without waiting for it; the square goes once it has started.
void LaunchSetup(HWND window, const char* folder) {
    char setupPath[MAX_PATH];
    wsprintfA(setupPath, "%s\\setup.exe", folder);
    SHELLEXECUTEINFOA launch{};
    launch.cbSize = sizeof launch;
    launch.fMask = 0;
    launch.hwnd = window;
    launch.lpVerb = "open";
    launch.lpFile = setupPath;
    launch.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExA(&launch))
        ShowWindow(window, SW_HIDE);
    else
        MessageBoxA(window, "Error launching setup program", setupPath, MB_OK);
}

// Deletes the run's folder at once. What the deletion could not remove (a file still held open,
// say by a virus scanner reading the setup.exe just written) is left to the next restart
// rather than to stay in the temporary folder for good.
void DisposeOfFolderNow(const char* folder) {
    if (DeleteFolderNow(folder) != 0)
        ScheduleFolderDeletion(folder);
}

// Unpacks every entry into `folder` and starts setup.exe; every path disposes of the folder
// once and closes the archive once.
void UnpackAndLaunch(HWND window, ArchiveHandle* archive, std::int32_t count, const char* folder) {
    ArchiveEntry entry;
    ArchiveStatus lastStatus = ARC_OK;
    bool setupFound = false;
    LONG progressTotal = 100;
    for (std::int32_t i = 0; i < count; ++i) {
        SetWindowLongA(window, GWL_USERDATA, progressTotal / count);
        InvalidateRect(window, nullptr, TRUE);
        PumpMessages();
        if (cancelRequested) {
            CloseArchive(archive);
            DisposeOfFolderNow(folder);
            return;
        }

        lastStatus = GetArchiveEntry(archive, i, &entry);
        if (lastStatus != ARC_OK) {
            ReportError(window, "Part of payload is faulty");
            break;
        }
        if (IsSetupName(entry.name))
            setupFound = true;
        if (InSubfolder(entry)) {
            MessageBoxA(window, kSubfolderNotice, entry.name, MB_OK);
        } else {
            char target[MAX_PATH];
            if (FitsJoined(folder, entry.name)) {
                wsprintfA(target, "%s\\%s", folder, entry.name);
                lastStatus = ExtractArchiveEntry(archive, i, target, 0, ARC_FILENAME);
            } else {
                // What the extraction answers for a name it cannot take; nothing is written.
                lastStatus = ARC_OPEN_FAILED;
            }
            if (lastStatus != ARC_OK) {
                ReportError(window, kUnpackFailure);
                break;
            }
        }
        progressTotal += 100;
    }

    PumpMessages();
    CloseArchive(archive);
    if (lastStatus != ARC_OK) {
        DisposeOfFolderNow(folder);
        return;
    }
    if (!setupFound) {
        ReportError(window, "Did not find 'setup.exe' in payload");
        DisposeOfFolderNow(folder);
        return;
    }
    // A close request made during the last entry counts: nothing is started then.
    PumpMessages();
    if (cancelRequested) {
        DisposeOfFolderNow(folder);
        return;
    }
    LaunchSetup(window, folder);
    ScheduleFolderDeletion(folder);
}

// Everything between the window's creation and its destruction.
void Install(HWND window) {
    const HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kPayloadId), RT_RCDATA);
    if (resource == nullptr)
        return ReportError(window, "Payload not present");
    const DWORD payloadSize = SizeofResource(nullptr, resource);
    const HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr)
        return ReportError(window, "Couldn't find payload");
    const void* payload = LockResource(loaded);
    if (payload == nullptr)
        return ReportError(window, "Couldn't lock payload");

    // Read in place from the loaded image: the payload is never copied.
    ArchiveHandle* archive = OpenArchive(payload, payloadSize, ARC_MEMORY);
    if (archive == nullptr)
        return ReportError(window, "Couldn't figure out payload");
    ArchiveEntry counted;
    if (GetArchiveEntry(archive, -1, &counted) != ARC_OK) {
        CloseArchive(archive);
        return ReportError(window, "Payload malformed");
    }
    const std::int32_t count = counted.index;
    if (count <= 0) {
        CloseArchive(archive);
        return ReportError(window, "Empty payload");
    }

    char folder[MAX_PATH];
    if (!MakeTemporaryFolder(folder)) {
        CloseArchive(archive);
        return ReportError(window, kUnpackFailure);
    }
    UnpackAndLaunch(window, archive, count, folder);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    RestrictDllSearchToSystemFolder();
    const HWND window = CreateProgressWindow(instance);
    if (window == nullptr)
        return 0;
    Install(window);
    // After a cancel the close request has destroyed it already; this then does nothing.
    DestroyWindow(window);
    return 0;
}

#include "restart_scenarios.h"

#include "folder_disposal_internal.h"
#include "installer.h"

namespace restart {
namespace {

// Files are made and read through the platform's own calls, so that the same names work over
// the layer and on Windows.
bool WriteWhole(const std::string& path, const std::string& text, DWORD attributes = 0) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    return CloseHandle(file) && ok &&
           (attributes == 0 || SetFileAttributesA(path.c_str(), attributes));
}

bool ReadWhole(const std::string& path, std::string& text) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    text.clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return ok;
}

std::string StartupFile() {
    char windows[MAX_PATH] = "";
    const UINT length = GetWindowsDirectoryA(windows, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(windows) + "\\wininit.ini" : "";
}

// The folder's entries as the platform lists them, each as "folder\name", then the folder:
// the order in which the platform must hold them.
std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> paths;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name != "." && name != "..")
                paths.push_back(folder + "\\" + name);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    paths.push_back(folder);
    return paths;
}

struct Folder {
    const char* name;
    std::vector<const char*> files;
};

const Folder kPlatform{"platform", {"alpha.txt", "beta.bin", "Gamma"}};
const Folder kReadOnly{"read-only", {"locked.txt", "plain.txt"}};
const Folder kStartupFile{"startup-file", {"one.txt", "two.txt"}};

} // namespace

std::vector<std::string> Prepare(const std::string& base, std::string& problem) {
    problem.clear();
    for (const Folder& folder : {kPlatform, kReadOnly, kStartupFile}) {
        const std::string path = base + "\\" + folder.name;
        if (!CreateDirectoryA(path.c_str(), nullptr))
            problem = "cannot make " + path;
        for (const char* file : folder.files)
            if (!WriteWhole(path + "\\" + file, std::string(file) + "\n"))
                problem = "cannot write in " + path;
    }
    if (!CreateDirectoryA((base + "\\platform\\empty sub").c_str(), nullptr) ||
        !SetFileAttributesA((base + "\\read-only\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY) ||
        !SetFileAttributesA((base + "\\startup-file\\two.txt").c_str(), FILE_ATTRIBUTE_READONLY) ||
        !WriteWhole(base + "\\old.txt", "old\n"))
        problem = "cannot finish the folders in " + base;
    const std::string startupFile = StartupFile();
    if (startupFile.empty() ||
        !WriteWhole(startupFile, "[boot]\r\na=1\r\n[Rename]\r\nNUL=" + base + "\\old.txt\r\n"))
        problem = "cannot write the start-up file " + startupFile;
    if (!problem.empty())
        return {};

    std::vector<std::string> pending = ListingOrder(base + "\\platform");
    const std::vector<std::string> readOnly = ListingOrder(base + "\\read-only");
    pending.insert(pending.end(), readOnly.begin(), readOnly.end());
    ScheduleFolderDeletion((base + "\\platform").c_str());
    ScheduleFolderDeletion((base + "\\read-only").c_str());

    std::string written;
    if (!RecordFolderDeletionInStartupFile((base + "\\startup-file").c_str()) ||
        !ReadWhole(startupFile, written) || !WriteWhole(base + "\\written.ini", written))
        problem = "the start-up file was not written";
    return pending;
}

std::vector<std::string> Check(const std::string& base) {
    std::vector<std::string> problems;
    const auto expect = [&](bool exists, const std::string& path) {
        if (PathExists(path.c_str()) != exists)
            problems.push_back(path + (exists ? " is gone" : " is still there"));
    };
    expect(false, base + "\\platform");
    // Read-only files go too, the disposal having cleared that attribute.
    expect(false, base + "\\read-only");
    // The start-up file deletes files only: the folder stays, empty.
    expect(false, base + "\\startup-file\\one.txt");
    expect(false, base + "\\startup-file\\two.txt");
    expect(true, base + "\\startup-file");
    expect(false, base + "\\old.txt");
    const std::string startupFile = StartupFile();
    expect(false, startupFile);
    std::string written;
    std::string backup;
    if (!ReadWhole(base + "\\written.ini", written) ||
        !ReadWhole(startupFile.substr(0, startupFile.size() - 3) + "bak", backup) ||
        backup != written)
        problems.push_back("wininit.bak does not hold what was written to wininit.ini");
    return problems;
}

} // namespace restart

// The shell: SHFileOperationA with FO_DELETE, the recycle bin a test sets up, ShellExecuteExA,
// and the logs of calls that tests read.
#include "layer_internal.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

using namespace layer::detail;

// The shell's own code for a name whose folder does not exist (DE_INVALIDFILES).
constexpr int kInvalidFiles = 0x7C;

std::vector<std::string> SourceList(LPCSTR list) {
    std::vector<std::string> names;
    for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1)
        names.emplace_back(name);
    return names;
}

// Deletes a file, a link or a folder with everything in it, entries in listing order; stops at
// the first failure: 0 or its error.
int DeleteTree(const std::string& posix) {
    struct stat st {};
    if (::lstat(posix.c_str(), &st) != 0)
        return static_cast<int>(ErrorFromErrno(errno));
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        if (!SortedEntries(posix, names))
            return static_cast<int>(ErrorFromErrno(errno));
        for (const std::string& name : names)
            if (const int failure = DeleteTree(posix + "/" + name))
                return failure;
        return ::rmdir(posix.c_str()) == 0 ? 0 : static_cast<int>(ErrorFromErrno(errno));
    }
    // Read-only files go too: the shell clears the attribute first.
    if (S_ISREG(st.st_mode) && DeleteConflict(st.st_dev, st.st_ino))
        return static_cast<int>(ERROR_SHARING_VIOLATION);
    return ::unlink(posix.c_str()) == 0 ? 0 : static_cast<int>(ErrorFromErrno(errno));
}

// Moves a name into the recycle bin folder under its own last part, numbered when that is taken.
int Recycle(const std::string& posix, const std::string& bin) {
    const std::string path = WithoutTrailingSeparator(posix);
    const std::string base = bin + "/" + path.substr(path.rfind('/') + 1);
    std::string target = base;
    struct stat st {};
    for (unsigned number = 2; ::lstat(target.c_str(), &st) == 0; ++number)
        target = base + " (" + std::to_string(number) + ")";
    return ::rename(path.c_str(), target.c_str()) == 0 ? 0
                                                       : static_cast<int>(ErrorFromErrno(errno));
}

int Delete(const std::vector<std::string>& sources, FILEOP_FLAGS flags) {
    if (sources.empty())
        return static_cast<int>(ERROR_ACCESS_DENIED);
    Name bin;
    const std::string& recycleBin = TheSystem().recycleBin;
    const bool recycle =
        (flags & FOF_ALLOWUNDO) && !recycleBin.empty() && ResolveName(recycleBin.c_str(), bin) == 0;
    for (const std::string& source : sources) {
        Name name;
        if (const DWORD error = ResolveName(source.c_str(), name))
            return static_cast<int>(error);
        struct stat st {};
        if (name.device != Device::None || ::lstat(name.posix.c_str(), &st) != 0) {
            const DWORD missing = MissingNameError(name.posix);
            return missing == ERROR_FILE_NOT_FOUND ? static_cast<int>(missing) : kInvalidFiles;
        }
        if (const int failure = recycle ? Recycle(name.posix, bin.posix) : DeleteTree(name.posix))
            return failure;
    }
    return 0;
}

// What a program is handed: the file as the layer resolved it.
struct Program {
    std::string posix;
    std::string folder; // where it starts; empty: the current folder
};

// 0 when `launch`'s file names something that could be started; else the error.
DWORD FindProgram(const SHELLEXECUTEINFOA& launch, Program& program) {
    if (launch.lpVerb != nullptr && std::strcmp(launch.lpVerb, "open") != 0)
        return ERROR_NO_ASSOCIATION;
    if (launch.lpParameters != nullptr && *launch.lpParameters != '\0')
        return ERROR_INVALID_PARAMETER;
    Name name;
    if (launch.lpFile == nullptr || *launch.lpFile == '\0')
        return ERROR_FILE_NOT_FOUND;
    if (const DWORD error = ResolveName(launch.lpFile, name))
        return error;
    struct stat st {};
    if (name.device != Device::None || ::stat(name.posix.c_str(), &st) != 0)
        return name.device != Device::None ? ERROR_FILE_NOT_FOUND : MissingNameError(name.posix);
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    program.posix = name.posix;
    if (launch.lpDirectory != nullptr && *launch.lpDirectory != '\0') {
        Name folder;
        if (const DWORD error = ResolveName(launch.lpDirectory, folder))
            return error;
        program.folder = folder.posix;
    }
    return 0;
}

// Starts the program without waiting for it. A file on the platform needs no permission to
// run, so the owner's execute bit is added where it is missing.
DWORD Start(const Program& program) {
    struct stat st {};
    if (::stat(program.posix.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR))
        ::chmod(program.posix.c_str(), st.st_mode | S_IXUSR);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!program.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, program.folder.c_str());
    std::string path = program.posix;
    char* arguments[] = {path.data(), nullptr};
    pid_t child = 0;
    const int failure =
        ::posix_spawn(&child, program.posix.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure == ENOEXEC)
        return ERROR_BAD_EXE_FORMAT;
    return failure == 0 ? 0 : ErrorFromErrno(failure);
}

// The shell's text for an error, as its error box shows it.
const char* ErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_BAD_EXE_FORMAT:
        return "The file is not a valid application.";
    case ERROR_NO_ASSOCIATION:
        return "No application is associated with the specified file for this operation.";
    default:
        return "The operation could not be completed.";
    }
}

// The SE_ERR_ code that hInstApp holds after a failure.
ULONG_PTR ShellCode(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return SE_ERR_FNF;
    case ERROR_ACCESS_DENIED:
        return SE_ERR_ACCESSDENIED;
    case ERROR_NO_ASSOCIATION:
        return SE_ERR_NOASSOC;
    default:
        return SE_ERR_NOASSOC;
    }
}

std::string Text(LPCSTR text) {
    return text != nullptr ? text : "";
}

} // namespace

using layer::Call;

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA execInfo) {
    if (execInfo == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    layer::Launch record;
    record.request = *execInfo;
    record.verb = Text(execInfo->lpVerb);
    record.file = Text(execInfo->lpFile);
    record.parameters = Text(execInfo->lpParameters);
    record.directory = Text(execInfo->lpDirectory);

    DWORD error = 0;
    Program program;
    if (!FaultFires(Call::ShellExecuteExA, nullptr, error) &&
        (error = FindProgram(*execInfo, program)) == 0 && TheSystem().startLaunched)
        error = Start(program);
    record.succeeded = error == 0;
    record.error = error;
    TheSystem().launches.push_back(record);
    if (error == 0) {
        execInfo->hInstApp = reinterpret_cast<HINSTANCE>(std::uintptr_t{33});
        return TRUE;
    }
    execInfo->hInstApp = reinterpret_cast<HINSTANCE>(ShellCode(error));
    if (!(execInfo->fMask & SEE_MASK_FLAG_NO_UI))
        MessageBoxA(execInfo->hwnd, ErrorText(error), "Error", MB_OK | MB_ICONERROR);
    SetLastError(error);
    return FALSE;
}

int SHFileOperationA(LPSHFILEOPSTRUCTA fileOp) {
    if (fileOp == nullptr)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    layer::ShellOperation record;
    record.request = *fileOp;
    if (fileOp->pFrom != nullptr)
        record.sources = SourceList(fileOp->pFrom);

    DWORD error = 0;
    if (FaultFires(Call::SHFileOperationA, nullptr, error))
        record.result = static_cast<int>(error);
    else if (fileOp->pFrom == nullptr || fileOp->wFunc != FO_DELETE)
        record.result = static_cast<int>(ERROR_INVALID_PARAMETER);
    else
        record.result = Delete(record.sources, fileOp->fFlags);
    fileOp->fAnyOperationsAborted = FALSE;
    TheSystem().shellLog.push_back(record);
    return record.result;
}

namespace layer {

void SetRecycleBin(const std::string& folder) {
    TheSystem().recycleBin = folder;
}

std::vector<ShellOperation> ShellOperations() {
    return TheSystem().shellLog;
}

std::vector<Launch> Launches() {
    return TheSystem().launches;
}

void StartLaunchedPrograms(bool start) {
    TheSystem().startLaunched = start;
}

} // namespace layer

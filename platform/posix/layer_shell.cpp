// The shell's file operations: SHFileOperationA with FO_DELETE, the recycle bin a test sets up,
// and the log of calls that tests read.
#include "layer_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    std::string path = posix;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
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

} // namespace

using layer::Call;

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

} // namespace layer

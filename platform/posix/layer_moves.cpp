// Moves now and at the next start: MoveFileExA, MoveFileA, the list of pending operations and
// the simulated restart that carries them out together with the start-up file.
#include "layer_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

using namespace layer::detail;

// Renames `from` to `to` now: 0 or the error to report.
DWORD MoveNow(const Name& from, const Name& to, bool replace) {
    if (from.device != Device::None || to.device != Device::None)
        return ERROR_ACCESS_DENIED;
    struct stat source {};
    if (::lstat(from.posix.c_str(), &source) != 0)
        return errno == ENOENT ? MissingNameError(from.posix) : ErrorFromErrno(errno);
    if (from.posix == to.posix)
        return 0;
    if (S_ISREG(source.st_mode) && DeleteConflict(source.st_dev, source.st_ino))
        return ERROR_SHARING_VIOLATION;
    struct stat target {};
    const bool targetExists = ::lstat(to.posix.c_str(), &target) == 0;
    if (targetExists) {
        if (!replace)
            return ERROR_ALREADY_EXISTS;
        // Only a file that nobody has open gives way, and only to a file.
        if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) ||
            ShareConflict(target.st_dev, target.st_ino, GENERIC_READ | GENERIC_WRITE, 0))
            return ERROR_ACCESS_DENIED;
    }
    const int moved = targetExists ? ::rename(from.posix.c_str(), to.posix.c_str())
                                   : ::renameat2(AT_FDCWD, from.posix.c_str(), AT_FDCWD,
                                                 to.posix.c_str(), RENAME_NOREPLACE);
    if (moved == 0)
        return 0;
    switch (errno) {
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    default:
        return ErrorFromErrno(errno);
    }
}

// A deletion as the platform carries it out at boot: a file unless it is read-only, a folder
// only when it is empty; what cannot go stays.
void DeleteAtBoot(const std::string& posix) {
    struct stat st {};
    if (::lstat(posix.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        ::rmdir(posix.c_str());
    else if (!(S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)))
        ::unlink(posix.c_str());
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The "NUL=" paths of the first "[rename]" section of a start-up file's text.
std::vector<std::string> StartupDeletions(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> paths;
    bool inSection = false;
    bool sectionSeen = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        // One terminator: CR LF, CR or LF.
        std::size_t next = end;
        if (next < text.size())
            next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
        text.remove_prefix(next);

        if (!line.empty() && line.front() == '[') {
            inSection = !sectionSeen && EqualsNoCase(line, "[rename]");
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inSection && equals != std::string_view::npos &&
            EqualsNoCase(Trimmed(line.substr(0, equals)), "NUL"))
            paths.emplace_back(Trimmed(line.substr(equals + 1)));
    }
    return paths;
}

} // namespace

using layer::Call;

BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags) {
    DWORD error = 0;
    if (FaultFires(Call::MoveFileExA, nullptr, error))
        return Fail(error);
    Name from;
    Name to;
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        if (flags & MOVEFILE_COPY_ALLOWED)
            return Fail(ERROR_INVALID_PARAMETER);
        SystemState& system = TheSystem();
        if (system.delayedMoveRefusal != NO_ERROR)
            return Fail(system.delayedMoveRefusal);
        if ((error = ResolveName(existingFileName, from)) ||
            (newFileName != nullptr && (error = ResolveName(newFileName, to))))
            return Fail(error);
        system.pending.push_back(layer::PendingOperation{
            PlatformForm(from.posix), newFileName != nullptr ? PlatformForm(to.posix) : "", flags});
        return TRUE;
    }
    if ((error = ResolveName(existingFileName, from)))
        return Fail(error);
    if (newFileName == nullptr)
        error = DeleteFileName(from);
    else if (!(error = ResolveName(newFileName, to)))
        error = MoveNow(from, to, flags & MOVEFILE_REPLACE_EXISTING);
    return error ? Fail(error) : TRUE;
}

BOOL MoveFileA(LPCSTR existingFileName, LPCSTR newFileName) {
    DWORD error = 0;
    if (FaultFires(Call::MoveFileA, nullptr, error))
        return Fail(error);
    Name from;
    Name to;
    if ((error = ResolveName(existingFileName, from)) || (error = ResolveName(newFileName, to)) ||
        (error = MoveNow(from, to, false)))
        return Fail(error);
    return TRUE;
}

namespace layer {

std::vector<PendingOperation> PendingOperations() {
    return TheSystem().pending;
}

void RefuseDelayedMoves(DWORD error) {
    TheSystem().delayedMoveRefusal = error;
}

void SimulateRestart() {
    SystemState& system = TheSystem();
    const std::vector<PendingOperation> pending = std::move(system.pending);
    system.pending.clear();
    for (const PendingOperation& operation : pending) {
        Name from;
        Name to;
        if (ResolveName(operation.from.c_str(), from) != 0)
            continue;
        if (operation.to.empty())
            DeleteAtBoot(from.posix);
        else if (ResolveName(operation.to.c_str(), to) == 0)
            MoveNow(from, to, operation.flags & MOVEFILE_REPLACE_EXISTING);
    }

    if (system.windowsFolder.empty())
        return;
    Name startupFile;
    Name backup;
    if (ResolveName((system.windowsFolder + "\\wininit.ini").c_str(), startupFile) != 0 ||
        ResolveName((system.windowsFolder + "\\wininit.bak").c_str(), backup) != 0)
        return;
    std::ifstream in(startupFile.posix, std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The start-up file deletes files only, as documented for it ("files (but not
    // directories)") and as Wine does: a folder named there stays, empty or not.
    for (const std::string& path : StartupDeletions(text)) {
        Name name;
        struct stat st {};
        if (ResolveName(path.c_str(), name) == 0 && ::lstat(name.posix.c_str(), &st) == 0 &&
            !S_ISDIR(st.st_mode))
            DeleteAtBoot(name.posix);
    }
    std::rename(startupFile.posix.c_str(), backup.posix.c_str());
}

} // namespace layer

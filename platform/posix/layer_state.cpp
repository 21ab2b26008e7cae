// The layer's state: the last error, the handle table with its share-mode checks, and the
// test-control side (faults, the simulated full disk, handle counts).
#include "layer_internal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layer::detail {
namespace {

thread_local DWORD lastError = NO_ERROR;

// Handle values grow and are never handed out twice, so a stale handle cannot reach a file
// opened later. They start well away from 0 and from INVALID_HANDLE_VALUE and keep the low two
// bits clear, as the platform's do.
constexpr std::uintptr_t kFirstHandle = 0x10000;
constexpr std::uintptr_t kHandleStep = 4;

struct State {
    std::uintptr_t nextHandle = kFirstHandle;
    std::unordered_map<std::uintptr_t, HandleEntry> handles;
};

State& TheState() {
    static State state;
    return state;
}

struct ArmedFault {
    Fault fault;
    unsigned remaining = 0; // calls to go; 0 once a persistent fault has fired
    bool firing = false;
};

struct Control {
    std::vector<ArmedFault> faults;
    bool diskLimited = false;
    std::uint64_t diskRoom = 0;
    HANDLE diskHandle = nullptr;
    std::size_t transferCap = 0;
    unsigned fired = 0;
};

// Outside Control, so that ClearFaults keeps the counts.
constexpr std::size_t kCallKinds = static_cast<std::size_t>(Call::ShellExecuteExA) + 1;
std::size_t callCounts[kCallKinds] = {};

Control& TheControl() {
    static Control control;
    return control;
}

std::uintptr_t Key(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

bool Matches(const Fault& fault, Call call, HANDLE handle) {
    if (fault.call != Call::Any && fault.call != call)
        return false;
    return fault.handle == nullptr || fault.handle == handle;
}

} // namespace

OpenFile::~OpenFile() {
    if (fd >= 0 && !borrowed)
        ::close(fd);
}

HANDLE NewHandleValue() {
    State& state = TheState();
    const std::uintptr_t key = state.nextHandle;
    state.nextHandle += kHandleStep;
    return reinterpret_cast<HANDLE>(key);
}

HANDLE AddHandle(std::shared_ptr<OpenFile> file, DWORD access, bool standard) {
    IgnoreSigpipe();
    const HANDLE handle = NewHandleValue();
    TheState().handles.emplace(Key(handle), HandleEntry{std::move(file), access, standard});
    return handle;
}

HANDLE AddProcessHandle() {
    return AddHandle(nullptr, 0);
}

HandleEntry* FindHandle(HANDLE handle) {
    auto& handles = TheState().handles;
    const auto it = handles.find(Key(handle));
    return it == handles.end() || it->second.file == nullptr ? nullptr : &it->second;
}

bool IsProcessHandle(HANDLE handle) {
    if (handle == GetCurrentProcess())
        return true;
    auto& handles = TheState().handles;
    const auto it = handles.find(Key(handle));
    return it != handles.end() && it->second.file == nullptr;
}

bool RemoveHandle(HANDLE handle) {
    return TheState().handles.erase(Key(handle)) == 1;
}

bool ShareConflict(dev_t device, ino_t inode, DWORD access, DWORD share) {
    // An open that asks for neither reading nor writing takes no part in sharing.
    if ((access & (GENERIC_READ | GENERIC_WRITE)) == 0)
        return false;
    for (const auto& [key, entry] : TheState().handles) {
        if (entry.file == nullptr)
            continue;
        const OpenFile& other = *entry.file;
        if (!other.shareTracked || other.device != device || other.inode != inode)
            continue;
        if (((access & GENERIC_READ) && !(other.share & FILE_SHARE_READ)) ||
            ((access & GENERIC_WRITE) && !(other.share & FILE_SHARE_WRITE)) ||
            ((other.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
            ((other.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

bool DeleteConflict(dev_t device, ino_t inode) {
    for (const auto& [key, entry] : TheState().handles) {
        if (entry.file == nullptr)
            continue;
        const OpenFile& other = *entry.file;
        if (other.shareTracked && other.device == device && other.inode == inode &&
            !(other.share & FILE_SHARE_DELETE))
            return true;
    }
    return false;
}

void IgnoreSigpipe() {
    static bool done = false;
    if (!done) {
        std::signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

bool FaultFires(Call call, HANDLE handle, DWORD& error) {
    ++callCounts[static_cast<std::size_t>(call)];
    ++callCounts[static_cast<std::size_t>(Call::Any)];
    Control& control = TheControl();
    bool fires = false;
    for (ArmedFault& armed : control.faults) {
        if (!Matches(armed.fault, call, handle))
            continue;
        if (!armed.firing && --armed.remaining == 0)
            armed.firing = true;
        if (armed.firing && !fires) {
            fires = true;
            error = armed.fault.error;
        }
    }
    // A one-shot fault is spent once it has fired.
    std::erase_if(control.faults,
                  [](const ArmedFault& armed) { return armed.firing && !armed.fault.persistent; });
    if (fires)
        ++control.fired;
    return fires;
}

std::size_t DiskRoom(HANDLE handle, std::size_t wanted, bool& full) {
    const Control& control = TheControl();
    full = false;
    if (!control.diskLimited || (control.diskHandle != nullptr && control.diskHandle != handle))
        return wanted;
    if (wanted <= control.diskRoom)
        return wanted;
    full = true;
    return static_cast<std::size_t>(control.diskRoom);
}

void UseDiskRoom(HANDLE handle, std::size_t used) {
    Control& control = TheControl();
    if (!control.diskLimited || (control.diskHandle != nullptr && control.diskHandle != handle))
        return;
    control.diskRoom -= std::min<std::uint64_t>(used, control.diskRoom);
}

std::size_t TransferSize(std::size_t wanted) {
    const std::size_t cap = TheControl().transferCap;
    return cap == 0 ? wanted : std::min(wanted, cap);
}

DWORD ErrorFromErrno(int error, DWORD fallback) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EPIPE:
        return ERROR_NO_DATA;
    case ENXIO:
        return ERROR_PIPE_NOT_CONNECTED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ESPIPE:
        return ERROR_INVALID_FUNCTION;
    case EBUSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return fallback;
    }
}

} // namespace layer::detail

using namespace layer::detail;

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

namespace layer {

void InjectFault(const Fault& fault) {
    // nth 0 would never fire; treat it as the next call, the least surprising reading.
    TheControl().faults.push_back(ArmedFault{fault, std::max(fault.nth, 1u), false});
}

void FillDiskAfter(std::uint64_t bytes, HANDLE handle) {
    Control& control = TheControl();
    control.diskLimited = true;
    control.diskRoom = bytes;
    control.diskHandle = handle;
}

void LimitTransferSize(std::size_t bytes) {
    TheControl().transferCap = bytes;
}

unsigned FaultsFired() {
    return TheControl().fired;
}

std::size_t CallCount(Call call) {
    return callCounts[static_cast<std::size_t>(call)];
}

void ClearFaults() {
    TheControl() = Control{};
}

void ResetLayer() {
    ClearFaults();
    std::erase_if(TheState().handles, [](const auto& item) { return !item.second.standard; });
    std::fill(std::begin(callCounts), std::end(callCounts), 0);
    ResetSystem();
    ResetProgram();
    SetLastError(NO_ERROR);
}

std::size_t OpenHandleCount() {
    return OpenSearchCount() + static_cast<std::size_t>(std::count_if(
                                   TheState().handles.begin(), TheState().handles.end(),
                                   [](const auto& item) { return !item.second.standard; }));
}

} // namespace layer

namespace layer::detail {

// The disk-full write counts as a fault fired; the files code reports it through here.
void CountDiskFull() {
    ++TheControl().fired;
}

} // namespace layer::detail

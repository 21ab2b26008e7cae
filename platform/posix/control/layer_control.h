// Test control of the Linux Win32 layer: fault injection and handle counts.
//
// Tests include this header to make the layer's calls fail on purpose, the way the platform
// can fail them, and to prove that the code under test closes every handle it opens, on every
// path. Product code never includes it; it exists only in the Linux build.
//
// Faults count down as SQLite's test faults do: "fail the Nth call of X from now", once or from
// then on. The usual sweep arms a fault at N = 1, 2, ... and runs the code under test each time,
// checking that it fails cleanly and leaks nothing, until a run ends with FaultsFired() == 0:
// then every call the code makes has been failed once.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>

namespace layer {

// The calls that faults can be set on. Any stands for every one of them.
enum class Call {
    Any,
    CreateFileA,
    ReadFile,
    WriteFile,
    SetFilePointer,
    GetFileType,
    DuplicateHandle,
    CreatePipe,
    SetFileTime,
    GetFileTime,
    CreateDirectoryA,
    RemoveDirectoryA,
    DeleteFileA,
    GetFileAttributesA,
    SetFileAttributesA,
    // Folder listing, sizes, the Windows folder, moves and the shell (system_control.h).
    FindFirstFileA,
    FindNextFileA,
    GetFileSize,
    GetWindowsDirectoryA,
    MoveFileExA,
    MoveFileA,
    SHFileOperationA,
    // The window system (control/window_control.h): calls that take no handle.
    RegisterClassExA,
    CreateWindowExA,
    // The program, temporary names and launches (control/program_control.h).
    GetProcAddress,
    FindResourceA,
    LoadResource,
    LockResource,
    GetTempPathA,
    GetTempFileNameA,
    ShellExecuteExA,
};

struct Fault {
    Call call = Call::Any;
    // Which matching call fails: 1 is the next one.
    unsigned nth = 1;
    // What GetLastError gives after the failure.
    DWORD error = ERROR_GEN_FAILURE;
    // false: only the Nth call fails; true: the Nth and every matching call after it.
    bool persistent = false;
    // Only calls on this handle count (DuplicateHandle: its source). Null: every call. Calls
    // that take no handle (CreateFileA, CreatePipe and the calls on names) never match a fault
    // that names a handle.
    HANDLE handle = nullptr;
};

// Arms a fault. Several may be armed at once; each counts the calls it matches, and a call
// fails when any of them fires. A call counts once its handle, if it takes one, is known to be
// open: a call on a closed handle fails with ERROR_INVALID_HANDLE and counts for nothing. A call
// failed on purpose does nothing else, and returns what that call returns on failure. An
// injected DuplicateHandle failure still closes the source under DUPLICATE_CLOSE_SOURCE, as
// the platform does on every failure.
void InjectFault(const Fault& fault);

// A full disk: WriteFile calls (on `handle`, or on any handle when it is null) succeed until
// `bytes` more bytes have been written; the write that reaches past that stores only the bytes
// that still fit, reports them in its count and fails with ERROR_DISK_FULL, as does every write
// of at least one byte after it.
void FillDiskAfter(std::uint64_t bytes, HANDLE handle = nullptr);

// Caps every POSIX read and write the layer makes at `bytes` (0: no cap), so that tests see the
// short transfers a slow device or a signal would cause. ReadFile and WriteFile on files must
// still move every byte; on pipes ReadFile returns what one POSIX read gave.
void LimitTransferSize(std::size_t bytes);

// How many calls have failed on purpose since the last ClearFaults (disk-full writes included).
unsigned FaultsFired();

// How many calls of `call` (Any: of every call above) the layer has counted since the last
// ResetLayer, by the same rule as faults count them: so tests can see how often code under test
// reaches the platform, such as how many reads a cache saves.
std::size_t CallCount(Call call);

// Disarms every fault, the full disk and the transfer cap, and sets FaultsFired() back to 0.
void ClearFaults();

// ClearFaults, closes every open handle (search handles too) except the standard ones, sets
// every CallCount back to 0 and the calling thread's last error to NO_ERROR, and puts back what
// system_control.h and program_control.h set: a clean layer for the next test.
void ResetLayer();

// The handles open now, search handles included, the standard ones not counted (they are the
// process's, not the code's).
std::size_t OpenHandleCount();

} // namespace layer

// The Linux layer, continued: what a program asks about itself and of the system around it:
// modules and the DLL search, its own resources, temporary file names, wsprintfA, and starting
// another program through the shell. platform.h includes this at its end; logic files include
// "platform.h" only. What holds for every call there (names, handles, one thread) holds here too.
//
// Tests steer it through control/program_control.h: the resources a program carries, whether
// the system has SetDefaultDllDirectories, and whether a launch starts a program or is only
// recorded.
#pragma once

#include <cstdarg>

// ---------------------------------------------------------------------------------------------
// Types. (HMODULE, HINSTANCE and HWND come from windowing.h.)

using HRSRC = struct HRSRC__*;
using HGLOBAL = void*;
using HKEY = struct HKEY__*;
using FARPROC = LONG_PTR (*)();

#define IS_INTRESOURCE(value) ((reinterpret_cast<ULONG_PTR>(value) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEA(10)

// The program's entry point, which the program defines (installer.h says what the stub's does).
// The layer's start-up (program_entry.cpp, linked into programs, never into tests) calls it with
// GetModuleHandleA(NULL), no previous instance, an empty command line and SW_SHOWNORMAL, and
// makes its result the exit status.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// ---------------------------------------------------------------------------------------------
// Modules and the DLL search.

// NULL names the program itself: a fixed instance value, the one a class registration names.
// "kernel32.dll" or "kernel32", in any letter case, names the system's kernel module, which
// GetProcAddress can search. Other modules: NULL with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR moduleName);

// The kernel module exports one function here, SetDefaultDllDirectories, unless a test takes it
// away (a system older than the function); its address is called as
// BOOL (WINAPI*)(DWORD directoryFlags). It accepts the documented LOAD_LIBRARY_SEARCH_ flags and
// records them for the test-control side (no DLL is ever loaded); 0 or another bit: FALSE with
// ERROR_INVALID_PARAMETER, as under Wine. Any other name, or a module without exports: NULL
// with ERROR_PROC_NOT_FOUND. Names by ordinal are not offered (NULL, ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// ---------------------------------------------------------------------------------------------
// The program's resources.
//
// The program's resources are numbered (type and name both integers, or "#n" strings); one
// language each. A test sets them (control/program_control.h). A program that no test steers
// has one if there is a file beside it named as the program with ".payload" appended: RCDATA 1
// holds that file's bytes, read the first time a resource is asked for. The data stays at one
// address until a test changes the resources.

// `module` NULL or the program's instance. Returns the resource, or NULL with
// ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources at all,
// ERROR_RESOURCE_TYPE_NOT_FOUND when none of that type, ERROR_RESOURCE_NAME_NOT_FOUND when the
// type has none of that name (as under Wine). Names and types given as other strings are not
// offered: not found.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's size in bytes; 0 for something that is not a found resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// A handle to the resource's data (its address, as on the platform); NULL with
// ERROR_RESOURCE_DATA_NOT_FOUND for something that is not a found resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The address of the data LoadResource gave; NULL for a NULL handle.
LPVOID LockResource(HGLOBAL resourceData);

// ---------------------------------------------------------------------------------------------
// Temporary file names.

// Forms "<pathName>\<prefix><hex>.tmp": `pathName` with a backslash added unless it ends in a
// separator, the first three characters of `prefixString` (fewer when it is shorter; none for
// NULL), the unique number in upper-case hexadecimal without leading zeros. Only the low 16
// bits of `unique` count.
//   - `unique` not 0: the name only, nothing is created; returns the number.
//   - `unique` 0: numbers from one taken from the clock on (0 is skipped, 0xFFFF wraps to 1),
//     until CREATE_NEW makes an empty file of that name, which is closed again; returns the
//     number. A name taken by a file or a folder is passed over; when all 65,535 are taken:
//     0 with ERROR_FILE_EXISTS.
// Writes the name into `tempFileName`, which must hold MAX_PATH characters. Returns 0 on
// failure: ERROR_INVALID_PARAMETER for a NULL path or buffer, ERROR_BUFFER_OVERFLOW for a path
// longer than MAX_PATH - 14 characters, ERROR_DIRECTORY when the folder does not exist (as
// under Wine), else the error of the create.
UINT GetTempFileNameA(LPCSTR pathName, LPCSTR prefixString, UINT unique, LPSTR tempFileName);

// ---------------------------------------------------------------------------------------------
// Formatting.

// The platform's small formatter, with just what the project uses: "%s" (a NULL string prints
// "(null)") and "%%". Any other conversion is not offered and stops the program with a
// message: the arguments could not be read safely. The output is cut at 1,023 characters and a
// NUL, as the platform's 1,024-byte limit does. Returns the characters stored, without the NUL.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

// ---------------------------------------------------------------------------------------------
// Starting a program through the shell.

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon; // a union with hMonitor on the platform
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;

// The verb "open" (or NULL, the default verb) on a file starts it as a program and returns at
// once, without waiting for it: hInstApp becomes a value above 32 and TRUE is returned. The
// layer has no file associations: every file is taken for a program, whatever its extension.
// A program that no test steers really starts the file (posix_spawn, in the folder
// `lpDirectory` names or else the current one, with no arguments, the owner's execute
// permission added first since the platform has none); a test sees each launch recorded and
// chooses whether it starts anything (control/program_control.h).
//   - Failures return FALSE with the reason in GetLastError and an SE_ERR_ code in hInstApp:
//     a missing file ERROR_FILE_NOT_FOUND, a missing folder on the way ERROR_PATH_NOT_FOUND
//     (hInstApp SE_ERR_FNF for both, as under Wine); a folder ERROR_ACCESS_DENIED (the shell
//     would show it in a window, which the layer has not); another verb ERROR_NO_ASSOCIATION
//     (SE_ERR_NOASSOC); a file that does not start ERROR_BAD_EXE_FORMAT. Parameters are not
//     offered (a non-empty lpParameters: ERROR_INVALID_PARAMETER), nor are fMask flags other
//     than SEE_MASK_FLAG_NO_UI; hProcess stays NULL.
//   - Unless fMask holds SEE_MASK_FLAG_NO_UI, a failure is also reported the way the shell does:
//     a message box over `hwnd` captioned "Error" with the error's text, MB_OK | MB_ICONERROR,
//     shown and answered like any other (windowing.h), before the call returns. A failure a test
//     injects is reported the same way.
BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA execInfo);

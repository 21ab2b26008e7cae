// Test control of the Linux layer, continued: the program's own resources, the system's DLL
// search, and the programs the shell is asked to start (platform_program.h).
//
// Product code never includes it. ResetLayer (layer_control.h) puts all of this back as well:
// no resources (and none read from beside the program), SetDefaultDllDirectories present and
// never called, no launches, and launches recorded without starting anything.
#pragma once

#include "layer_control.h"

#include <cstdint>
#include <string>
#include <vector>

namespace layer {

// Gives the program the resource `type`/`id` with `data`, replacing one of that type and id.
void SetProgramResource(WORD type, WORD id, std::vector<std::uint8_t> data);
// The program has no resources at all.
void RemoveProgramResources();

// false: the kernel module has no SetDefaultDllDirectories, as on a system before it.
void SetDllDirectoriesAvailable(bool available);
// The flags of the last successful SetDefaultDllDirectories call; 0 when there was none.
DWORD DefaultDllDirectories();

// One ShellExecuteExA call as it arrived, and what came of it.
struct Launch {
    SHELLEXECUTEINFOA request{}; // as passed in; its pointers are not to be followed
    std::string verb;            // the strings it pointed to ("" for NULL)
    std::string file;
    std::string parameters;
    std::string directory;
    bool succeeded = false;
    DWORD error = NO_ERROR; // GetLastError after a failure
};
// Every call since the last ResetLayer, in order.
std::vector<Launch> Launches();

// true: a launch that finds its program starts it, as for a program no test steers; false
// (after ResetLayer): it succeeds and is recorded, but nothing is started.
void StartLaunchedPrograms(bool start);

} // namespace layer

// Test control of the Linux layer, continued: the Windows folder, the delayed operations that
// MoveFileExA records, a restart that carries them out, and the shell's deletions.
//
// Product code never includes it. ResetLayer (layer_control.h) puts all of this back as well:
// no Windows folder, no pending operations, delayed moves accepted, no recycle bin, an empty log.
#pragma once

#include "layer_control.h"

#include <string>
#include <vector>

namespace layer {

// The folder GetWindowsDirectoryA gives, exactly as written here (in the platform's form, such
// as "C:\tmp\win" or "C:\tmp\win\"); empty: none.
void SetWindowsFolder(const std::string& folder);

// One operation that MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT recorded, as full names in the
// platform's form ("C:\..."); `to` is empty for a deletion.
struct PendingOperation {
    std::string from;
    std::string to;
    DWORD flags = 0;
};
// Every pending operation, in the order recorded.
std::vector<PendingOperation> PendingOperations();

// From now on MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT fails with `error` and records
// nothing, as it does for a user who is not an administrator (ERROR_ACCESS_DENIED) or on a
// system without the service (ERROR_CALL_NOT_IMPLEMENTED); NO_ERROR accepts them again. Such a
// refusal does not count as a fault fired.
void RefuseDelayedMoves(DWORD error);

// What the platform does to files at its next start, in its order:
//   1. every pending operation, in the order recorded: a deletion removes a file, unless it is
//      read-only, or a folder, unless it still holds anything; a rename moves the name as
//      MoveFileExA would now. An operation that cannot be done is dropped, as at boot. The list
//      is empty afterwards.
//   2. the start-up file, "wininit.ini" in the Windows folder (nothing when no Windows folder is
//      set or the file is missing): the lines of its first "[rename]" section (the header
//      matched with blanks around it trimmed and letter case ignored; lines end in CR LF, CR
//      or LF; the text ends at a NUL) that read "NUL=" and a path (blanks around the key and the
//      path trimmed, letter case of the key ignored) delete that file, unless it is read-only.
//      Folders named there stay, empty or not: the start-up file deletes files only. Other
//      lines ask for renames and are left alone. The file is then renamed to "wininit.bak",
//      replacing an older one.
// Wine's restart ("wineboot -r") does the same, which the restart checks hold the two to.
void SimulateRestart();

// Where SHFileOperationA with FOF_ALLOWUNDO moves what it deletes (a folder on the same file
// system, named as the platform names it); empty: no recycle bin, as at the start.
void SetRecycleBin(const std::string& folder);

// One call of SHFileOperationA as it arrived, with the list in pFrom read out, and its result.
struct ShellOperation {
    SHFILEOPSTRUCTA request{}; // the structure as passed in; its pointers are not to be followed
    std::vector<std::string> sources;
    int result = 0;
};
// Every call since the last ResetLayer, in order.
std::vector<ShellOperation> ShellOperations();

} // namespace layer

// The restart checks: the same folders, disposed of in the same ways, looked at before and
// after a restart, whichever restart it is. Natively the layer's simulated restart runs between
// Prepare and Check (restart_test.cpp); from the Windows builds, restart_under_wine.py runs
// disposal_restart_check's "prepare", Wine's own restart ("wineboot -r") in a prefix of its own,
// then "check". One shape, two referees: each must leave exactly what the other leaves.
#pragma once

#include <string>
#include <vector>

namespace restart {

// Makes the scenarios' folders in `base` (a folder that exists and is empty) and hands them to
// the disposal operations:
//   - "platform": files and an empty subfolder, through ScheduleFolderDeletion, whose
//     registrations the platform accepts;
//   - "read-only": two files, one of them read-only, the same way;
//   - "startup-file": files, one of them read-only, through the start-up file path alone,
//     merged into an existing start-up file (in the Windows folder) whose "[Rename]" section
//     already asks for the deletion of a file "old.txt" in `base`.
// Returns the paths the platform must now hold for deletion, in order, or, in `problem`, why the
// scenarios could not be made.
std::vector<std::string> Prepare(const std::string& base, std::string& problem);

// After the restart: what is not as it should be, one line each; empty when all is well. The
// "platform" and "read-only" folders are gone with everything in them: a restart deletes no
// read-only file, so the disposal made it writable first. The "startup-file" folder's files are
// gone, the read-only one too, and "old.txt" as well, but the folder itself stays, empty: the
// start-up file deletes files, never folders. The start-up file has become "wininit.bak" with
// what Prepare wrote.
std::vector<std::string> Check(const std::string& base);

} // namespace restart

// Inside the temporary folder disposal, for its tests: the start-up file path of
// ScheduleFolderDeletion on its own, so that it can be tried where the platform never refuses a
// delayed deletion (Wine, an administrator's Windows).
#pragma once

// Lists `folder` as ScheduleFolderDeletion does and records every path of its deletion list in
// the start-up file, by the rules of installer.h, without asking the platform first. True when
// the start-up file now holds them; false when it was left as it was (or, on a system without
// MoveFileExA whose last rename failed, when the new content waits in "wininit.new").
bool RecordFolderDeletionInStartupFile(const char* folder);

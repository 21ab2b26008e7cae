// The installer shell: the run from start to launch, the progress window, and the disposal of
// the temporary folder. This header is its manual.
//
// Everything runs on the installer's one thread. Paths are narrow strings in the ANSI code page
// that fit in MAX_PATH (260) characters with their terminating NUL.
#pragma once

#include "platform.h"

// =============================================================================================
// Temporary folder disposal
//
// The run unpacks the payload into a temporary folder of its own and, before it ends, hands
// that folder to one of the two operations below: DeleteFolderNow when anything failed before
// the launch or the user cancelled, ScheduleFolderDeletion once the setup program was started.
// Neither tells the user anything, and the run acts on neither result. The folder path is the
// full path of the folder, without a trailing backslash.

// True when anything, file or folder, exists at `path`: GetFileAttributesA gives attributes
// for it. False when nothing is there or the platform cannot say, and for a null path.
bool PathExists(const char* path);

// Deletes `folder` with everything in it, at once, in one call of the shell's file operation
// (SHFileOperationA, FO_DELETE) with no owner window and the flags FOF_SILENT,
// FOF_NOCONFIRMATION and FOF_NOERRORUI: no progress, no question, no error message, and nothing
// to the recycle bin. Returns the shell's result unchanged: 0 on success, else the shell's
// own code (not a GetLastError value). A null or empty path, or one of MAX_PATH characters or
// more, is refused with ERROR_INVALID_PARAMETER before the shell is asked.
int DeleteFolderNow(const char* folder);

// Arranges for everything in `folder`, and then the folder itself, to be deleted at the next
// start of the machine. Returns nothing and shows nothing; a null, empty or overlong path does
// nothing.
//
// The deletion list: every entry the folder listing ("folder\*.*") yields, except "." and "..",
// in listing order, each as "folder\name"; then the folder. Files and subfolders are alike: a
// subfolder is one path and what it holds is not listed. At its start the platform removes only
// empty folders and deletes no read-only file, so a subfolder with content, or a read-only
// file, stays, and with it the folder. An entry whose path would not fit in MAX_PATH characters
// cannot be named to the platform and is left out. When the folder cannot be listed, the list
// holds the folder alone.
//
// The platform first: the first path of the list is registered for deletion at the next start
// (MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT). When the platform accepts it, every other path
// follows in list order, the folder last; a later refusal leaves that path on disk, and the
// start-up file is not touched.
//
// Where the platform refuses (a user who is not an administrator; a system without the
// service), every path of the list, in the same order, becomes a line "NUL=path" in the
// "[rename]" section of the start-up file "wininit.ini" in the Windows folder
// (GetWindowsDirectoryA followed directly by "\wininit.ini", so a Windows folder that ends in a
// backslash gives two in a row), which the system carries out at its next start. It deletes
// files only, so the folder's own line asks for what the system does not do: the folder stays
// behind, empty.
//   - No start-up file: the new file holds "[rename]", one "NUL=" line per path, and one empty
//     line.
//   - An existing one: its lines are kept, in order. A line ends at CR LF, a lone CR, a lone LF
//     or the end of the text; the text ends at the first NUL byte. The new lines go directly
//     below the first line that is exactly "[rename]" in any ASCII letter case (nothing is
//     trimmed: " [rename]" is an ordinary line), ahead of the lines that section held, and the
//     header keeps its letter case. Without such a line the file gets, at its end, the section a
//     new file would hold. A file of 0 bytes therefore ends up as a new one would.
//   - Every line written ends in CR LF (the runtime's text-mode stream); nothing else is
//     written: no byte-order mark, no end-of-file mark.
//
// Nothing is ever lost from a start-up file. The complete new content is first written to
// "wininit.new" in the same folder and then put in the old file's place (MoveFileExA with
// MOVEFILE_REPLACE_EXISTING; where a system has no MoveFileExA at all, the old file is deleted
// and the new one renamed, and should the rename fail the whole content waits in
// "wininit.new"). So:
//   - An existing start-up file that cannot be opened (held open by another program, no
//     rights), not read in full, of 4 GiB or more, or that holds bytes other than NUL after its
//     first NUL (content the text would not carry over; NUL bytes that merely pad the end are
//     dropped), is left exactly as it was, and nothing is recorded.
//   - A new file that cannot be created or written completely is removed again; the old start-
//     up file stays exactly as it was.
//   - A start-up file that appears after it was looked for is never replaced.
// The same holds when the Windows folder cannot be had or is too long for "\wininit.ini": then
// nothing is recorded. When memory runs out, nothing is registered or recorded at all.
void ScheduleFolderDeletion(const char* folder);

// The installer shell: the stub's life from start to launch, and the disposal of its temporary
// folder. This header is its manual.
//
// Everything here runs on the stub's one thread. Window messages are served only inside
// PumpMessages, inside the modal loop of message boxes the progress window owns, and inside the
// window calls that send messages.
#pragma once

#include "platform.h"

// ---------------------------------------------------------------------------------------------
// The progress window.
//
// A 40 x 40 square without caption or frame, near the middle of the screen. It shows the
// progress value, a percentage from 0 to 100 kept in the window's user data (GWL_USERDATA), as a
// black area that grows diagonally from the top-left corner: below 50 a black triangle whose
// legs along the top and left edges are P/50 of the sides, inside a white square with a
// one-pixel black frame; from 50 on a black square with a white triangle in the bottom-right
// corner whose legs are (100 - P)/50 of the sides, gone at 100. It can be dragged by any point
// of its surface, and its destruction becomes a cancel request that PumpMessages reports.
//
// Using it: CreateProgressWindow makes and shows it with the value 0. For each new value,
// SetWindowLongA(window, GWL_USERDATA, value), then InvalidateRect(window, NULL, TRUE), then
// PumpMessages(); after each pump, cancelRequested tells whether the user has closed the square.
// Values outside 0 to 100 are drawn as the nearest of the two.

// The window class and the window's title.
inline constexpr char PROGRESS_CLASS_NAME[] = "PlainClass";
inline constexpr char PROGRESS_WINDOW_TITLE[] = "Installing...";
// The square's side in pixels.
inline constexpr int PROGRESS_SIDE = 40;

// The module instance the stub was started with: the class and the window are registered and
// created for it. CreateProgressWindow sets it.
extern HINSTANCE moduleInstance;

// Set by PumpMessages when it takes the quit message that the window's destruction posts; never
// reset by the stub.
extern bool cancelRequested;

// The window procedure of "PlainClass".
//   WM_CREATE: moves the window to ((screen width - 40) / 2, screen height * 5 / 12 - 20) and
//     makes it 40 x 40, without a repaint.
//   WM_DESTROY: PostQuitMessage(0).
//   WM_PAINT: draws the progress value over the whole client area with the stock black pen and
//     the stock black and white brushes, and puts back the pen and brush it found.
//   WM_CLOSE: DestroyWindow.
//   WM_ERASEBKGND: draws nothing and answers 1 (the paint covers every pixel).
//   WM_NCHITTEST: the client area answers HTCAPTION, so the square drags by any point; any other
//     answer of DefWindowProcA is passed on unchanged.
// Every message but the last two also goes to DefWindowProcA, whose result is returned.
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Handles every message waiting in the thread's queue and returns without waiting for more.
// Meeting WM_QUIT, it sets cancelRequested and returns at once: the quit message is not
// dispatched, and whatever lies behind it stays queued. Once cancelRequested is set it returns
// at once and leaves the queue alone.
void PumpMessages();

// The triangle drawn for `progress` in a client area of `width` x `height`, in drawing order:
// (0, 0), (P*W/50, 0), (0, P*H/50) below 50; from 50 on, with Q = P - 50, (W-1, H-1),
// (W-1, Q*H/50 - 1), (Q*W/50 - 1, H-1). 32-bit signed arithmetic, each product formed before
// its division, truncating toward zero. `progress` is first brought into 0 to 100.
void ProgressTriangle(LONG progress, LONG width, LONG height, POINT points[3]);

// The window's set-up, the first two steps of the stub's run:
//   1. Keeps `instance` in moduleInstance. Unless "PlainClass" is registered for it already
//      (GetClassInfoExA), registers it: styles CS_HREDRAW | CS_VREDRAW, ProgressWindowProc, the
//      arrow cursor, the stock white brush as background, no icons and no menu.
//   2. Creates the window "Installing..." of that class as a WS_POPUP, 400 x 400 at the default
//      position, which its WM_CREATE at once moves and makes 40 x 40; sets the progress value 0
//      and shows it. Nothing forces a paint: that comes with the next pump or message box.
// Returns the window. On failure it reports "Failed to register class" or "Failed to create
// window" in a message box with no owner, captioned "Error", with just an OK button, once the
// user has closed it returns NULL; nothing is left to clean up.
HWND CreateProgressWindow(HINSTANCE instance);

// ---------------------------------------------------------------------------------------------
// Temporary folder disposal
//
// The run unpacks the payload into a temporary folder of its own and, before it ends, hands
// that folder to the operations below: DeleteFolderNow when anything failed before the launch
// or the user cancelled, ScheduleFolderDeletion once the setup program was started, and also
// after a DeleteFolderNow that failed, so that what it left goes at the next restart. Neither
// tells the user anything. The folder path is the
// full path of the folder, without a trailing backslash: a narrow string in the ANSI code page
// that fits in MAX_PATH (260) characters with its terminating NUL.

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
// subfolder is one path and what it holds is not listed. At its start the platform deletes no
// read-only file, by either way below, so each entry listed loses its read-only attribute
// first (that attribute alone; the others stay). It removes only empty folders, so a subfolder
// with content stays, and with it the folder. An entry whose path would not fit in MAX_PATH
// characters cannot be named to the platform and is left out, untouched. When the folder cannot
// be listed, the list holds the folder alone.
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

// ---------------------------------------------------------------------------------------------
// The installer run
//
// The stub's whole life, from its entry point to its exit code. The executable carries the
// payload, a ZIP archive, as its resource RCDATA 1 (language neutral), written in by the packer
// (plainsfx-pack); it also carries its manifest and icons (resources/), and nothing else.

// The name of the payload's program, at its top level, in any case of the letters A to Z.
inline constexpr char SETUP_PROGRAM_NAME[] = "setup.exe";

// The entry point. Only `instance` is used: the stub reads no command line, environment,
// registry or configuration. Returns 0 on every path, failures included.
//
//   0. Restricts the DLL search of the process to the system folder
//      (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), looked up in kernel32 at run
//      time: a system without it runs the stub all the same), so that a DLL planted beside the
//      stub, in a downloads folder, is never loaded, not even by the shell on the stub's behalf.
//   1. CreateProgressWindow (above), which reports its own failures.
//   2. Finds, loads and locks RCDATA 1 and opens it in place as an archive in memory, then
//      counts its entries.
//   3. Makes a new folder in the user's temporary folder, named by GetTempFileNameA with the
//      prefix "zoinst" (so "zoi" and a hexadecimal number, "zoi1A2B.tmp"): the empty file that
//      call creates is deleted and a folder made under its name.
//   4. Unpacks the entries in index order, each into "folder\name" with its attributes and
//      times. Before each entry the progress value becomes 100 * (i + 1) / count (7, 14, ... 100
//      for 14 entries), the square is repainted and PumpMessages runs; a cancel seen there ends
//      the run at once. An entry whose name holds a slash or a backslash, or that is a folder,
//      is not unpacked: a notice "Subdirectories not implemented in installer!" captioned with
//      the entry's name says so, and the run goes on.
//   5. Closes the archive. Unless a failure or a cancel came first, and if an entry named
//      "setup.exe" was met, starts "folder\setup.exe" (always written in lower case) with
//      ShellExecuteExA, verb "open", no arguments, no working folder, without waiting for it;
//      once it has started, the square is hidden.
//   6. Disposes of the folder once: ScheduleFolderDeletion after the launch, whether the
//      program started or not, DeleteFolderNow on every other path from step 3 on. When
//      DeleteFolderNow fails (a file in the folder still held open, say by a virus scanner),
//      ScheduleFolderDeletion follows it, so that what is left goes at the next restart rather
//      than staying for good. Failures before step 3 have made no folder and dispose of nothing.
//   7. Destroys the window.
//
// Every failure is reported once in a message box with an OK button and no icon, owned by the
// square (no owner before it exists) and captioned "Error" unless said otherwise; the run
// waits for it to be closed, then cleans up and returns. A cancel is not reported.
//
//   condition                                  text                                archive
//   RegisterClassExA fails (no owner)          "Failed to register class"          -
//   CreateWindowExA fails (no owner)           "Failed to create window"           -
//   no RCDATA 1                                "Payload not present"               -
//   LoadResource fails                         "Couldn't find payload"             -
//   LockResource fails                         "Couldn't lock payload"             -
//   the payload does not open as a ZIP         "Couldn't figure out payload"       -
//   its entries cannot be counted              "Payload malformed"                 closed before
//   it has no entries                          "Empty payload"                     closed before
//   no temporary folder: GetTempPathA or       "Failure unzipping part of payload" closed before
//     GetTempFileNameA fails, "folder\setup.exe" would not fit MAX_PATH, or CreateDirectoryA
//     fails (the name was taken again meanwhile: nothing of another's is touched)
//   an entry cannot be described               "Part of payload is faulty"         closed after
//   an entry fails to unpack, or               "Failure unzipping part of payload" closed after
//     "folder\name" would not fit MAX_PATH (then nothing is written for it)
//   no entry named "setup.exe"                 "Did not find 'setup.exe' in payload" closed before
//   ShellExecuteExA fails                      "Error launching setup program",    closed before
//                                              captioned with the setup path
// The failures from "an entry cannot be described" on delete the folder at once (what cannot be
// deleted then is left for the next restart); a failed launch leaves it for removal at the next
// restart, as a successful one does.
//
// The user cancels by closing the square (Alt+F4), which takes effect at the next pump: between
// entries (an entry's unpacking is never interrupted) or once more after the last entry, just
// before the launch. The archive is closed, the folder deleted at once, and nothing started.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// The installer shell: the stub's life from start to launch. This header is its manual.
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

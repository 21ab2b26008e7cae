// Test control of the layer's window system: the screen, the pixels windows have painted, input
// as a user makes it, and the message boxes the code under test shows.
//
// Product code never includes this header; it exists only in the Linux build. Tests that use
// it call ResetWindowing() first, so that each starts with no windows, no classes, an empty
// queue and the default screen.
#pragma once

#include "platform.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace layer {

// What a pixel that nothing has painted reads as: a colour the project never draws.
inline constexpr COLORREF kUnpaintedColour = RGB(255, 0, 255);

// The size GetSystemMetrics reports for the screen (SM_CXSCREEN, SM_CYSCREEN).
inline constexpr int kDefaultScreenWidth = 1024;
inline constexpr int kDefaultScreenHeight = 768;
void SetScreenSize(int width, int height);

// The colour of a client-area pixel of `window` as last painted; CLR_INVALID outside the client
// area or for an invalid window.
COLORREF WindowPixel(HWND window, int x, int y);

// Input, queued as the user's keys and mouse would queue it: taken after the posted messages.
//   PressKeys: the key goes down and up again in `window` (the keyboard focus), with Alt held
//   when `alt` is set: WM_SYSKEYDOWN and WM_SYSKEYUP then, else WM_KEYDOWN and WM_KEYUP.
//   Mouse: the left button goes down, the mouse moves, the button goes up, each at a point on
//   the screen. Each is hit-tested in the window under the point (the topmost visible, enabled
//   window there) when it is taken from the queue, and becomes WM_NCLBUTTONDOWN or
//   WM_LBUTTONDOWN, WM_MOUSEMOVE and so on, as the answer says.
void PressKeys(HWND window, WORD virtualKey, bool alt);
void PressMouseButton(POINT screen);
void MoveMouse(POINT screen);
void ReleaseMouseButton(POINT screen);

// A message box as the code under test showed it.
struct MessageBoxShown {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// Every box shown since the last ResetWindowing, in order; the last one is the one that is up
// while an answer is asked for.
const std::vector<MessageBoxShown>& MessageBoxesShown();

// Asked each time the modal loop of a box has served every waiting message. Returns the button
// that closes the box (IDOK, ...), or 0 to keep it up: the test may meanwhile act as a user
// would (post a close request to the owner, press keys), and is asked again once the loop has
// served what that queued. `round` counts the askings for this box from 1. A box asked 1000
// times without an answer ends the test program: the test would otherwise hang.
using MessageBoxAnswer = std::function<int(const MessageBoxShown& box, int round)>;
// Replaces the answer; an empty one restores the default, IDOK at once.
void AnswerMessageBoxes(MessageBoxAnswer answer);

// The windows that exist now.
std::size_t WindowCount();

// Destroys every window without sending anything, removes every class, empties the queue,
// forgets the quit request, the mouse position, the message boxes and their answer, sets the
// default screen again, and stops writing boxes to standard error.
void ResetWindowing();

} // namespace layer

// Helpers for tests that make windows: a log of the messages a window procedure receives, held
// against an expected table; a window class per test procedure; draining the queue; reading a
// window's pixels back. They call only what both builds have, so a test that uses them is one
// source for the layer and for real Win32 under Wine.
#pragma once

#include "platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A message as a window procedure received it. `depth` counts the logged messages that were
// still being handled when it came: 0 for one taken from the queue or sent by the test, 1 for
// one sent while handling that, and so on.
struct LoggedMessage {
    int depth;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The messages whose order the tests hold: creation and destruction, moving, sizing, showing,
// enabling, painting, erasing, closing, Alt+F4 and the system commands, and the tests' own
// (WM_APP and up). The platform sends others as well (activation, focus, non-client painting,
// input methods); those differ between versions and are not the project's contract, so they are
// not logged.
bool IsLogged(UINT message);

// The log since the last ClearMessageLog.
const std::vector<LoggedMessage>& MessageLog();
void ClearMessageLog();

// Logs the message when IsLogged, then hands it to `next` and returns its result.
LRESULT LogAndForward(WNDPROC next, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One row of an expected log; kAnyValue leaves that field unchecked.
inline constexpr std::int64_t kAnyValue = INT64_MIN;
struct ExpectedMessage {
    int depth;
    UINT message;
    std::int64_t wParam = kAnyValue;
    std::int64_t lParam = kAnyValue;
};
// Fails the test at the first row where the log and the table differ, showing both in full.
void ExpectMessages(const std::vector<LoggedMessage>& log,
                    const std::vector<ExpectedMessage>& expected);

// What a user's Alt+F4 delivers: the key with Alt held (bit 29) and F4's scan code.
inline constexpr LPARAM kAltF4KeyData = 0x203E0001;
// What a window receives when Alt+F4 closes it: the key, the close command that the default
// handling posts for it, the close that the command sends, and the destruction that the close
// does.
inline const std::vector<ExpectedMessage> kAltF4Closing = {
    {0, WM_SYSKEYDOWN, VK_F4}, {0, WM_SYSCOMMAND, SC_CLOSE}, {1, WM_CLOSE},
    {2, WM_WINDOWPOSCHANGING}, {2, WM_WINDOWPOSCHANGED},     {2, WM_DESTROY},
    {2, WM_NCDESTROY},
};
std::string MessageName(UINT message);

// Registers a class for the program's instance once per process; later calls return the same
// atom.
ATOM RegisterTestClass(const char* name, WNDPROC procedure, int backgroundStockBrush,
                       UINT style = CS_HREDRAW | CS_VREDRAW);

// Serves and empties the thread's queue, a pending quit request included, so that a test
// starts where the last one left nothing behind.
void DrainMessages();

// The client area's pixels through a DC of the window, row by row.
std::vector<COLORREF> ReadClientPixels(HWND window, int width, int height);

// A picture of pixels for failure messages: '#' black, '.' white, '?' anything else.
std::string PixelPicture(const std::vector<COLORREF>& pixels, int width, int height);

inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kWhite = RGB(255, 255, 255);

} // namespace test

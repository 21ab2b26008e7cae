// The layer's window system: window classes, top-level windows, the thread's message queue,
// painting into a framebuffer per window, message boxes, and the few system values the project
// reads. Included at the end of platform.h; product code never includes it directly.
//
// What holds for every call here:
//   - One thread owns every window and the one message queue, as in the project, which has one
//     thread. Sent messages call the window procedure at once, on that thread.
//   - Windows are top-level and have no frame or caption of their own: the client area is the
//     whole window, as it is for the WS_POPUP windows the project makes. Nothing is drawn for
//     the non-client area, and no WM_NCPAINT, WM_NCCALCSIZE or activation messages are sent.
//   - Window, class, device-context and object handles are never reused within a process, so
//     a handle used after its window is destroyed fails with ERROR_INVALID_WINDOW_HANDLE
//     instead of reaching another window.
//   - The messages a call sends, and their order, are those the platform sends for it among
//     the messages listed here (a recorded-order test holds the two side by side); where this
//     header says that a call sends messages, it says which.
//   - Each window keeps its client area's pixels, so that tests can read what was painted
//     (control/window_control.h). A pixel nothing has painted yet reads as
//     layer::kUnpaintedColour. Drawing uses the stock black and white pen and brushes only.
//   - The screen size and the answers to message boxes come from the test-control side, which
//     can also fail RegisterClassExA and CreateWindowExA on purpose (control/layer_control.h).
#pragma once

// ---------------------------------------------------------------------------------------------
// Types.

using UINT_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;

// Distinct pointer types, as the platform's strict handle types are, so that one kind of handle
// cannot be passed for another.
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;
using HDC = struct HDC__*;
using HMENU = struct HMENU__*;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HPEN = struct HPEN__*;
using HGDIOBJ = void*;

#define CALLBACK
using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// What WM_NCCREATE and WM_CREATE point to in lParam.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// What WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED point to in lParam.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

#define MAKEINTRESOURCEA(id)                                                                       \
    (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define LOWORD(value) (static_cast<WORD>(static_cast<ULONG_PTR>(value) & 0xFFFF))
#define HIWORD(value) (static_cast<WORD>((static_cast<ULONG_PTR>(value) >> 16) & 0xFFFF))
#define MAKELPARAM(low, high)                                                                      \
    (static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low) |                               \
                                            (static_cast<DWORD>(static_cast<WORD>(high)) << 16))))
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))

// ---------------------------------------------------------------------------------------------
// Window classes. Classes belong to the instance that registers them; names compare without
// regard to letter case, as the platform's do. Atoms as names are not offered.

// Returns the class atom, or 0: ERROR_INVALID_PARAMETER for a cbSize other than the record's
// size or a missing name or procedure, ERROR_CLASS_ALREADY_EXISTS when the instance has a class
// of that name. Icons, cursor, menu name and extra bytes are kept and given back, not used.
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// Fills `windowClass` (all but cbSize) with the registration of `className` for `instance`;
// lpszClassName is the name passed in. Returns the class atom, or 0 with
// ERROR_CLASS_DOES_NOT_EXIST.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass);
// Fails with ERROR_CLASS_DOES_NOT_EXIST for an unknown class; a class that still has windows
// is not offered for removal (FALSE, ERROR_CLASS_HAS_WINDOWS).
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// ---------------------------------------------------------------------------------------------
// Windows.

// Makes a top-level window of a class registered for `instance` (unknown class: NULL,
// ERROR_CLASS_DOES_NOT_EXIST, as under Wine). A parent or owner, WS_CHILD and a menu are not
// offered (ERROR_INVALID_PARAMETER). CW_USEDEFAULT as x gives the position (0, 0), as the
// platform gives a pop-up window (y is then not looked at); as width it gives a pop-up window
// the size 0 x 0, and other windows half the screen each way (the height is then not looked
// at). Sends WM_NCCREATE and WM_CREATE (lParam: the CREATESTRUCTA), then WM_SIZE and WM_MOVE
// with the size and place the window has by then; with WS_VISIBLE it is then shown as by
// ShowWindow. When WM_NCCREATE answers FALSE or WM_CREATE answers -1 the window is destroyed
// again and the call returns NULL.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// A visible window is hidden first (WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED); then WM_DESTROY
// and WM_NCDESTROY are sent, the messages posted to the window are dropped from the queue and
// the handle becomes invalid. A second DestroyWindow from inside those messages does nothing.
// A handle that is not a window fails with ERROR_ACCESS_DENIED, as under Wine, which takes it
// for another thread's window (the other calls here report ERROR_INVALID_WINDOW_HANDLE).
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
// Sends WM_ENABLE when the state changes. Returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);

// Moves and sizes in screen coordinates: WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, whose
// default handling sends WM_MOVE and WM_SIZE (the record's flags say SWP_NOMOVE or SWP_NOSIZE
// for what did not change, and then that message is left out). A move keeps the pixels, as the
// platform moves them along. A change of size with `repaint` invalidates the whole client area
// of a visible window and erases it at once; without `repaint` the pixels that stay in the
// client area are kept and new ones read as unpainted.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// SW_SHOW, SW_SHOWNORMAL and SW_HIDE (others: as SW_SHOW). Showing a hidden window sends
// WM_SHOWWINDOW and WM_WINDOWPOSCHANGING, invalidates the whole client area, erases it at once
// (WM_ERASEBKGND) and sends WM_WINDOWPOSCHANGED; WM_PAINT follows from the queue. Hiding sends
// WM_SHOWWINDOW, WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED. Returns TRUE when the window was
// visible before.
BOOL ShowWindow(HWND window, int showCommand);
BOOL GetWindowRect(HWND window, LPRECT rect);
// Always (0, 0) to the window's width and height.
BOOL GetClientRect(HWND window, LPRECT rect);

// GWL_USERDATA only (another index: 0, ERROR_INVALID_INDEX). Returns the previous value. A
// success leaves the last error alone, as documented, so a caller that must tell a previous 0
// from a failure sets the last error to 0 first.
LONG SetWindowLongA(HWND window, int index, LONG newLong);
LONG GetWindowLongA(HWND window, int index);

// The default handling, message by message:
//   WM_NCCREATE: TRUE. WM_NCHITTEST: HTCLIENT for a screen point (lParam) inside the window,
//   else HTNOWHERE. WM_ERASEBKGND: fills the update area with the class brush through the DC in
//   wParam and answers 1; 0 when the class has none. WM_PAINT: BeginPaint and EndPaint.
//   WM_WINDOWPOSCHANGED: WM_MOVE and WM_SIZE (each unless the record's flags say it did not
//   change). WM_CLOSE: DestroyWindow. WM_SYSKEYDOWN with VK_F4 while Alt is held (bit 29 of
//   lParam): posts WM_SYSCOMMAND with SC_CLOSE. WM_SYSCOMMAND: SC_CLOSE sends WM_CLOSE; SC_MOVE
//   moves the window with the mouse until its button is released (see below).
//   WM_NCLBUTTONDOWN with HTCAPTION: sends WM_SYSCOMMAND with SC_MOVE | HTCAPTION.
//   Everything else: 0.
// The move with the mouse takes the mouse input from the queue and moves the window by each
// step, serving other messages meanwhile, until the button goes up. It also ends when the queue
// holds no more input, since on one thread nothing else could supply it.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------------------------
// Messages.

// Calls the window procedure at once and returns its result. An invalid window: 0,
// ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for a window, or with a NULL window for the thread itself. A WM_QUIT posted
// this way is an ordinary posted message. An invalid window: FALSE, ERROR_INVALID_WINDOW_HANDLE.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Asks for WM_QUIT with `exitCode` in wParam. It is not queued behind earlier messages: the
// queue gives it once no posted message or input is left, ahead of WM_PAINT.
void PostQuitMessage(int exitCode);
// Takes the next message, in the platform's order: posted messages (first in, first out), then
// input (mouse input is hit-tested with WM_NCHITTEST as it is taken, and becomes WM_LBUTTONDOWN
// or WM_NCLBUTTONDOWN and so on by the answer), then the quit request, then WM_PAINT for a
// visible window with an invalid area (never removed: it stays until the area is validated).
// `window` NULL takes messages for every window and the thread; (HWND)-1 only the thread's; a
// window only its own. A message range of 0, 0 takes every message; WM_QUIT comes whatever the
// range. PM_REMOVE takes the message out; PM_NOREMOVE leaves it; PM_NOYIELD is ignored. The
// time is milliseconds since the layer started, the point the last mouse position.
BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Keys make no characters here (the layer has no keyboard layout, and the keys it is given make
// none). Returns TRUE for key messages, FALSE for others.
BOOL TranslateMessage(const MSG* message);
// Calls the procedure of the message's window with it and returns the result; a thread message
// (NULL window) or a window that is gone: 0.
LRESULT DispatchMessageA(const MSG* message);

// ---------------------------------------------------------------------------------------------
// Painting. A window's invalid area is kept as the rectangle that bounds it.

// Adds `rect` (client coordinates; NULL: the whole client area) to the invalid area of a
// visible window; `erase` asks for WM_ERASEBKGND before the next paint. A hidden window keeps
// no invalid area: showing it invalidates it whole. A NULL window invalidates every window.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window has an invalid area.
BOOL UpdateWindow(HWND window);
// Sends WM_ERASEBKGND first when an erase is pending (fErase is then FALSE when the procedure
// answered non-zero), gives the invalid area in rcPaint and validates it. The DC draws only
// inside that area.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A DC for the whole client area; ReleaseDC returns 1 when it was released.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// WHITE_BRUSH, BLACK_BRUSH and BLACK_PEN; other stock objects are not offered (NULL). A new DC
// holds BLACK_PEN and WHITE_BRUSH, as the platform's defaults are.
HGDIOBJ GetStockObject(int object);
// Returns the object of the same kind that was selected before; NULL for an unknown DC or
// object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// The outline in the pen, the inside in the brush; the right and bottom edges are excluded, so
// Rectangle(dc, 0, 0, W, H) touches columns 0 to W - 1 and rows 0 to H - 1.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Fills the polygon in the brush by the alternate (even-odd) rule, a pixel counting as inside
// when the point at its whole coordinates is (on an edge: when the edge is the polygon's left or
// top side there, so a box's right and bottom sides are left out of the fill), then
// draws the closed outline in the pen, each side without its last pixel, as LineTo does. Points
// may lie outside the window: drawing is clipped. Fewer than 2 points: FALSE. Sides that are
// neither level, upright nor diagonal are drawn by Bresenham's rule, whose choice on an exact
// tie may differ from the platform's by a pixel; the project draws no such sides.
BOOL Polygon(HDC dc, const POINT* points, int count);
// Fills with the brush, right and bottom edges excluded. Returns 1, or 0 on failure.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The pixel's colour, or CLR_INVALID outside the DC's area.
COLORREF GetPixel(HDC dc, int x, int y);

// ---------------------------------------------------------------------------------------------
// System values and message boxes.

// SM_CXSCREEN and SM_CYSCREEN: the screen size the test-control side sets (1024 x 768 until
// then); other values: 0, as the platform gives for unknown ones.
int GetSystemMetrics(int index);
// The standard arrow (NULL instance, IDC_ARROW) only; anything else: NULL,
// ERROR_RESOURCE_NAME_NOT_FOUND.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName);

// A modal message box. An owner that is not a window fails the call (0,
// ERROR_INVALID_WINDOW_HANDLE) before anything is shown. Otherwise the box is recorded (owner,
// text, caption, type) for the test-control side, which also answers it. While it is up the owner
// is disabled (WM_ENABLE), and the box serves the thread's messages as the platform's modal loop
// does: posted messages, input and paints of every window, the owner's included. Each time the
// queue is empty the test-control side is asked for an answer; until a test says otherwise the
// answer is IDOK at once. Ends with:
//   - the button the test-control side answers; the owner is enabled again;
//   - 0 with ERROR_INVALID_WINDOW_HANDLE when the owner is destroyed meanwhile (the box is
//     destroyed with its owner);
//   - IDOK when it takes WM_QUIT, which it posts again for the caller's loop; the owner then
//     stays disabled, as under Wine.
// A program that no test steers has no screen to show a box on: each box is also written to
// standard error as "caption: text" (and answered IDOK), until ResetWindowing.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

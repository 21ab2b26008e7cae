// What the window system's source files share: the window records with their pixels, and the
// device contexts that draw into them. Nothing outside platform/posix includes this.
#pragma once

#include "control/window_control.h"
#include "platform.h"

#include <vector>

namespace layer::detail {

// One window. The record stays at one address for the window's life, but a window procedure
// may destroy its window, so code that sends a message looks the window up again afterwards.
struct Window {
    HWND handle = nullptr;
    ATOM classAtom = 0;
    WNDPROC procedure = nullptr;
    HBRUSH background = nullptr;
    DWORD style = 0;
    RECT rect{}; // screen coordinates
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    LONG userData = 0;
    // The invalid area as its bounding rectangle in client coordinates; empty when valid.
    RECT invalid{};
    bool eraseNeeded = false;
    // Stacking: a window shown later lies above one shown earlier.
    unsigned long stackOrder = 0;
    // The client area's pixels, row by row.
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::vector<COLORREF> pixels;
};

// The window behind a handle, or null (the last error is then left alone).
Window* LookUpWindow(HWND handle);

inline LONG Width(const RECT& rect) {
    return rect.right - rect.left;
}
inline LONG Height(const RECT& rect) {
    return rect.bottom - rect.top;
}
inline bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}
RECT Intersection(const RECT& a, const RECT& b);

// Gives the pixels the window's current size, keeping those that stay inside it.
void ResizePixels(Window& window);

// A device context drawing into `window`'s pixels, clipped to `clip` (client coordinates).
HDC MakeDC(HWND window, const RECT& clip);
// Ends a DC; false for one that is not open.
bool DropDC(HDC dc);
// Ends every DC of a window that is being destroyed.
void DropDCsOf(HWND window);
void ResetDrawing();

} // namespace layer::detail

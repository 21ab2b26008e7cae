// The progress window's procedure, its drawing, and the message pump.
#include "installer.h"

bool cancelRequested = false;

namespace {

// The share of the screen height at which the square's centre lies: five twelfths from the top.
constexpr int kCentreHeightTwelfths = 5;

LONG Clamped(LONG progress) {
    return progress < 0 ? 0 : progress > 100 ? 100 : progress;
}

void PlaceSquare(HWND window) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    MoveWindow(window, (screenWidth - PROGRESS_SIDE) / 2,
               (screenHeight * kCentreHeightTwelfths) / 12 - PROGRESS_SIDE / 2, PROGRESS_SIDE,
               PROGRESS_SIDE, FALSE);
}

void PaintProgress(HWND window) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const LONG progress = Clamped(GetWindowLongA(window, GWL_USERDATA));

    const HGDIOBJ keptPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    const HGDIOBJ keptBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // Below 50: a white square in a black frame with a black triangle; from 50 on, a black
    // square with a white triangle.
    const bool blackSquare = progress >= 50;
    if (!blackSquare)
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 0, 0, client.right, client.bottom);

    POINT triangle[3];
    ProgressTriangle(progress, client.right, client.bottom, triangle);
    SelectObject(dc, GetStockObject(blackSquare ? WHITE_BRUSH : BLACK_BRUSH));
    Polygon(dc, triangle, 3);

    SelectObject(dc, keptPen);
    SelectObject(dc, keptBrush);
    EndPaint(window, &paint);
}

} // namespace

void ProgressTriangle(LONG progress, LONG width, LONG height, POINT points[3]) {
    progress = Clamped(progress);
    if (progress < 50) {
        points[0] = POINT{0, 0};
        points[1] = POINT{progress * width / 50, 0};
        points[2] = POINT{0, progress * height / 50};
        return;
    }
    // Every coordinate is one less here, so at 50 the white triangle's far corners lie just
    // outside the square, at (W-1, -1) and (-1, H-1), and its long side runs one pixel above
    // the other diagonal.
    const LONG rest = progress - 50;
    points[0] = POINT{width - 1, height - 1};
    points[1] = POINT{width - 1, rest * height / 50 - 1};
    points[2] = POINT{rest * width / 50 - 1, height - 1};
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        PlaceSquare(window);
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    case WM_PAINT:
        PaintProgress(window);
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST: {
        const LRESULT hit = DefWindowProcA(window, message, wParam, lParam);
        return hit == HTCLIENT ? HTCAPTION : hit;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void PumpMessages() {
    if (cancelRequested)
        return;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            cancelRequested = true;
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

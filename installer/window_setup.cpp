// The progress window's class registration and creation, as the stub's run begins.
#include "installer.h"
#include "installer_internal.h"

HINSTANCE moduleInstance = nullptr;

namespace {

// The size the window is created with, before its WM_CREATE makes it the square.
constexpr int kCreatedSide = 400;

} // namespace

HWND CreateProgressWindow(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    moduleInstance = instance;
    if (!GetClassInfoExA(moduleInstance, PROGRESS_CLASS_NAME, &windowClass)) {
        windowClass = WNDCLASSEXA{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = ProgressWindowProc;
        windowClass.hInstance = moduleInstance;
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = PROGRESS_CLASS_NAME;
        if (RegisterClassExA(&windowClass) == 0) {
            ReportError(nullptr, "Failed to register class");
            return nullptr;
        }
    }

    const HWND window = CreateWindowExA(0, PROGRESS_CLASS_NAME, PROGRESS_WINDOW_TITLE, WS_POPUP,
                                        CW_USEDEFAULT, CW_USEDEFAULT, kCreatedSide, kCreatedSide,
                                        nullptr, nullptr, moduleInstance, nullptr);
    if (window == nullptr) {
        ReportError(nullptr, "Failed to create window");
        return nullptr;
    }
    SetWindowLongA(window, GWL_USERDATA, 0);
    ShowWindow(window, SW_SHOW);
    return window;
}

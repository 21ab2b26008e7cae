// The layer's window system: classes, windows, the message queue, the default window
// procedure, message boxes, and the test-control side of all of them.
#include "layer_internal.h"
#include "layer_window_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace layer::detail {
namespace {

struct WindowClass {
    ATOM atom = 0;
    HINSTANCE instance = nullptr;
    std::string name;
    std::string menuName;
    bool hasMenuName = false;
    WNDCLASSEXA record{}; // as registered; its name pointers are not kept
};

struct QueuedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct InputEvent {
    enum Kind { KeyDown, KeyUp, ButtonDown, MouseMove, ButtonUp } kind;
    HWND window; // keys only
    WORD key;
    bool alt;
    POINT point; // mouse only, screen coordinates
};

// The one cursor the layer offers.
const HCURSOR kArrowCursor = reinterpret_cast<HCURSOR>(std::uintptr_t{0x10003});
constexpr ATOM kFirstAtom = 0xC000;
// Window handles: never reused, low bits clear, away from the other handle kinds.
constexpr std::uintptr_t kFirstWindow = 0x200010;
constexpr std::uintptr_t kWindowStep = 0x10;
constexpr int kUnansweredBoxLimit = 1000;
// Keyboard data in a key message's lParam.
constexpr LPARAM kAltHeld = LPARAM{1} << 29;
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;
constexpr LPARAM kKeyGoingUp = LPARAM{1} << 31;
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

struct WindowSystem {
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows; // in creation order
    std::uintptr_t nextWindow = kFirstWindow;
    unsigned long nextStackOrder = 1;
    std::vector<WindowClass> classes;
    ATOM nextAtom = kFirstAtom;
    std::deque<QueuedMessage> posted;
    std::deque<InputEvent> input;
    bool quitRequested = false;
    int quitCode = 0;
    POINT cursor{};
    bool buttonDown = false;
    int screenWidth = kDefaultScreenWidth;
    int screenHeight = kDefaultScreenHeight;
    std::vector<MessageBoxShown> boxes;
    MessageBoxAnswer answer;
    // A program that no test steers has no screen: its boxes go to standard error too.
    bool echoBoxes = true;
};

WindowSystem& System() {
    static WindowSystem system;
    return system;
}

std::uintptr_t Key(HWND handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

DWORD MessageTime() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
}

WindowClass* FindClass(HINSTANCE instance, LPCSTR name) {
    for (WindowClass& windowClass : System().classes) {
        if (windowClass.instance == instance && EqualsNoCase(windowClass.name, name))
            return &windowClass;
    }
    return nullptr;
}

Window* WindowOrError(HWND handle) {
    Window* window = LookUpWindow(handle);
    if (window == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

bool Inside(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

LPARAM PointParam(LONG x, LONG y) {
    return MAKELPARAM(x, y);
}

RECT ClientArea(const Window& window) {
    return RECT{0, 0, Width(window.rect), Height(window.rect)};
}

void InvalidateWhole(Window& window, bool erase) {
    window.invalid = ClientArea(window);
    if (IsEmpty(window.invalid))
        window.invalid = RECT{};
    window.eraseNeeded = window.eraseNeeded || erase;
}

// The erase that showing or sizing a window does before it returns, as the platform's does.
void EraseNow(HWND handle) {
    Window* window = LookUpWindow(handle);
    if (window == nullptr || !window->eraseNeeded || IsEmpty(window->invalid))
        return;
    const HDC dc = MakeDC(handle, window->invalid);
    const LRESULT erased = SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    DropDC(dc);
    window = LookUpWindow(handle);
    if (window != nullptr && erased != 0)
        window->eraseNeeded = false;
}

// SetWindowPos for the layer's own callers: moves, sizes, shows or hides with the messages the
// platform sends around it.
void PlaceWindow(HWND handle, int x, int y, int width, int height, UINT flags) {
    Window* window = LookUpWindow(handle);
    if (window == nullptr)
        return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!(flags & SWP_NOMOVE) && x == window->rect.left && y == window->rect.top)
        flags |= SWP_NOMOVE;
    if (!(flags & SWP_NOSIZE) && width == Width(window->rect) && height == Height(window->rect))
        flags |= SWP_NOSIZE;
    if ((flags & SWP_SHOWWINDOW) && window->visible)
        flags &= ~SWP_SHOWWINDOW;
    if ((flags & SWP_HIDEWINDOW) && !window->visible)
        flags &= ~SWP_HIDEWINDOW;

    WINDOWPOS position{handle, nullptr, x, y, width, height, flags};
    SendMessageA(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    window = LookUpWindow(handle);
    if (window == nullptr)
        return;
    flags = position.flags;
    if (!(flags & SWP_NOMOVE)) {
        const LONG oldWidth = Width(window->rect);
        const LONG oldHeight = Height(window->rect);
        window->rect = RECT{position.x, position.y, position.x + oldWidth, position.y + oldHeight};
    }
    bool redraw = false;
    if (!(flags & SWP_NOSIZE)) {
        window->rect.right = window->rect.left + std::max(position.cx, 0);
        window->rect.bottom = window->rect.top + std::max(position.cy, 0);
        ResizePixels(*window);
        window->invalid = Intersection(window->invalid, ClientArea(*window));
        redraw = window->visible && !(flags & SWP_NOREDRAW);
    }
    if (flags & SWP_SHOWWINDOW) {
        window->visible = true;
        window->stackOrder = System().nextStackOrder++;
        redraw = true;
    }
    if (flags & SWP_HIDEWINDOW) {
        window->visible = false;
        window->invalid = RECT{};
        window->eraseNeeded = false;
    }
    if (redraw) {
        InvalidateWhole(*window, true);
        EraseNow(handle);
    }
    if (LookUpWindow(handle) != nullptr)
        SendMessageA(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}

// The topmost visible window under a screen point.
Window* WindowAt(POINT point) {
    Window* top = nullptr;
    for (auto& [key, window] : System().windows) {
        if (window->visible && Inside(window->rect, point) &&
            (top == nullptr || window->stackOrder > top->stackOrder))
            top = window.get();
    }
    return top;
}

BYTE ScanCode(WORD virtualKey) {
    switch (virtualKey) {
    case VK_MENU:
        return 0x38;
    case VK_F4:
        return 0x3E;
    default:
        return 0;
    }
}

// Turns an input event into the message it delivers, hit-testing mouse input as it goes.
// False when nothing takes it (no window there, or a disabled one): it is then dropped.
bool MessageForInput(const InputEvent& event, MSG& message) {
    message = MSG{};
    message.time = MessageTime();
    message.pt = System().cursor;
    if (event.kind == InputEvent::KeyDown || event.kind == InputEvent::KeyUp) {
        const Window* window = LookUpWindow(event.window);
        if (window == nullptr || !window->enabled)
            return false;
        const bool down = event.kind == InputEvent::KeyDown;
        message.hwnd = event.window;
        message.message =
            event.alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        message.wParam = event.key;
        message.lParam = 1 | (LPARAM{ScanCode(event.key)} << 16) | (event.alt ? kAltHeld : 0) |
                         (down ? 0 : kKeyWasDown | kKeyGoingUp);
        return true;
    }

    Window* window = WindowAt(event.point);
    if (window == nullptr || !window->enabled)
        return false;
    const HWND handle = window->handle;
    message.pt = event.point;
    const LRESULT hit =
        SendMessageA(handle, WM_NCHITTEST, 0, PointParam(event.point.x, event.point.y));
    window = LookUpWindow(handle);
    if (window == nullptr)
        return false;
    message.hwnd = handle;
    const bool buttonAfter = event.kind == InputEvent::ButtonDown ||
                             (event.kind == InputEvent::MouseMove && System().buttonDown);
    if (hit == HTCLIENT) {
        message.message = event.kind == InputEvent::ButtonDown  ? WM_LBUTTONDOWN
                          : event.kind == InputEvent::MouseMove ? WM_MOUSEMOVE
                                                                : WM_LBUTTONUP;
        message.wParam = buttonAfter ? MK_LBUTTON : 0;
        message.lParam =
            PointParam(event.point.x - window->rect.left, event.point.y - window->rect.top);
    } else {
        message.message = event.kind == InputEvent::ButtonDown  ? WM_NCLBUTTONDOWN
                          : event.kind == InputEvent::MouseMove ? WM_NCMOUSEMOVE
                                                                : WM_NCLBUTTONUP;
        message.wParam = static_cast<WPARAM>(hit);
        message.lParam = PointParam(event.point.x, event.point.y);
    }
    return true;
}

void NoteInputTaken(const InputEvent& event) {
    if (event.kind == InputEvent::KeyDown || event.kind == InputEvent::KeyUp)
        return;
    System().cursor = event.point;
    System().buttonDown = event.kind == InputEvent::ButtonDown ||
                          (event.kind == InputEvent::MouseMove && System().buttonDown);
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

bool ForWindow(HWND target, HWND filter) {
    if (filter == nullptr)
        return true;
    if (filter == kThreadMessagesOnly)
        return target == nullptr;
    return target == filter;
}

// The first window, in creation order, that WM_PAINT is due for.
Window* WindowToPaint(HWND filter) {
    for (auto& [key, window] : System().windows) {
        if (window->visible && !IsEmpty(window->invalid) && ForWindow(window->handle, filter))
            return window.get();
    }
    return nullptr;
}

void DispatchPaint(Window& window) {
    MSG paint{window.handle, WM_PAINT, 0, 0, MessageTime(), System().cursor};
    DispatchMessageA(&paint);
}

// The platform's move loop, on the layer's queue: it follows the mouse until the button goes up
// and serves what else comes meanwhile; with no input left nothing could end it, so it ends.
void MoveWithMouse(HWND handle) {
    WindowSystem& system = System();
    const Window* window = LookUpWindow(handle);
    if (window == nullptr)
        return;
    const POINT start = system.cursor;
    const RECT origin = window->rect;
    while (LookUpWindow(handle) != nullptr) {
        if (!system.posted.empty() && system.posted.front().message != WM_QUIT) {
            const QueuedMessage queued = system.posted.front();
            system.posted.pop_front();
            MSG message{queued.window, queued.message, queued.wParam,
                        queued.lParam, MessageTime(),  system.cursor};
            DispatchMessageA(&message);
            continue;
        }
        if (!system.posted.empty() || system.quitRequested)
            return;
        if (!system.input.empty()) {
            const InputEvent event = system.input.front();
            system.input.pop_front();
            if (event.kind == InputEvent::KeyDown || event.kind == InputEvent::KeyUp)
                continue;
            NoteInputTaken(event);
            PlaceWindow(handle, origin.left + event.point.x - start.x,
                        origin.top + event.point.y - start.y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (event.kind == InputEvent::ButtonUp)
                return;
            continue;
        }
        if (Window* toPaint = WindowToPaint(nullptr)) {
            DispatchPaint(*toPaint);
            continue;
        }
        return;
    }
}

// Destroys without a message: what ResetWindowing does to what a test left behind.
void ForgetAllWindows() {
    WindowSystem& system = System();
    for (auto& [key, window] : system.windows)
        DropDCsOf(window->handle);
    system.windows.clear();
}

} // namespace

Window* LookUpWindow(HWND handle) {
    auto& windows = System().windows;
    const auto it = windows.find(Key(handle));
    return it == windows.end() ? nullptr : it->second.get();
}

RECT Intersection(const RECT& a, const RECT& b) {
    RECT result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    return IsEmpty(result) ? RECT{} : result;
}

} // namespace layer::detail

using namespace layer::detail;

// ---------------------------------------------------------------------------------------------
// Classes and system values.

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    DWORD error = NO_ERROR;
    if (FaultFires(layer::Call::RegisterClassExA, nullptr, error)) {
        SetLastError(error);
        return 0;
    }
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) ||
        windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(windowClass->hInstance, windowClass->lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowSystem& system = System();
    WindowClass added;
    added.atom = system.nextAtom++;
    added.instance = windowClass->hInstance;
    added.name = windowClass->lpszClassName;
    added.hasMenuName = windowClass->lpszMenuName != nullptr;
    if (added.hasMenuName)
        added.menuName = windowClass->lpszMenuName;
    added.record = *windowClass;
    added.record.lpszClassName = nullptr;
    added.record.lpszMenuName = nullptr;
    system.classes.push_back(std::move(added));
    return system.classes.back().atom;
}

BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass) {
    const WindowClass* found = className != nullptr ? FindClass(instance, className) : nullptr;
    if (found == nullptr || windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const UINT size = windowClass->cbSize;
    *windowClass = found->record;
    windowClass->cbSize = size;
    windowClass->lpszClassName = className;
    windowClass->lpszMenuName = found->hasMenuName ? found->menuName.c_str() : nullptr;
    return found->atom;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    auto& classes = System().classes;
    const WindowClass* found = className != nullptr ? FindClass(instance, className) : nullptr;
    if (found == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (const auto& [key, window] : System().windows) {
        if (window->classAtom == found->atom) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    classes.erase(classes.begin() + (found - classes.data()));
    return TRUE;
}

int GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN)
        return System().screenWidth;
    if (index == SM_CYSCREEN)
        return System().screenHeight;
    return 0;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    if (instance == nullptr && cursorName == IDC_ARROW)
        return kArrowCursor;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Windows.

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    DWORD error = NO_ERROR;
    if (FaultFires(layer::Call::CreateWindowExA, nullptr, error)) {
        SetLastError(error);
        return nullptr;
    }
    const WindowClass* windowClass =
        className != nullptr ? FindClass(instance, className) : nullptr;
    if (windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    if (parent != nullptr || menu != nullptr || (style & WS_CHILD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    WindowSystem& system = System();
    const bool popup = (style & WS_POPUP) != 0;
    if (x == CW_USEDEFAULT)
        x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = popup ? 0 : system.screenWidth / 2;
        height = popup ? 0 : system.screenHeight / 2;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);

    auto window = std::make_unique<Window>();
    const HWND handle = reinterpret_cast<HWND>(system.nextWindow);
    system.nextWindow += kWindowStep;
    window->handle = handle;
    window->classAtom = windowClass->atom;
    window->procedure = windowClass->record.lpfnWndProc;
    window->background = windowClass->record.hbrBackground;
    window->style = style & ~WS_VISIBLE;
    window->rect = RECT{x, y, x + width, y + height};
    ResizePixels(*window);
    system.windows.emplace(Key(handle), std::move(window));

    CREATESTRUCTA create{
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    if (SendMessageA(handle, WM_NCCREATE, 0, createParam) == FALSE) {
        if (LookUpWindow(handle) != nullptr) {
            SendMessageA(handle, WM_NCDESTROY, 0, 0);
            DropDCsOf(handle);
            system.windows.erase(Key(handle));
        }
        return nullptr;
    }
    if (LookUpWindow(handle) == nullptr)
        return nullptr;
    if (SendMessageA(handle, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    const Window* created = LookUpWindow(handle);
    if (created == nullptr)
        return nullptr;
    SendMessageA(handle, WM_SIZE, SIZE_RESTORED,
                 PointParam(Width(created->rect), Height(created->rect)));
    created = LookUpWindow(handle);
    if (created == nullptr)
        return nullptr;
    SendMessageA(handle, WM_MOVE, 0, PointParam(created->rect.left, created->rect.top));
    if ((style & WS_VISIBLE) && LookUpWindow(handle) != nullptr)
        ShowWindow(handle, SW_SHOW);
    return LookUpWindow(handle) != nullptr ? handle : nullptr;
}

BOOL DestroyWindow(HWND handle) {
    Window* window = LookUpWindow(handle);
    if (window == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (window->destroying)
        return TRUE;
    window->destroying = true;
    if (window->visible)
        PlaceWindow(handle, 0, 0, 0, 0,
                    SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(handle, WM_DESTROY, 0, 0);
    SendMessageA(handle, WM_NCDESTROY, 0, 0);

    WindowSystem& system = System();
    std::erase_if(system.posted, [handle](const QueuedMessage& m) { return m.window == handle; });
    std::erase_if(system.input, [handle](const InputEvent& e) { return e.window == handle; });
    DropDCsOf(handle);
    system.windows.erase(Key(handle));
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    return LookUpWindow(handle) != nullptr;
}

BOOL IsWindowVisible(HWND handle) {
    const Window* window = LookUpWindow(handle);
    return window != nullptr && window->visible;
}

BOOL IsWindowEnabled(HWND handle) {
    const Window* window = LookUpWindow(handle);
    return window != nullptr && window->enabled;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    Window* window = WindowOrError(handle);
    if (window == nullptr)
        return FALSE;
    const bool wasDisabled = !window->enabled;
    if (window->enabled != (enable != FALSE)) {
        window->enabled = enable != FALSE;
        SendMessageA(handle, WM_ENABLE, enable != FALSE, 0);
    }
    return wasDisabled;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
    if (WindowOrError(handle) == nullptr)
        return FALSE;
    PlaceWindow(handle, x, y, width, height,
                SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
    return TRUE;
}

BOOL ShowWindow(HWND handle, int showCommand) {
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return FALSE;
    const bool wasVisible = window->visible;
    const bool show = showCommand != SW_HIDE;
    if (show == wasVisible)
        return wasVisible;
    SendMessageA(handle, WM_SHOWWINDOW, show, 0);
    const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    PlaceWindow(handle, 0, 0, 0, 0, keep | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    return wasVisible;
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
    const Window* window = WindowOrError(handle);
    if (window == nullptr || rect == nullptr)
        return FALSE;
    *rect = window->rect;
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
    const Window* window = WindowOrError(handle);
    if (window == nullptr || rect == nullptr)
        return FALSE;
    *rect = ClientArea(*window);
    return TRUE;
}

LONG SetWindowLongA(HWND handle, int index, LONG newLong) {
    Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    if (index != GWL_USERDATA) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    const LONG previous = window->userData;
    window->userData = newLong;
    return previous;
}

LONG GetWindowLongA(HWND handle, int index) {
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    if (index != GWL_USERDATA) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return window->userData;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_NCHITTEST: {
        const Window* window = LookUpWindow(handle);
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        return window != nullptr && Inside(window->rect, point) ? HTCLIENT : HTNOWHERE;
    }
    case WM_ERASEBKGND: {
        const Window* window = LookUpWindow(handle);
        if (window == nullptr || window->background == nullptr)
            return 0;
        const RECT client = ClientArea(*window);
        FillRect(reinterpret_cast<HDC>(wParam), &client, window->background);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(handle, &paint) != nullptr)
            EndPaint(handle, &paint);
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        const Window* window = LookUpWindow(handle);
        if (window == nullptr || position == nullptr)
            return 0;
        const RECT rect = window->rect;
        if (!(position->flags & SWP_NOMOVE))
            SendMessageA(handle, WM_MOVE, 0, PointParam(rect.left, rect.top));
        if (!(position->flags & SWP_NOSIZE) && LookUpWindow(handle) != nullptr)
            SendMessageA(handle, WM_SIZE, SIZE_RESTORED, PointParam(Width(rect), Height(rect)));
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & kAltHeld))
            PostMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            return SendMessageA(handle, WM_CLOSE, 0, 0);
        case SC_MOVE:
            MoveWithMouse(handle);
            return 0;
        default:
            return 0;
        }
    case WM_NCLBUTTONDOWN:
        if (wParam == static_cast<WPARAM>(HTCAPTION))
            SendMessageA(handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Messages.

LRESULT SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return 0;
    return window->procedure(handle, message, wParam, lParam);
}

BOOL PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handle != nullptr && WindowOrError(handle) == nullptr)
        return FALSE;
    System().posted.push_back(QueuedMessage{handle, message, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    System().quitRequested = true;
    System().quitCode = exitCode;
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowSystem& system = System();
    const bool remove = (removeFlags & PM_REMOVE) != 0;

    for (auto it = system.posted.begin(); it != system.posted.end(); ++it) {
        if (!ForWindow(it->window, window) ||
            (it->message != WM_QUIT && !InRange(it->message, filterMin, filterMax)))
            continue;
        *message =
            MSG{it->window, it->message, it->wParam, it->lParam, MessageTime(), system.cursor};
        if (remove)
            system.posted.erase(it);
        return TRUE;
    }

    while (!system.input.empty()) {
        const InputEvent event = system.input.front();
        MSG taken;
        if (!MessageForInput(event, taken)) {
            system.input.pop_front();
            continue;
        }
        if (!ForWindow(taken.hwnd, window) || !InRange(taken.message, filterMin, filterMax))
            break;
        if (remove) {
            system.input.pop_front();
            NoteInputTaken(event);
        }
        *message = taken;
        return TRUE;
    }

    if (system.quitRequested && (window == nullptr || window == kThreadMessagesOnly)) {
        *message = MSG{nullptr, WM_QUIT,       static_cast<WPARAM>(system.quitCode),
                       0,       MessageTime(), system.cursor};
        if (remove)
            system.quitRequested = false;
        return TRUE;
    }

    if (InRange(WM_PAINT, filterMin, filterMax)) {
        if (const Window* toPaint = WindowToPaint(window)) {
            *message = MSG{toPaint->handle, WM_PAINT, 0, 0, MessageTime(), system.cursor};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* message) {
    if (message == nullptr)
        return FALSE;
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr)
        return 0;
    const Window* window = WindowOrError(message->hwnd);
    if (window == nullptr)
        return 0;
    return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// ---------------------------------------------------------------------------------------------
// Painting: the invalid area and the paint cycle. Drawing itself is in layer_drawing.cpp.

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
    if (handle == nullptr) {
        for (auto& [key, window] : System().windows)
            InvalidateRect(window->handle, rect, erase);
        return TRUE;
    }
    Window* window = WindowOrError(handle);
    if (window == nullptr)
        return FALSE;
    if (!window->visible)
        return TRUE;
    const RECT client = ClientArea(*window);
    const RECT added = rect != nullptr ? Intersection(*rect, client) : client;
    if (IsEmpty(added))
        return TRUE;
    if (IsEmpty(window->invalid)) {
        window->invalid = added;
    } else {
        window->invalid = RECT{std::min(window->invalid.left, added.left),
                               std::min(window->invalid.top, added.top),
                               std::max(window->invalid.right, added.right),
                               std::max(window->invalid.bottom, added.bottom)};
    }
    window->eraseNeeded = window->eraseNeeded || erase != FALSE;
    return TRUE;
}

BOOL UpdateWindow(HWND handle) {
    Window* window = WindowOrError(handle);
    if (window == nullptr)
        return FALSE;
    if (window->visible && !IsEmpty(window->invalid))
        SendMessageA(handle, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
    Window* window = WindowOrError(handle);
    if (window == nullptr || paint == nullptr)
        return nullptr;
    const RECT area = window->invalid;
    const bool erase = window->eraseNeeded;
    window->invalid = RECT{};
    window->eraseNeeded = false;
    const HDC dc = MakeDC(handle, area);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = area;
    if (erase) {
        const LRESULT erased = SendMessageA(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        paint->fErase = erased == 0;
    }
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint != nullptr)
        DropDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND handle) {
    const Window* window = WindowOrError(handle);
    if (window == nullptr)
        return nullptr;
    return MakeDC(handle, ClientArea(*window));
}

int ReleaseDC(HWND, HDC dc) {
    return DropDC(dc) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Message boxes.

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    WindowSystem& system = System();
    if (owner != nullptr && WindowOrError(owner) == nullptr)
        return 0;
    system.boxes.push_back(layer::MessageBoxShown{owner, text != nullptr ? text : "",
                                                  caption != nullptr ? caption : "Error", type});
    const std::size_t shown = system.boxes.size() - 1;
    if (system.echoBoxes)
        std::fprintf(stderr, "%s: %s\n", system.boxes[shown].caption.c_str(),
                     system.boxes[shown].text.c_str());
    if (owner != nullptr)
        EnableWindow(owner, FALSE);

    int result = 0;
    for (int round = 1;;) {
        if (owner != nullptr && LookUpWindow(owner) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return IDOK;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        if (round > kUnansweredBoxLimit) {
            std::fprintf(stderr, "layer: message box \"%s\" was never answered\n",
                         system.boxes[shown].text.c_str());
            std::abort();
        }
        // A copy: the answer may show another box, and the list may move meanwhile.
        const layer::MessageBoxShown box = system.boxes[shown];
        result = system.answer ? system.answer(box, round++) : IDOK;
        if (result != 0)
            break;
    }
    if (owner != nullptr && LookUpWindow(owner) != nullptr)
        EnableWindow(owner, TRUE);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Test control.

namespace layer {

void SetScreenSize(int width, int height) {
    System().screenWidth = width;
    System().screenHeight = height;
}

void PressKeys(HWND window, WORD virtualKey, bool alt) {
    auto& input = System().input;
    input.push_back(InputEvent{InputEvent::KeyDown, window, virtualKey, alt, POINT{}});
    input.push_back(InputEvent{InputEvent::KeyUp, window, virtualKey, alt, POINT{}});
}

void PressMouseButton(POINT screen) {
    System().input.push_back(InputEvent{InputEvent::ButtonDown, nullptr, 0, false, screen});
}

void MoveMouse(POINT screen) {
    System().input.push_back(InputEvent{InputEvent::MouseMove, nullptr, 0, false, screen});
}

void ReleaseMouseButton(POINT screen) {
    System().input.push_back(InputEvent{InputEvent::ButtonUp, nullptr, 0, false, screen});
}

const std::vector<MessageBoxShown>& MessageBoxesShown() {
    return System().boxes;
}

void AnswerMessageBoxes(MessageBoxAnswer answer) {
    System().answer = std::move(answer);
}

std::size_t WindowCount() {
    return System().windows.size();
}

void ResetWindowing() {
    ForgetAllWindows();
    ResetDrawing();
    WindowSystem& system = System();
    system.classes.clear();
    system.posted.clear();
    system.input.clear();
    system.quitRequested = false;
    system.quitCode = 0;
    system.cursor = POINT{};
    system.buttonDown = false;
    system.screenWidth = kDefaultScreenWidth;
    system.screenHeight = kDefaultScreenHeight;
    system.boxes.clear();
    system.answer = nullptr;
    system.echoBoxes = false;
}

} // namespace layer

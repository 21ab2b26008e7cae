#include "window_test_support.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace test {
namespace {

std::vector<LoggedMessage> theLog;
int openMessages = 0;

} // namespace

bool IsLogged(UINT message) {
    switch (message) {
    case WM_NCCREATE:
    case WM_CREATE:
    case WM_SIZE:
    case WM_MOVE:
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_QUIT:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND:
        return true;
    default:
        return message >= WM_APP && message <= 0xBFFF;
    }
}

const std::vector<LoggedMessage>& MessageLog() {
    return theLog;
}

void ClearMessageLog() {
    theLog.clear();
}

LRESULT LogAndForward(WNDPROC next, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsLogged(message))
        return next(window, message, wParam, lParam);
    theLog.push_back(LoggedMessage{openMessages, message, wParam, lParam});
    ++openMessages;
    const LRESULT result = next(window, message, wParam, lParam);
    --openMessages;
    return result;
}

std::string MessageName(UINT message) {
    static const std::map<UINT, const char*> names = {
        {WM_NCCREATE, "WM_NCCREATE"},
        {WM_CREATE, "WM_CREATE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_ERASEBKGND, "WM_ERASEBKGND"},
        {WM_PAINT, "WM_PAINT"},
        {WM_CLOSE, "WM_CLOSE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_NCDESTROY, "WM_NCDESTROY"},
        {WM_QUIT, "WM_QUIT"},
        {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
        {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
    };
    const auto it = names.find(message);
    if (it != names.end())
        return it->second;
    char text[32];
    if (message >= WM_APP)
        std::snprintf(text, sizeof text, "WM_APP+%u", message - WM_APP);
    else
        std::snprintf(text, sizeof text, "0x%04X", message);
    return text;
}

namespace {

std::string Describe(int depth, UINT message, std::int64_t wParam, std::int64_t lParam) {
    std::ostringstream out;
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << MessageName(message);
    if (wParam != kAnyValue)
        out << " w=0x" << std::hex << wParam;
    if (lParam != kAnyValue)
        out << " l=0x" << std::hex << lParam;
    return out.str();
}

std::int64_t Value(WPARAM value) {
    return static_cast<std::int64_t>(value);
}

} // namespace

void ExpectMessages(const std::vector<LoggedMessage>& log,
                    const std::vector<ExpectedMessage>& expected) {
    std::ostringstream both;
    both << "expected:\n";
    for (const ExpectedMessage& row : expected)
        both << "  " << Describe(row.depth, row.message, row.wParam, row.lParam) << "\n";
    both << "logged:\n";
    for (const LoggedMessage& row : log)
        both << "  " << Describe(row.depth, row.message, Value(row.wParam), row.lParam) << "\n";

    std::size_t i = 0;
    for (const ExpectedMessage& row : expected) {
        ASSERT_LT(i, log.size()) << "the log ends before row " << i << "\n" << both.str();
        const LoggedMessage& got = log[i];
        const bool same = got.depth == row.depth && got.message == row.message &&
                          (row.wParam == kAnyValue || Value(got.wParam) == row.wParam) &&
                          (row.lParam == kAnyValue || got.lParam == row.lParam);
        ASSERT_TRUE(same) << "row " << i << " differs\n" << both.str();
        ++i;
    }
    ASSERT_EQ(i, log.size()) << "the log goes on after the table\n" << both.str();
}

ATOM RegisterTestClass(const char* name, WNDPROC procedure, int backgroundStockBrush, UINT style) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (const ATOM atom = static_cast<ATOM>(GetClassInfoExA(instance, name, &windowClass)))
        return atom;
    windowClass = WNDCLASSEXA{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(backgroundStockBrush));
    windowClass.lpszClassName = name;
    return RegisterClassExA(&windowClass);
}

void DrainMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::vector<COLORREF> ReadClientPixels(HWND window, int width, int height) {
    std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * height, CLR_INVALID);
    const HDC dc = GetDC(window);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = GetPixel(dc, x, y);
    }
    ReleaseDC(window, dc);
    return pixels;
}

std::string PixelPicture(const std::vector<COLORREF>& pixels, int width, int height) {
    std::string picture;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF pixel = pixels[static_cast<std::size_t>(y) * width + x];
            picture += pixel == kBlack ? '#' : pixel == kWhite ? '.' : '?';
        }
        picture += '\n';
    }
    return picture;
}

} // namespace test

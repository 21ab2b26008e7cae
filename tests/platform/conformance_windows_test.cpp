// The window system as the platform documents it: classes, windows and their handles, the order
// of the messages each call sends, the queue's order, the default window procedure and drawing
// with the stock objects. One source for the Linux layer and for real Win32 under Wine (on a
// screen of its own); where the two differ, the layer is wrong.
#include "window_test_support.h"

#include <string>
#include <vector>

namespace test {
namespace {

LRESULT CALLBACK LoggedDefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return LogAndForward(DefWindowProcA, window, message, wParam, lParam);
}

constexpr char kWhiteClass[] = "PlainsfxTestWhite";
constexpr char kBlackClass[] = "PlainsfxTestBlack";

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(RegisterTestClass(kWhiteClass, LoggedDefaultProcedure, WHITE_BRUSH), 0);
        ASSERT_NE(RegisterTestClass(kBlackClass, LoggedDefaultProcedure, BLACK_BRUSH), 0);
        DrainMessages();
        ClearMessageLog();
    }
    void TearDown() override {
        for (const HWND window : windows_) {
            if (IsWindow(window))
                DestroyWindow(window);
        }
        DrainMessages();
    }

    HWND Make(const char* className, int x, int y, int width, int height, DWORD style = WS_POPUP) {
        const HWND window = CreateWindowExA(0, className, "plainsfx test", style, x, y, width,
                                            height, nullptr, nullptr, Instance(), nullptr);
        EXPECT_NE(window, nullptr);
        windows_.push_back(window);
        return window;
    }
    // Shown and painted once, so that the queue holds nothing for it.
    HWND MakeShown(const char* className, int width, int height) {
        const HWND window = Make(className, 100, 100, width, height);
        ShowWindow(window, SW_SHOW);
        DrainMessages();
        ClearMessageLog();
        return window;
    }

private:
    std::vector<HWND> windows_;
};

// ---------------------------------------------------------------------------------------------
// Classes.

TEST_F(WindowTest, ClassesAreRegisteredOncePerNameWhateverTheCase) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    ASSERT_NE(GetClassInfoExA(Instance(), "plainsfxtestwhite", &windowClass), FALSE);
    EXPECT_EQ(windowClass.style, UINT{CS_HREDRAW | CS_VREDRAW});
    EXPECT_EQ(windowClass.lpfnWndProc, &LoggedDefaultProcedure);
    EXPECT_EQ(windowClass.hInstance, Instance());
    EXPECT_EQ(windowClass.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(windowClass.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(windowClass.hIcon, nullptr);

    WNDCLASSEXA again = windowClass;
    again.lpszClassName = "PLAINSFXTESTWHITE";
    SetLastError(NO_ERROR);
    EXPECT_EQ(RegisterClassExA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(WindowTest, UnknownClassesAreReported) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    SetLastError(NO_ERROR);
    EXPECT_EQ(GetClassInfoExA(Instance(), "PlainsfxNoSuchClass", &windowClass), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    SetLastError(NO_ERROR);
    EXPECT_EQ(CreateWindowExA(0, "PlainsfxNoSuchClass", "x", WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr, Instance(), nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_F(WindowTest, AClassGoesOnlyOnceItHasNoWindows) {
    constexpr char name[] = "PlainsfxTestPassing";
    ASSERT_NE(RegisterTestClass(name, LoggedDefaultProcedure, WHITE_BRUSH), 0);
    const HWND window = Make(name, 0, 0, 10, 10);
    SetLastError(NO_ERROR);
    EXPECT_EQ(UnregisterClassA(name, Instance()), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(window);
    EXPECT_NE(UnregisterClassA(name, Instance()), FALSE);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    EXPECT_EQ(GetClassInfoExA(Instance(), name, &windowClass), FALSE);
}

// ---------------------------------------------------------------------------------------------
// Windows and the messages their calls send.

TEST_F(WindowTest, CreationMovingShowingAndDestructionSendTheirMessagesInOrder) {
    const HWND window = Make(kWhiteClass, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300);
    ExpectMessages(MessageLog(), {
                                     {0, WM_NCCREATE},
                                     {0, WM_CREATE},
                                     {0, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300)},
                                     {0, WM_MOVE, 0, MAKELPARAM(0, 0)},
                                 });
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 0); // a pop-up's default position
    EXPECT_EQ(rect.top, 0);
    EXPECT_FALSE(IsWindowVisible(window));

    ClearMessageLog();
    MoveWindow(window, 30, 40, 50, 60, FALSE);
    MoveWindow(window, 35, 40, 50, 60, FALSE);
    ExpectMessages(MessageLog(), {
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_WINDOWPOSCHANGED},
                                     {1, WM_MOVE, 0, MAKELPARAM(30, 40)},
                                     {1, WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 60)},
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_WINDOWPOSCHANGED},
                                     {1, WM_MOVE, 0, MAKELPARAM(35, 40)},
                                 });

    ClearMessageLog();
    ShowWindow(window, SW_SHOW);
    ExpectMessages(MessageLog(), {
                                     {0, WM_SHOWWINDOW, TRUE},
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_ERASEBKGND},
                                     {0, WM_WINDOWPOSCHANGED},
                                 });
    EXPECT_TRUE(IsWindowVisible(window));
    ClearMessageLog();
    DrainMessages();
    ExpectMessages(MessageLog(), {{0, WM_PAINT}});

    ClearMessageLog();
    ShowWindow(window, SW_HIDE);
    ShowWindow(window, SW_SHOW);
    DestroyWindow(window);
    ExpectMessages(MessageLog(), {
                                     {0, WM_SHOWWINDOW, FALSE},
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_WINDOWPOSCHANGED},
                                     {0, WM_SHOWWINDOW, TRUE},
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_ERASEBKGND},
                                     {0, WM_WINDOWPOSCHANGED},
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_WINDOWPOSCHANGED},
                                     {0, WM_DESTROY},
                                     {0, WM_NCDESTROY},
                                 });
}

TEST_F(WindowTest, ADestroyedWindowsHandleNoLongerWorks) {
    const HWND window = MakeShown(kWhiteClass, 20, 20);
    PostMessageA(window, WM_APP, 0, 0);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));

    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) << "its messages are gone";
    RECT rect;
    const auto fails = [&](const char* call, BOOL result, DWORD error) {
        EXPECT_FALSE(result) << call;
        EXPECT_EQ(GetLastError(), error) << call;
        SetLastError(NO_ERROR);
    };
    // Wine takes a handle it cannot find for another thread's window here.
    fails("DestroyWindow", DestroyWindow(window), ERROR_ACCESS_DENIED);
    fails("GetWindowRect", GetWindowRect(window, &rect), ERROR_INVALID_WINDOW_HANDLE);
    fails("PostMessageA", PostMessageA(window, WM_APP, 0, 0), ERROR_INVALID_WINDOW_HANDLE);
    fails("ShowWindow", ShowWindow(window, SW_SHOW), ERROR_INVALID_WINDOW_HANDLE);
    fails("SetWindowLongA", SetWindowLongA(window, GWL_USERDATA, 5), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, UserDataKeepsItsValueAndGivesBackThePreviousOne) {
    const HWND window = Make(kWhiteClass, 0, 0, 10, 10);
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 0);
    EXPECT_EQ(SetWindowLongA(window, GWL_USERDATA, -7), 0);
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_EQ(SetWindowLongA(window, GWL_USERDATA, 100), -7);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE) << "a success leaves the last error alone";
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 100);
}

// ---------------------------------------------------------------------------------------------
// The queue.

TEST_F(WindowTest, TheQueueGivesPostedMessagesThenTheQuitThenPaints) {
    const HWND window = MakeShown(kWhiteClass, 20, 20);
    PostMessageA(window, WM_APP, 1, 0);
    PostQuitMessage(5);
    PostMessageA(window, WM_APP + 1, 2, 0);
    PostMessageA(nullptr, WM_APP + 2, 3, 0);
    InvalidateRect(window, nullptr, TRUE);

    struct Taken {
        HWND window;
        UINT message;
        WPARAM wParam;
    };
    const Taken expected[] = {
        {window, WM_APP, 1},   {window, WM_APP + 1, 2}, {nullptr, WM_APP + 2, 3},
        {nullptr, WM_QUIT, 5}, {window, WM_PAINT, 0},   {window, WM_PAINT, 0},
    };
    MSG peeked;
    ASSERT_TRUE(PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(peeked.message, WM_APP) << "PM_NOREMOVE leaves it first";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        MSG message;
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "message " << i;
        EXPECT_EQ(message.hwnd, expected[i].window) << "message " << i;
        EXPECT_EQ(message.message, expected[i].message) << "message " << i;
        EXPECT_EQ(message.wParam, expected[i].wParam) << "message " << i;
    }
    // WM_PAINT stays until the window is painted; then nothing is pending.
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, PaintingSendsTheEraseFirstAndValidates) {
    const HWND window = MakeShown(kWhiteClass, 20, 20);
    const RECT part{2, 3, 8, 9};
    InvalidateRect(window, &part, TRUE);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(message.message, WM_PAINT);
    PAINTSTRUCT paint{};
    ClearMessageLog();
    ASSERT_NE(BeginPaint(window, &paint), nullptr);
    ExpectMessages(MessageLog(), {{0, WM_ERASEBKGND}});
    EXPECT_FALSE(paint.fErase) << "the default handling erased";
    EXPECT_EQ(paint.rcPaint.left, 2);
    EXPECT_EQ(paint.rcPaint.top, 3);
    EXPECT_EQ(paint.rcPaint.right, 8);
    EXPECT_EQ(paint.rcPaint.bottom, 9);
    EndPaint(window, &paint);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// ---------------------------------------------------------------------------------------------
// The default window procedure.

TEST_F(WindowTest, HitTestingAnswersClientInsideAndNowhereOutside) {
    const HWND window = MakeShown(kWhiteClass, 40, 30); // at (100, 100)
    struct Row {
        int x, y;
        LRESULT hit;
    } const rows[] = {
        {100, 100, HTCLIENT},  {139, 129, HTCLIENT}, {120, 110, HTCLIENT}, {140, 110, HTNOWHERE},
        {120, 130, HTNOWHERE}, {99, 110, HTNOWHERE}, {120, 99, HTNOWHERE}, {-5, -5, HTNOWHERE},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(row.x, row.y)), row.hit)
            << "at " << row.x << ", " << row.y;
    }
}

TEST_F(WindowTest, ErasingFillsWithTheClassBrush) {
    const HWND window = MakeShown(kBlackClass, 6, 4);
    const std::vector<COLORREF> black(24, kBlack);
    EXPECT_EQ(ReadClientPixels(window, 6, 4), black);

    const HDC dc = GetDC(window);
    const RECT client{0, 0, 6, 4};
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(DefWindowProcA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(window, dc);
    EXPECT_EQ(ReadClientPixels(window, 6, 4), black);
}

TEST_F(WindowTest, AltF4BecomesACloseCommandThenACloseThatDestroys) {
    const HWND window = MakeShown(kWhiteClass, 20, 20);
    PostMessageA(window, WM_SYSKEYDOWN, VK_F4, kAltF4KeyData & ~(LPARAM{1} << 29)); // no Alt
    PostMessageA(window, WM_SYSKEYDOWN, VK_F4, kAltF4KeyData);
    DrainMessages();
    std::vector<ExpectedMessage> expected = {{0, WM_SYSKEYDOWN, VK_F4}};
    expected.insert(expected.end(), kAltF4Closing.begin(), kAltF4Closing.end());
    ExpectMessages(MessageLog(), expected);
    EXPECT_FALSE(IsWindow(window));
}

// ---------------------------------------------------------------------------------------------
// Drawing with the stock objects.

// Paints `draw` into a fresh white window of 20 x 12 and reads the pixels back.
template <typename Draw>
std::vector<COLORREF> Drawn(HWND window, Draw draw) {
    const HDC dc = GetDC(window);
    draw(dc);
    ReleaseDC(window, dc);
    return ReadClientPixels(window, 20, 12);
}

void ExpectPicture(const std::vector<COLORREF>& got, const std::vector<COLORREF>& expected) {
    EXPECT_EQ(got, expected) << "expected:\n"
                             << PixelPicture(expected, 20, 12) << "drawn:\n"
                             << PixelPicture(got, 20, 12);
}

// The expected picture: white, with the pixels `black` says black.
template <typename Black>
std::vector<COLORREF> Picture(Black black) {
    std::vector<COLORREF> pixels(240);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x)
            pixels[static_cast<std::size_t>(y) * 20 + x] = black(x, y) ? kBlack : kWhite;
    }
    return pixels;
}

TEST_F(WindowTest, RectangleLeavesOutItsRightAndBottomEdges) {
    const HWND window = MakeShown(kWhiteClass, 20, 12);
    // The default pen is black and the default brush white: a frame.
    ExpectPicture(Drawn(window, [](HDC dc) { Rectangle(dc, 2, 3, 10, 8); }),
                  Picture([](int x, int y) {
                      const bool inside = x >= 2 && x <= 9 && y >= 3 && y <= 7;
                      return inside && (x == 2 || x == 9 || y == 3 || y == 7);
                  }));
    // The brush fills what the frame leaves; SelectObject gives back what it replaces.
    ExpectPicture(Drawn(window,
                        [](HDC dc) {
                            const HGDIOBJ kept = SelectObject(dc, GetStockObject(BLACK_BRUSH));
                            EXPECT_EQ(kept, GetStockObject(WHITE_BRUSH));
                            Rectangle(dc, 12, 1, 19, 11);
                            EXPECT_EQ(SelectObject(dc, kept), GetStockObject(BLACK_BRUSH));
                        }),
                  Picture([](int x, int y) {
                      const bool frame = x >= 2 && x <= 9 && y >= 3 && y <= 7 &&
                                         (x == 2 || x == 9 || y == 3 || y == 7);
                      return frame || (x >= 12 && x <= 18 && y >= 1 && y <= 10);
                  }));
}

TEST_F(WindowTest, PolygonFillsThenOutlinesAndClipsPointsOutside) {
    const HWND window = MakeShown(kWhiteClass, 20, 12);
    // A box as a polygon: its outline reaches the far corner, unlike Rectangle's.
    const POINT box[] = {{2, 2}, {12, 2}, {12, 8}, {2, 8}};
    ExpectPicture(Drawn(window, [&](HDC dc) { Polygon(dc, box, 4); }), Picture([](int x, int y) {
                      const bool inside = x >= 2 && x <= 12 && y >= 2 && y <= 8;
                      return inside && (x == 2 || x == 12 || y == 2 || y == 8);
                  }));
    // Diagonal sides, points outside the window: what is inside is drawn, nothing wraps.
    const POINT corner[] = {{19, 11}, {19, -1}, {7, 11}};
    ExpectPicture(Drawn(window,
                        [&](HDC dc) {
                            SelectObject(dc, GetStockObject(BLACK_BRUSH));
                            Polygon(dc, corner, 3);
                        }),
                  Picture([](int x, int y) {
                      const bool frame = x >= 2 && x <= 12 && y >= 2 && y <= 8 &&
                                         (x == 2 || x == 12 || y == 2 || y == 8);
                      return frame || x + y >= 18;
                  }));
}

TEST_F(WindowTest, PolygonFillsInTheAlternateMode) {
    const HWND window = MakeShown(kWhiteClass, 20, 12);
    // Two overlapping boxes as one outline that goes round twice, joined along a diagonal: in
    // the alternate mode the part they share is crossed twice on every row and stays unfilled.
    const POINT twice[] = {{1, 1}, {11, 1}, {11, 9},  {1, 9},  {1, 1},
                           {5, 5}, {15, 5}, {15, 11}, {5, 11}, {5, 5}};
    // Pixel centres inside each box, and each box's outline (which reaches its far edges).
    const auto fills = [](int x, int y, int left, int top, int right, int bottom) {
        return x >= left && x < right && y >= top && y < bottom;
    };
    const auto outlines = [](int x, int y, int left, int top, int right, int bottom) {
        return (x >= left && x <= right && (y == top || y == bottom)) ||
               (y >= top && y <= bottom && (x == left || x == right));
    };
    ExpectPicture(Drawn(window,
                        [&](HDC dc) {
                            SelectObject(dc, GetStockObject(BLACK_BRUSH));
                            Polygon(dc, twice, 10);
                        }),
                  Picture([&](int x, int y) {
                      const bool once = fills(x, y, 1, 1, 11, 9) != fills(x, y, 5, 5, 15, 11);
                      const bool joint = x == y && x >= 1 && x <= 5;
                      return once || outlines(x, y, 1, 1, 11, 9) || outlines(x, y, 5, 5, 15, 11) ||
                             joint;
                  }));
}

TEST_F(WindowTest, PixelsOutsideTheClientAreaAreInvalid) {
    const HWND window = MakeShown(kWhiteClass, 20, 12);
    const HDC dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 19, 11), kWhite);
    EXPECT_EQ(GetPixel(dc, 20, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, 12), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
    ReleaseDC(window, dc);
}

// ---------------------------------------------------------------------------------------------
// Message boxes.

TEST_F(WindowTest, AMessageBoxThatMeetsTheQuitMessageEndsAndPostsItAgain) {
    const HWND window = MakeShown(kWhiteClass, 20, 20);
    PostQuitMessage(7);
    EXPECT_EQ(MessageBoxA(window, "text", "caption", MB_OK), IDOK);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, WPARAM{7});
}

} // namespace
} // namespace test

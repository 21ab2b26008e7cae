// The progress window and the message pump, on the real window: one source for the Linux layer
// and for real Win32 under Wine (on a screen of its own). The pixels are checked against the
// drawing rules, computed here pixel by pixel, never against a stored picture.
#include "installer.h"
#include "progress_window_expectations.h"
#include "window_test_support.h"

#include <string>
#include <vector>

namespace test {
namespace {

// A class like "PlainClass" whose procedure logs what it receives before ProgressWindowProc
// handles it, and can act after it.
constexpr char kLoggedClass[] = "PlainsfxLoggedProgress";
void (*afterMessage)(HWND window, UINT message) = nullptr;

LRESULT CALLBACK LoggedProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = LogAndForward(ProgressWindowProc, window, message, wParam, lParam);
    if (afterMessage != nullptr)
        afterMessage(window, message);
    return result;
}

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        DrainMessages();
        cancelRequested = false;
        afterMessage = nullptr;
        ClearMessageLog();
    }
    void TearDown() override {
        afterMessage = nullptr;
        if (window_ != nullptr && IsWindow(window_))
            DestroyWindow(window_);
        DrainMessages();
        cancelRequested = false;
    }

    // The progress window as the stub makes it, painted once.
    HWND MakeProgressWindow() {
        window_ = CreateProgressWindow(GetModuleHandleA(nullptr));
        EXPECT_NE(window_, nullptr);
        PumpMessages();
        return window_;
    }
    // The same window with a logging procedure, made and shown as the stub does, and pumped.
    HWND MakeLoggedWindow() {
        EXPECT_NE(RegisterTestClass(kLoggedClass, LoggedProgressProcedure, WHITE_BRUSH), 0);
        window_ = CreateWindowExA(0, kLoggedClass, PROGRESS_WINDOW_TITLE, WS_POPUP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 400, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(window_, nullptr);
        SetWindowLongA(window_, GWL_USERDATA, 0);
        ShowWindow(window_, SW_SHOW);
        return window_;
    }
    void ShowProgress(LONG progress) {
        SetWindowLongA(window_, GWL_USERDATA, progress);
        InvalidateRect(window_, nullptr, TRUE);
        PumpMessages();
    }
    bool Queued(UINT message) {
        MSG peeked;
        return PeekMessageA(&peeked, window_, message, message, PM_NOREMOVE) != FALSE;
    }

    HWND window_ = nullptr;
};

TEST(ProgressTriangle, GivesThePointsOfEachProgressValue) {
    struct Row {
        LONG progress;
        POINT points[3];
    } const rows[] = {
        {0, {{0, 0}, {0, 0}, {0, 0}}},
        {7, {{0, 0}, {5, 0}, {0, 5}}},
        {49, {{0, 0}, {39, 0}, {0, 39}}},
        {50, {{39, 39}, {39, -1}, {-1, 39}}},
        {57, {{39, 39}, {39, 4}, {4, 39}}},
        {75, {{39, 39}, {39, 19}, {19, 39}}},
        {100, {{39, 39}, {39, 39}, {39, 39}}},
        // Outside 0 to 100 (never written by the stub): drawn as the nearest end.
        {-3, {{0, 0}, {0, 0}, {0, 0}}},
        {2000000000, {{39, 39}, {39, 39}, {39, 39}}},
    };
    for (const Row& row : rows) {
        POINT points[3];
        ProgressTriangle(row.progress, 40, 40, points);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(points[i].x, row.points[i].x)
                << "progress " << row.progress << " point " << i;
            EXPECT_EQ(points[i].y, row.points[i].y)
                << "progress " << row.progress << " point " << i;
        }
    }
}

TEST_F(ProgressWindowTest, SitsNearTheMiddleOfTheScreenAsA40PixelSquare) {
    const HWND window = MakeProgressWindow();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), 0);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 40);
    EXPECT_EQ(client.bottom, 40);

    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const SquarePlace* place = PlaceOnScreen(width, height);
    if (place == nullptr)
        GTEST_SKIP() << "no expected place for a screen of " << width << " x " << height;
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, place->left);
    EXPECT_EQ(rect.top, place->top);
    EXPECT_EQ(rect.right, place->left + 40);
    EXPECT_EQ(rect.bottom, place->top + 40);
}

TEST_F(ProgressWindowTest, PaintsEveryPixelByTheDrawingRules) {
    MakeProgressWindow();
    for (const LONG progress : {0, 7, 49, 50, 57, 75, 100}) {
        ShowProgress(progress);
        const std::vector<COLORREF> painted = ReadClientPixels(window_, 40, 40);
        const std::vector<COLORREF> expected = ExpectedSquare(progress);
        EXPECT_EQ(painted, expected) << "progress " << progress << ", expected:\n"
                                     << PixelPicture(expected, 40, 40) << "painted:\n"
                                     << PixelPicture(painted, 40, 40);
    }
}

TEST_F(ProgressWindowTest, TheSurfaceAnswersAsACaptionAndOtherHitsPassUnchanged) {
    const HWND window = MakeProgressWindow();
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    struct Row {
        LONG x, y;
        LRESULT hit;
    } const rows[] = {
        {rect.left, rect.top, HTCAPTION},
        {rect.left + 20, rect.top + 20, HTCAPTION},
        {rect.right - 1, rect.bottom - 1, HTCAPTION},
        {rect.right, rect.top + 5, HTNOWHERE},
        {rect.left + 5, rect.bottom, HTNOWHERE},
        {rect.left - 1, rect.top, HTNOWHERE},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(row.x, row.y)), row.hit)
            << "at " << row.x << ", " << row.y;
    }
}

TEST_F(ProgressWindowTest, BackgroundErasingDrawsNothingAndAnswersOne) {
    MakeProgressWindow();
    ShowProgress(100);
    const HDC dc = GetDC(window_);
    EXPECT_EQ(SendMessageA(window_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
    ReleaseDC(window_, dc);
    EXPECT_EQ(ReadClientPixels(window_, 40, 40), ExpectedSquare(100))
        << "the class brush is white: an erase would show";
}

TEST_F(ProgressWindowTest, CreationMovesTheWindowAtOnceAndPaintsAtTheNextPump) {
    MakeLoggedWindow();
    const SquarePlace* place =
        PlaceOnScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const std::int64_t at = place != nullptr ? MAKELPARAM(place->left, place->top) : kAnyValue;
    const std::int64_t size = MAKELPARAM(40, 40);
    ExpectMessages(MessageLog(), {
                                     {0, WM_NCCREATE},
                                     {0, WM_CREATE},
                                     {1, WM_WINDOWPOSCHANGING},
                                     {1, WM_WINDOWPOSCHANGED},
                                     {2, WM_MOVE, 0, at},
                                     {2, WM_SIZE, SIZE_RESTORED, size},
                                     {0, WM_SIZE, SIZE_RESTORED, size},
                                     {0, WM_MOVE, 0, at},
                                     {0, WM_SHOWWINDOW, TRUE},
                                     {0, WM_WINDOWPOSCHANGING},
                                     {0, WM_ERASEBKGND},
                                     {0, WM_WINDOWPOSCHANGED},
                                 });
    ClearMessageLog();
    PumpMessages();
    ExpectMessages(MessageLog(), {{0, WM_PAINT}});
}

// ---------------------------------------------------------------------------------------------
// The pump.

TEST_F(ProgressWindowTest, AQuitMessageSetsTheCancelIsNotDispatchedAndStopsThePump) {
    MakeLoggedWindow();
    PumpMessages();
    ClearMessageLog();
    PostMessageA(window_, WM_APP, 0, 0);
    PostMessageA(window_, WM_QUIT, 0, 0); // to the window, so a dispatch would show in the log
    PostMessageA(window_, WM_APP + 1, 0, 0);
    PumpMessages();
    EXPECT_TRUE(cancelRequested);
    ExpectMessages(MessageLog(), {{0, WM_APP}});
    EXPECT_TRUE(Queued(WM_APP + 1)) << "what follows the quit message stays";

    PumpMessages();
    PumpMessages();
    ExpectMessages(MessageLog(), {{0, WM_APP}});
    EXPECT_TRUE(Queued(WM_APP + 1)) << "and stays for every later pump";
}

TEST_F(ProgressWindowTest, ASetCancelLeavesTheQueueAlone) {
    MakeLoggedWindow();
    ClearMessageLog();
    cancelRequested = true;
    PostMessageA(window_, WM_APP, 0, 0);
    PumpMessages();
    ExpectMessages(MessageLog(), {});
    EXPECT_TRUE(Queued(WM_APP));
    EXPECT_TRUE(Queued(WM_PAINT)) << "not even the first paint is served";
}

TEST_F(ProgressWindowTest, ClosingWithAltF4IsSeenOnlyAtTheNextPump) {
    MakeLoggedWindow();
    PumpMessages();
    ClearMessageLog();
    PostMessageA(window_, WM_SYSKEYDOWN, VK_F4, kAltF4KeyData);
    EXPECT_FALSE(cancelRequested);
    EXPECT_TRUE(IsWindow(window_));

    PumpMessages();
    EXPECT_TRUE(cancelRequested);
    EXPECT_FALSE(IsWindow(window_));
    ExpectMessages(MessageLog(), kAltF4Closing);
}

TEST_F(ProgressWindowTest, AMessageBoxItOwnsServesItsPaintsAndEndsWhenItIsClosed) {
    MakeLoggedWindow();
    PumpMessages();
    ShowProgress(57);
    ClearMessageLog();
    // Paint while the box is up; once painted, close the window as a user or the system would.
    SetWindowLongA(window_, GWL_USERDATA, 75);
    InvalidateRect(window_, nullptr, TRUE);
    afterMessage = [](HWND window, UINT message) {
        if (message == WM_PAINT)
            PostMessageA(window, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(MessageBoxA(window_, "text", "caption", MB_OK), 0);
    EXPECT_FALSE(IsWindow(window_));
    ExpectMessages(MessageLog(), {
                                     {0, WM_ENABLE, FALSE},
                                     {0, WM_PAINT},
                                     {1, WM_ERASEBKGND},
                                     {0, WM_CLOSE},
                                     {1, WM_WINDOWPOSCHANGING},
                                     {1, WM_WINDOWPOSCHANGED},
                                     {1, WM_DESTROY},
                                     {1, WM_NCDESTROY},
                                 });
    EXPECT_FALSE(cancelRequested) << "only a pump takes the quit message";
    PumpMessages();
    EXPECT_TRUE(cancelRequested);
}

} // namespace
} // namespace test

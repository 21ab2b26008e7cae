// The progress window on the Linux layer, steered from its test-control side: screens of other
// sizes, failures of the set-up, a user's drag and Alt+F4, and message boxes a test answers.
#include "control/layer_control.h"
#include "control/window_control.h"
#include "installer.h"
#include "progress_window_expectations.h"
#include "window_test_support.h"

namespace test {
namespace {

class ProgressWindowOnLayer : public ::testing::Test {
protected:
    void SetUp() override {
        layer::ResetLayer();
        layer::ResetWindowing();
        cancelRequested = false;
    }
    void TearDown() override {
        layer::ResetWindowing();
        layer::ResetLayer();
        cancelRequested = false;
    }
    HWND Make() { return CreateProgressWindow(GetModuleHandleA(nullptr)); }
    static RECT Rect(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }
};

TEST_F(ProgressWindowOnLayer, SitsAtItsPlaceOnEveryScreenSize) {
    for (const SquarePlace& place : kSquarePlaces) {
        layer::SetScreenSize(place.screenWidth, place.screenHeight);
        const HWND window = Make();
        ASSERT_NE(window, nullptr);
        const RECT rect = Rect(window);
        EXPECT_EQ(rect.left, place.left) << place.screenWidth << " x " << place.screenHeight;
        EXPECT_EQ(rect.top, place.top) << place.screenWidth << " x " << place.screenHeight;
        EXPECT_EQ(rect.right - rect.left, 40);
        EXPECT_EQ(rect.bottom - rect.top, 40);
        DestroyWindow(window);
    }
}

TEST_F(ProgressWindowOnLayer, RegistersTheClassOnlyOnce) {
    ASSERT_NE(Make(), nullptr);
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(layer::CallCount(layer::Call::RegisterClassExA), 1u);
    EXPECT_EQ(layer::WindowCount(), 2u);
    EXPECT_EQ(moduleInstance, GetModuleHandleA(nullptr));
}

TEST_F(ProgressWindowOnLayer, ReportsEachSetUpFailureInABoxWithoutOwner) {
    struct Row {
        layer::Call call;
        const char* text;
    } const rows[] = {
        {layer::Call::RegisterClassExA, "Failed to register class"},
        {layer::Call::CreateWindowExA, "Failed to create window"},
    };
    for (const Row& row : rows) {
        layer::ResetWindowing();
        layer::InjectFault(layer::Fault{row.call});
        EXPECT_EQ(Make(), nullptr) << row.text;
        EXPECT_EQ(layer::WindowCount(), 0u) << row.text;
        const auto& boxes = layer::MessageBoxesShown();
        ASSERT_EQ(boxes.size(), 1u) << row.text;
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].text, row.text);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].type, MB_OK);
    }
}

TEST_F(ProgressWindowOnLayer, DragsByAnyPointOfItsSurface) {
    const HWND window = Make();
    PumpMessages();
    const RECT before = Rect(window); // (492, 300) on the default screen
    layer::PressMouseButton(POINT{before.left + 37, before.top + 2});
    layer::MoveMouse(POINT{before.left + 87, before.top + 22});
    layer::MoveMouse(POINT{before.left + 137, before.top + 42});
    layer::ReleaseMouseButton(POINT{before.left + 137, before.top + 42});
    PumpMessages();
    const RECT after = Rect(window);
    EXPECT_EQ(after.left, before.left + 100);
    EXPECT_EQ(after.top, before.top + 40);
    EXPECT_EQ(after.right - after.left, 40);
    EXPECT_FALSE(cancelRequested);
    EXPECT_EQ(ReadClientPixels(window, 40, 40), ExpectedSquare(0)) << "moving loses no pixel";
}

TEST_F(ProgressWindowOnLayer, AUsersAltF4IsACancelAtTheNextPump) {
    const HWND window = Make();
    layer::PressKeys(window, VK_F4, true);
    EXPECT_TRUE(IsWindow(window));
    PumpMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(cancelRequested);
}

TEST_F(ProgressWindowOnLayer, ATestAnswersItsMessageBoxesOrClosesTheOwner) {
    const HWND window = Make();
    int rounds = 0;
    layer::AnswerMessageBoxes([&](const layer::MessageBoxShown& box, int round) {
        rounds = round;
        EXPECT_FALSE(IsWindowEnabled(box.owner)) << "the owner is disabled while the box is up";
        return box.text == "answered" ? IDOK : (PostMessageA(box.owner, WM_CLOSE, 0, 0), 0);
    });
    EXPECT_EQ(MessageBoxA(window, "answered", "first", MB_OK), IDOK);
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_FALSE(cancelRequested);

    EXPECT_EQ(MessageBoxA(window, "closed", "second", MB_OK), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(window));
    const auto& boxes = layer::MessageBoxesShown();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].owner, window);
    EXPECT_EQ(boxes[1].caption, "second");
    PumpMessages();
    EXPECT_TRUE(cancelRequested);
}

} // namespace
} // namespace test

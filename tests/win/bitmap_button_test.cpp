// The bitmap button: pressing shows the pressed picture while the pointer
// stays over it, and only a release over the button runs its action.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/bitmap_button.h"

namespace {

// The action records the value it was given and how many times it ran.
intptr_t g_ran = 0;
int g_runs = 0;
void Action(intptr_t value)
{
    g_ran = value;
    ++g_runs;
}

TEST(BitmapButton, ReleaseOverTheButtonRunsTheAction)
{
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    // 77 is the user value the action receives; the button is then resized to 20 x 20, so (2,2)
    // and (3,3) are inside and (40,3) and (50,50) outside.
    HWND button = BitmapButtonCreate(owner, "Help", 10, 10, 424240, Action, 77, 5);
    ASSERT_NE(button, nullptr);
    char cls[32] = {};
    GetClassNameA(button, cls, sizeof cls);
    EXPECT_STREQ(cls, "Tbx20cls");
    char text[32] = {};
    GetWindowTextA(button, text, sizeof text);
    EXPECT_STREQ(text, "Help");
    SetWindowPos(button, nullptr, 0, 0, 20, 20, SWP_NOMOVE | SWP_NOZORDER);
    auto send = [&](UINT m, int x, int y) { SendMessageA(button, m, 0, MAKELPARAM(x, y)); };

    g_runs = 0;
    send(WM_LBUTTONUP, 3, 3);
    EXPECT_EQ(g_runs, 0) << "a release without a press does nothing";

    // In order: moving off while pressed shows the button released, moving back shows it pressed
    // again, and only the release at (3,3) over the button runs the action; the second release at
    // (40,3) is outside and runs nothing.
    struct Step {
        UINT message;
        int x, y;
        bool pressed;
        int runs;
    } steps[] = {
        {WM_LBUTTONDOWN, 2, 2, true, 0},  {WM_MOUSEMOVE, 50, 50, false, 0}, {WM_MOUSEMOVE, 3, 3, true, 0},
        {WM_LBUTTONUP, 3, 3, false, 1},   {WM_LBUTTONDOWN, 2, 2, true, 1},  {WM_LBUTTONUP, 40, 3, false, 1},
    };
    for (const Step& s : steps) {
        send(s.message, s.x, s.y);
        EXPECT_EQ(BitmapButtonPressed(button), s.pressed) << s.message << " at " << s.x << "," << s.y;
        EXPECT_EQ(g_runs, s.runs) << s.message << " at " << s.x << "," << s.y;
    }
    EXPECT_EQ(g_ran, 77) << "the action gets the user value";
    DestroyWindow(owner);
}

}  // namespace

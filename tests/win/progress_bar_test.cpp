// The progress bar control ("KVBarCls") painted into a bitmap and checked
// at known pixels: the sunken frame, the fill edge at 0, 50 and 100 %, and
// the two-coloured percentage text.
#include <gtest/gtest.h>
#include <windows.h>

#include "ui/progress_bar.h"

namespace {

constexpr int kWidth = 204, kHeight = 40;  // inner area 200 x 36

class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ProgressBarRegister());
        bar_ = CreateWindowExA(0, kBarClass, "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(bar_, nullptr);
    }
    void TearDown() override { DestroyWindow(bar_); }

    // Paints the bar into a 24-bit picture and returns the colour at (x, y).
    struct Picture {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
        COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
        ~Picture()
        {
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
        }
    };
    Picture* Paint()
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        Picture* p = new Picture;
        p->dc = CreateCompatibleDC(nullptr);
        p->bitmap = CreateDIBSection(p->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        p->old = SelectObject(p->dc, p->bitmap);
        SendMessageA(bar_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(p->dc), PRF_CLIENT);
        return p;
    }
    HWND bar_ = nullptr;
};

TEST_F(ProgressBarTest, FillEdgeFollowsThePositionAndTheValueIsClamped)
{
    const COLORREF white = RGB(255, 255, 255);
    struct Case {
        int set, position;
        int filledUpTo;  // first inner x that is white, 2 + position * 200 / 100
    } cases[] = {{0, 0, 2}, {50, 50, 102}, {100, 100, 202}, {150, 100, 202}, {-5, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        SendMessageA(bar_, kBarSetPosition, static_cast<WPARAM>(c.set), 0);
        EXPECT_EQ(SendMessageA(bar_, kBarGetPosition, 0, 0), c.position);
        Picture* p = Paint();
        // The frame: shadow and black at the top left, white at the bottom right.
        EXPECT_EQ(p->at(0, 0), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(p->at(1, 1), RGB(0, 0, 0));
        EXPECT_EQ(p->at(kWidth - 1, kHeight - 1), white);
        if (c.filledUpTo > 2) {
            EXPECT_EQ(p->at(2, 20), kBarDefaultColour);
            EXPECT_EQ(p->at(c.filledUpTo - 1, 20), kBarDefaultColour);
        }
        if (c.filledUpTo < 202) {
            EXPECT_EQ(p->at(c.filledUpTo, 20), white);
            EXPECT_EQ(p->at(201, 20), white);
        }
        delete p;
    }
}

// With the percentage shown, the text at 50 % is drawn in the text colour
// on the filled half and in the bar colour on the empty half; a new bar
// colour fills the bar.
TEST_F(ProgressBarTest, PercentageIsDrawnInTwoColoursAcrossTheEdge)
{
    const COLORREF bar = RGB(0, 0, 200), text = RGB(255, 255, 0);
    SendMessageA(bar_, kBarSetColour, 0, bar);
    SendMessageA(bar_, kBarSetTextColour, 0, text);
    SendMessageA(bar_, kBarShowPercent, 0, 1);
    SendMessageA(bar_, kBarSetPosition, 50, 0);
    char label[32];
    ProgressBarPercentText(50, label, sizeof label);
    EXPECT_STREQ(label, "50 %");
    Picture* p = Paint();
    int onFilled = 0, onEmpty = 0;
    for (int y = 2; y < kHeight - 2; ++y) {
        for (int x = 2; x < 102; ++x) onFilled += p->at(x, y) != bar;
        for (int x = 102; x < 202; ++x) onEmpty += p->at(x, y) != text;
    }
    EXPECT_GT(onFilled, 0) << "the text shows on the filled part";
    EXPECT_GT(onEmpty, 0) << "the text shows on the empty part";
    EXPECT_EQ(p->at(3, 3), bar);
    EXPECT_EQ(p->at(200, 3), text) << "the empty part takes the text colour when the percentage shows";
    delete p;
}

}  // namespace

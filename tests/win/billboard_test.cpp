// Billboards on a hidden backdrop window: a set's pictures advance with the
// progress the set was given, alternate between the two image ids, fall
// back to the default set once, and leave the backdrop when disabled.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/startup_settings.h"
#include "image_fixtures.h"
#include "ui/backdrop.h"
#include "ui/billboard.h"
#include "ui/ui_shell.h"
#include "win_test_support.h"

namespace {

using namespace image_fixtures;

// Progress hands this value to the chosen set on each tick; the tests change it between ticks, and
// SetUp resets it to 0.
int g_progress = 0;
int Progress() { return g_progress; }

// One colour per picture: SETUPn.bmp gets entry n - 1.
const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};

class Billboards : public ::testing::Test {
protected:
    // The billboards read the folder the tests write into and are placed at 7,9 anchored top left.
    void SetUp() override
    {
        window_ = CreateWindowExA(0, "STATIC", "backdrop", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        BackdropCreate(window_, RGB(0, 0, 0), "Arial");
        BillboardSetup(dir_.path().c_str());
        BillboardPlace(7, 9, kImageTopLeft);
        g_progress = 0;
    }
    void TearDown() override
    {
        // Disables before freeing, and frees before the backdrop goes.
        BillboardEnable(false);
        BillboardFree();
        BackdropDestroy();
        DestroyWindow(window_);
    }
    // The colour the backdrop shows inside the billboard area.
    COLORREF Shown()
    {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, 320, 240);
        HGDIOBJ old = SelectObject(dc, bmp);
        BackdropPaint(window_, dc);
        // (10,12) lies inside an 8 x 8 picture placed at 7,9, which covers 7..14 x 9..16.
        COLORREF c = GetPixel(dc, 10, 12);
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return c;
    }
    // True while the id is on the backdrop; BackdropImageRect fails for an absent id.
    static bool Has(int id)
    {
        RECT r;
        return BackdropImageRect(id, &r);
    }
    TempFolder dir_{"billboards"};
    HWND window_ = nullptr;
};

TEST_F(Billboards, FourPicturesAdvanceWithProgressOnAlternatingIds)
{
    for (int n = 1; n <= 4; ++n) Write(dir_ / ("SETUP" + std::to_string(n) + ".bmp"), Solid(8, 8, kColours[n - 1]));
    Write(dir_ / "SETUP6.bmp", Solid(8, 8, RGB(255, 255, 255)));  // after a gap: not part of the set
    BillboardEnable(true);
    BillboardChooseSet("SetupData", Progress);
    // With four pictures, 0 to 24 % show the first, 25 % the second, 60 % the third and 75 % the
    // fourth; the id alternates with each new picture, and a repeated progress leaves count and id
    // unchanged. At 100 % the count reaches 5, but no fifth picture exists, so the fourth stays on
    // the even id.
    struct Step {
        int progress, shown, id;
    } steps[] = {{0, 1, kBillboardIdOdd}, {0, 1, kBillboardIdOdd},  {24, 1, kBillboardIdOdd},
                 {25, 2, kBillboardIdEven}, {60, 3, kBillboardIdOdd}, {60, 3, kBillboardIdOdd},
                 {75, 4, kBillboardIdEven}, {100, 5, kBillboardIdEven}, {100, 5, kBillboardIdEven}};
    for (const Step& s : steps) {
        g_progress = s.progress;
        BillboardTick();
        EXPECT_EQ(BillboardShownCount(), s.shown) << "at " << s.progress << " %";
        EXPECT_TRUE(Has(s.id)) << "at " << s.progress << " %";
        EXPECT_FALSE(Has(s.id == kBillboardIdOdd ? kBillboardIdEven : kBillboardIdOdd)) << "the previous one left";
        // The expected colour caps the count at 4 for that reason.
        EXPECT_EQ(Shown(), kColours[(s.shown > 4 ? 4 : s.shown) - 1]) << "at " << s.progress << " %";
    }
    RECT r;
    ASSERT_TRUE(BackdropImageRect(kBillboardIdEven, &r));
    // The picture keeps the place given in SetUp.
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 9);

    // Hidden and shown again; disabling takes the picture off the backdrop.
    BillboardShow(false);
    // Hidden, the pixel shows the black base colour.
    EXPECT_EQ(Shown(), RGB(0, 0, 0));
    BillboardShow(true);
    EXPECT_EQ(Shown(), kColours[3]);
    BillboardEnable(false);
    EXPECT_FALSE(Has(kBillboardIdOdd));
    EXPECT_FALSE(Has(kBillboardIdEven));
    BillboardTick();
    EXPECT_FALSE(Has(kBillboardIdEven)) << "no tick while disabled";
}

TEST_F(Billboards, DefaultSetOnceLargePicturesAndMetafiles)
{
    Write(dir_ / "BBRD1.bmp", Solid(8, 8, kColours[0]));
    Write(dir_ / "BBRD2.bmp", Solid(8, 8, kColours[1]));
    BillboardEnable(true);
    // FIRST has no pictures of its own, so the BBRD set is taken.
    BillboardChooseSet("FIRST", Progress);
    BillboardTick();
    EXPECT_EQ(Shown(), kColours[0]) << "a media without pictures takes the default set";
    // At 100 % two ticks move on to the second default picture.
    g_progress = 100;
    BillboardTick();
    BillboardTick();
    EXPECT_EQ(Shown(), kColours[1]);
    BillboardEnable(false);

    g_progress = 0;
    BillboardEnable(true);
    BillboardChooseSet("SECOND", Progress);
    BillboardTick();
    EXPECT_FALSE(Has(kBillboardIdOdd)) << "the default set is used once";
    EXPECT_FALSE(Has(kBillboardIdEven));
    BillboardEnable(false);

    // Only the large picture exists: a wide screen falls back to it.
    Write(dir_ / "WIDEL1.bmp", Solid(8, 8, kColours[2]));
    BillboardEnable(true);
    BillboardChooseSet("WIDE", Progress);
    BillboardTick();
    EXPECT_EQ(Shown(), kColours[2]);
    BillboardEnable(false);

    // Metafiles come first and are drawn at the backdrop's metafile size.
    Write(dir_ / "META1.wmf", Wmf());
    Write(dir_ / "META1.bmp", Solid(8, 8, kColours[3]));
    // Width 30 in the low 16 bits, height 20 in the high 16 bits.
    BackdropSetProperty(kPropMetafileSize, 30 | (20 << 16));
    BillboardEnable(true);
    BillboardChooseSet("META", Progress);
    BillboardTick();
    RECT r;
    ASSERT_TRUE(BackdropImageRect(kBillboardIdOdd, &r));
    // META1.wmf is chosen over META1.bmp, so no bitmap is held for the id, the rectangle is 30 x
    // 20, and the sampled pixel shows the metafile's red, not the bitmap's yellow.
    EXPECT_EQ(BackdropImageBitmap(kBillboardIdOdd), nullptr) << "a metafile, not the bitmap";
    EXPECT_EQ(r.right - r.left, 30);
    EXPECT_EQ(r.bottom - r.top, 20);
    EXPECT_EQ(Shown(), RGB(255, 0, 0));
}

}  // namespace

// Backdrop images on a hidden window of known size, painted into a memory
// bitmap and checked at pixels: the anchors and centring, the see-through
// colour, tiling and stretching, the reveal effects' final frames, metafiles,
// and the files that are refused.  The test writes its own small BMP and WMF
// files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/engine_setup.h"
#include "core/executor.h"
#include "core/variables.h"
#include "slot_builder.h"
#include "ui/backdrop.h"
#include "ui/ui_shell.h"
#include "image_fixtures.h"
#include "win_test_support.h"

namespace {

using namespace image_fixtures;

// The window and every paint bitmap are 240 x 160, so the pixel checks and centring sums below use
// these sizes; kBase is the base colour, and every spot no image covers must read back as kBase.
constexpr int kW = 240, kH = 160;
constexpr COLORREF kBase = RGB(0, 0, 128);

class BackdropImages : public ::testing::Test {
protected:
    // Registers the engine's built-ins before the window exists, so the Place and Effect helpers
    // can dispatch; the STATIC popup is never shown, and the backdrop is created on it with kBase
    // as its colour.
    void SetUp() override
    {
        EngineRegisterAll();
        window_ = CreateWindowExA(0, "STATIC", "backdrop", WS_POPUP, 0, 0, kW, kH, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        BackdropCreate(window_, kBase, "Arial");
    }
    // Destroys the backdrop before its window, the reverse of SetUp.
    void TearDown() override
    {
        BackdropDestroy();
        DestroyWindow(window_);
    }
    // Packs source, id, x, y and flags into slots, dispatches them as operation 54 and returns the
    // result register, which the tests read as 0 for success and -1 for refusal; an empty source
    // with flag 0x8000 removes the id.
    int Place(const std::string& source, int id, int x, int y, int flags)
    {
        SlotBuilder s;
        s.Str(source.c_str()).Num(id).Num(x).Num(y).Num(flags);
        CallBuiltin(s.At(54), &script_.context);
        return GetNumberVar(kNumResult);
    }
    // Dispatches operation 367 with one number and returns the result register: 0 for the effects
    // 0 to 7 used below, -1 for -1.
    int Effect(int effect)
    {
        SlotBuilder s;
        s.Num(effect);
        CallBuiltin(s.At(367), &script_.context);
        return GetNumberVar(kNumResult);
    }
    // The backdrop as painted, read back pixel by pixel.
    struct Picture {
        // Row-major: pixel (x, y) is at y * kW + x, e.g. (10, 2) at index 490.
        std::vector<COLORREF> px;
        COLORREF At(int x, int y) const { return px[size_t(y) * kW + x]; }
    };
    // Paints the backdrop into a fresh kW x kH bitmap compatible with the screen and copies every
    // pixel out with GetPixel; the old bitmap is selected back before DeleteObject, because a
    // bitmap still selected into a DC cannot be deleted.
    Picture Paint()
    {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, kW, kH);
        HGDIOBJ old = SelectObject(dc, bmp);
        BackdropPaint(window_, dc);
        Picture p;
        p.px.resize(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) p.px[size_t(y) * kW + x] = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return p;
    }
    // The bounding box of pixels of colour c.
    static RECT Box(const Picture& p, COLORREF c)
    {
        // Starts inverted (left kW, right -1) so the first match sets all four sides; if colour c
        // never appears the box stays inverted, and callers test right == -1 or right >= 0 for
        // absence. Right and bottom are exclusive, one past the last matching pixel.
        RECT r = {kW, kH, -1, -1};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (p.At(x, y) == c) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    TestScript script_;
    TempFolder dir_{"backdrop_images"};
    HWND window_ = nullptr;
};

TEST_F(BackdropImages, AnchorsAndCentringPlaceTheImage)
{
    const std::string red = dir_ / "red.bmp";
    Write(red, Solid(20, 10, RGB(255, 0, 0)));
    // Each case gives offsets, flags and the expected red box of the 20 x 10 image: top right puts
    // the left at 240 - 3 - 20 = 217; centring gives (240 - 20) / 2 = 110 and (160 - 10) / 2 = 75;
    // the x-centred bottom-left case puts the top at 160 - 6 - 10 = 144. 0x4000 in x, y or the
    // flags centres whatever the offsets.
    struct Case {
        int x, y, flags;
        RECT want;
    } cases[] = {
        {3, 4, 0x0001, {kW - 3 - 20, 4, kW - 3, 14}},                // top right
        {3, 4, 0x0002, {3, 4, 23, 14}},                              // top left
        {3, 4, 0x0004, {kW - 23, kH - 14, kW - 3, kH - 4}},          // bottom right
        {3, 4, 0x0008, {3, kH - 14, 23, kH - 4}},                    // bottom left
        {7, 9, 0x0000, {0, 0, 20, 10}},                              // no anchor: the corner
        {0x4000, 0x4000, 0x0000, {110, 75, 130, 85}},                // both axes centred
        {0x4000, 6, 0x0008, {110, kH - 16, 130, kH - 6}},            // x centred, y from the anchor
        {5, 5, 0x4002, {110, 75, 130, 85}},                          // centring flag overrides
    };
    // Each case places id 1 and removes it again so the next case can reuse the id; the removal
    // after the loop expects -1 because the last pass already removed it.
    for (const Case& c : cases) {
        ASSERT_EQ(Place(red, 1, c.x, c.y, c.flags), 0);
        RECT got = Box(Paint(), RGB(255, 0, 0));
        EXPECT_TRUE(EqualRect(&got, &c.want)) << "flags " << c.flags << " x " << c.x << ": got " << got.left << ","
                                             << got.top << "-" << got.right << "," << got.bottom;
        EXPECT_EQ(Place("", 1, 0, 0, 0x8000), 0) << "removed";
    }
    EXPECT_EQ(Place("", 1, 0, 0, 0x8000), -1) << "removing an id that is not there";
}

TEST_F(BackdropImages, SeeThroughColourTilingAndStretching)
{
    // Magenta with a green 4x4 middle: only the green shows on the base colour.
    const std::string spot = dir_ / "spot.bmp";
    Write(spot, Bmp24(12, 12, [](int x, int y) {
              return x >= 4 && x < 8 && y >= 4 && y < 8 ? RGB(0, 255, 0) : RGB(255, 0, 255);
          }));
    // 0x0022 is the top-left anchor 0x0002 with 0x0020 added, and the magenta frame vanishes: the
    // 4 x 4 green middle lands at 10 + 4 = 14 up to 18.
    ASSERT_EQ(Place(spot, 1, 10, 10, 0x0022), 0);
    Picture p = Paint();
    RECT green = Box(p, RGB(0, 255, 0));
    RECT want = {14, 14, 18, 18};
    EXPECT_TRUE(EqualRect(&green, &want));
    EXPECT_EQ(p.At(10, 10), kBase) << "magenta is see-through";
    // Right stays -1 only when no magenta pixel is left anywhere.
    EXPECT_EQ(Box(p, RGB(255, 0, 255)).right, -1);

    // A colour after ";" names the see-through colour: green now, so the
    // magenta frame shows and the middle does not.
    ASSERT_EQ(Place(spot + ";0,255,0", 2, 50, 10, 0x0022), 0);
    // Image 2 sits at 50,10, so (51,11) is on its magenta frame and (55,15) inside its green
    // middle, which is now see-through.
    p = Paint();
    EXPECT_EQ(p.At(51, 11), RGB(255, 0, 255));
    EXPECT_EQ(p.At(55, 15), kBase);

    const std::string tile = dir_ / "tile.bmp";
    // One yellow pixel marks each tile's top-left corner, so the tile grid can be located.
    Write(tile, Bmp24(16, 16, [](int x, int y) { return x == 0 && y == 0 ? RGB(255, 255, 0) : RGB(0, 128, 0); }));
    // Both spot images go first, so only the tiles are under test.
    EXPECT_EQ(Place("", 1, 0, 0, 0x8000), 0);
    EXPECT_EQ(Place("", 2, 0, 0, 0x8000), 0);
    ASSERT_EQ(Place(tile, 3, 0, 0, 0x0040), 0);
    p = Paint();
    EXPECT_EQ(p.At(kW - 1, kH - 1), RGB(0, 128, 0)) << "tiles cover the whole area";
    // 16 * 14 = 224 and 16 * 9 = 144 are the last tile corners inside 240 x 160, which holds only
    // if tiles start at 0,0 on a 16-pixel grid.
    EXPECT_EQ(p.At(16 * 14, 16 * 9), RGB(255, 255, 0)) << "each tile starts at a multiple of its size";
    EXPECT_EQ(Place("", 3, 0, 0, 0x8000), 0);

    const std::string small = dir_ / "small.bmp";
    Write(small, Solid(4, 4, RGB(255, 128, 0)));
    // Flag 0x0010 stretches the 4 x 4 image over the whole 240 x 160 area, so the orange box
    // equals the client area.
    ASSERT_EQ(Place(small, 4, 0, 0, 0x0010), 0);
    p = Paint();
    RECT orange = Box(p, RGB(255, 128, 0));
    RECT whole = {0, 0, kW, kH};
    EXPECT_TRUE(EqualRect(&orange, &whole)) << "stretched over the whole area";
}

// Each effect runs into the device context it is given (a dialog image here,
// drawn into a memory bitmap), takes its time, and ends with every pixel of
// the image in place; drawing it again is plain and immediate.
TEST_F(BackdropImages, EveryEffectEndsWithTheWholeImage)
{
    const std::string pic = dir_ / "pic.bmp";
    // 37 x 23 fits into the 60 x 40 bitmap at 5,6 with room on every side: the image ends at
    // 42,29.
    const int w = 37, h = 23;
    // Red unless x + y is a multiple of 3, giving diagonal green stripes, so a shifted, flipped or
    // partly drawn image mismatches pixels.
    auto colour = [](int x, int y) { return (x + y) % 3 ? RGB(255, 0, 0) : RGB(0, 255, 0); };
    Write(pic, Bmp24(w, h, colour));
    // A negative effect is refused with -1.
    EXPECT_EQ(Effect(-1), -1);
    // Lower time bounds: effects 2 and 3 at least 19 * 25 - 30 = 445 ms, effects 4, 5 and 6 at
    // least 40, 55 and 70 ms, effects 0, 1 and 7 none; each bound sits a little below the product,
    // so a measurement a few ticks short still passes.
    struct Case {
        int effect;
        DWORD least;  // milliseconds the effect takes at least
    } cases[] = {{0, 0}, {1, 0}, {2, 19 * 25 - 30}, {3, 19 * 25 - 30}, {4, 4 * 15 - 20}, {5, 5 * 15 - 20},
                 {6, 6 * 15 - 20}, {7, 0}};
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 60, 40);
    HGDIOBJ old = SelectObject(dc, bmp);
    for (const Case& c : cases) {
        // Each pass selects the effect, then places the image in the dialog list under an id equal
        // to the effect number, so the eight ids never collide and none need removing; the draw
        // uses that same id.
        ASSERT_EQ(Effect(c.effect), 0);
        ASSERT_TRUE(BackdropPlaceFile(pic.c_str(), c.effect, 0, 0, 0, ImageList::Dialog));
        RECT all = {0, 0, 60, 40};
        // A black background, so anything drawn outside the image shows as non-black.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        DWORD start = GetTickCount();
        ASSERT_TRUE(BackdropDrawDialogImage(dc, c.effect, 5, 6));
        DWORD took = GetTickCount() - start;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (GetPixel(dc, 5 + x, 6 + y) != colour(x, y)) ++wrong;
        EXPECT_EQ(wrong, 0) << "effect " << c.effect;
        // (4,6) is just left of the image, and (42,29) just past its bottom-right corner.
        EXPECT_EQ(GetPixel(dc, 4, 6), RGB(0, 0, 0)) << "nothing outside the image";
        EXPECT_EQ(GetPixel(dc, 5 + w, 6 + h), RGB(0, 0, 0)) << "nothing outside the image";
        EXPECT_GE(took, c.least) << "effect " << c.effect;
        start = GetTickCount();
        // A second draw of the same id must return in under 100 ms, so the effect is not run
        // again.
        ASSERT_TRUE(BackdropDrawDialogImage(dc, c.effect, 5, 6));
        EXPECT_LT(GetTickCount() - start, 100u) << "an effect runs once: effect " << c.effect;
    }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST_F(BackdropImages, MetafilesEightBitBitmapsAndDialogImages)
{
    const std::string wmf = dir_ / "box.WMF";
    Write(wmf, Wmf());
    SlotBuilder size;
    // The slots 35, 40, 30 go to operation 105; the metafile is then drawn 40 wide and 30 high, so
    // from 5,6 the red box reaches 45,36, within a pixel either way.
    size.Num(35).Num(40).Num(30);
    CallBuiltin(size.At(105), &script_.context);
    ASSERT_EQ(Place(wmf, 1, 5, 6, 0x0002), 0);
    RECT red = Box(Paint(), RGB(255, 0, 0));
    EXPECT_NEAR(red.left, 5, 1);
    EXPECT_NEAR(red.top, 6, 1);
    EXPECT_NEAR(red.right, 45, 1) << "drawn at the metafile size the script set";
    EXPECT_NEAR(red.bottom, 36, 1);

    const std::string eight = dir_ / "eight.bmp";
    Write(eight, Bmp8(8, 4));
    ASSERT_EQ(Place(eight, 2, 100, 100, 0x0002), 0);
    Picture p = Paint();
    // The 8-bit image placed at 100,100 reads green at its top-left pixel and yellow at its
    // bottom-right one, (7,3).
    EXPECT_EQ(p.At(100, 100), RGB(0, 255, 0));
    EXPECT_EQ(p.At(107, 103), RGB(255, 255, 0));
    int w = 0, h = 0;
    // Id -1 with a path reads the size from the file itself: 8 x 4.
    EXPECT_TRUE(BackdropImageSize(-1, &w, &h, eight.c_str()));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);

    // The dialog list keeps its own ids and is not painted on the backdrop.
    ASSERT_TRUE(BackdropPlaceFile(eight.c_str(), 2, 0, 0, 0, ImageList::Dialog));
    EXPECT_FALSE(BackdropPlaceFile(eight.c_str(), 2, 0, 0, 0, ImageList::Dialog)) << "duplicate id";
    // Dialog images stay off the backdrop: (0,0) still reads kBase.
    EXPECT_EQ(Paint().At(0, 0), kBase);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 20, 20);
    HGDIOBJ old = SelectObject(dc, bmp);
    // Drawn at 3,2 on the 20 x 20 bitmap, so its green top-left pixel lands there; id 99 was never
    // placed, so drawing it fails.
    EXPECT_TRUE(BackdropDrawDialogImage(dc, 2, 3, 2));
    EXPECT_EQ(GetPixel(dc, 3, 2), RGB(0, 255, 0));
    EXPECT_FALSE(BackdropDrawDialogImage(dc, 99, 0, 0));
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

// The backdrop is painted from an off-screen copy that is drawn again only
// when something on it changes.  Each step paints once (so the copy is
// current), changes one kind of state, paints again and finds the change:
// a change that forgot to renew the copy would show the previous picture.
TEST_F(BackdropImages, EveryChangeShowsOnTheNextPaint)
{
    const std::string red = dir_ / "red.bmp", spot = dir_ / "spot.bmp";
    Write(red, Solid(20, 10, RGB(255, 0, 0)));
    Write(spot, Bmp24(12, 12, [](int x, int y) {
              return x >= 4 && x < 8 && y >= 4 && y < 8 ? RGB(0, 255, 0) : RGB(255, 0, 255);
          }));
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    // True when colour c appears anywhere, using Box's right of -1 for absence.
    auto has = [](const Picture& p, COLORREF c) { return Box(p, c).right >= 0; };
    // Builds a 20 x 10 solid blue bitmap, the size of red.bmp, and returns it deselected from its
    // DC so it can be handed over; the brush is freed as soon as the fill is done.
    auto replacement = [] {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, 20, 10);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT r = {0, 0, 20, 10};
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        SelectObject(dc, old);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return bmp;
    };
    // The steps run in order and build on each other: the title colour and style steps need the
    // title set before them, hide, show and replace act on image 1 as moved to 60,70, and the
    // display-change step checks the image placed in the window-size step.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<void(const Picture&)> check;
    } steps[] = {
        {"background colour", [] { BackdropSetBackground(RGB(0, 128, 0), false); },
         [](const Picture& p) { EXPECT_EQ(p.At(kW - 1, kH - 1), RGB(0, 128, 0)); }},
        {"gradient", [] { BackdropSetBackground(RGB(0, 128, 0), true); },
         [](const Picture& p) {
             // The gradient runs from the chosen colour at the top down to black at the bottom.
             EXPECT_EQ(p.At(kW - 1, 0), RGB(0, 128, 0));
             EXPECT_EQ(p.At(kW - 1, kH - 1), RGB(0, 0, 0));
         }},
        {"solid again", [] { BackdropSetBackground(kBase, false); },
         [](const Picture& p) { EXPECT_EQ(p.At(kW - 1, kH - 1), kBase); }},
        {"title with its shadow", [] { BackdropSetTitle("Title", RGB(255, 255, 255)); },
         [&](const Picture& p) {
             EXPECT_TRUE(has(p, white));
             EXPECT_TRUE(has(p, black)) << "the shadow";
         }},
        {"title colour", [] { BackdropSetProperty(kPropTextColour, RGB(255, 255, 0)); },
         [&](const Picture& p) {
             // After the colour change the title draws in yellow and no white remains.
             EXPECT_TRUE(has(p, RGB(255, 255, 0)));
             EXPECT_FALSE(has(p, white));
         }},
        {"title style without shadow", [] { BackdropSetProperty(kPropStyle, kTitleBold); },
         [&](const Picture& p) { EXPECT_FALSE(has(p, black)); }},
        {"title cleared", [] { BackdropSetTitle(nullptr, 0); },
         [&](const Picture& p) { EXPECT_FALSE(has(p, RGB(255, 255, 0))); }},
        {"image placed", [&] { ASSERT_EQ(Place(red, 1, 30, 40, 0x0002), 0); },
         [](const Picture& p) {
             RECT got = Box(p, RGB(255, 0, 0)), want = {30, 40, 50, 50};
             EXPECT_TRUE(EqualRect(&got, &want));
         }},
        {"image moved", [&] {
             // Removed and placed again at 60,70, so the box moves from 30..50 x 40..50 to 60..80
             // x 70..80.
             ASSERT_EQ(Place("", 1, 0, 0, 0x8000), 0);
             ASSERT_EQ(Place(red, 1, 60, 70, 0x0002), 0);
         },
         [](const Picture& p) {
             RECT got = Box(p, RGB(255, 0, 0)), want = {60, 70, 80, 80};
             EXPECT_TRUE(EqualRect(&got, &want));
         }},
        {"image hidden", [] { ASSERT_TRUE(BackdropShowImage(1, false)); },
         [](const Picture& p) { EXPECT_EQ(p.At(65, 75), kBase); }},
        {"image shown", [] { ASSERT_TRUE(BackdropShowImage(1, true)); },
         [](const Picture& p) { EXPECT_EQ(p.At(65, 75), RGB(255, 0, 0)); }},
        {"image bitmap replaced", [&] {
             // Swaps the blue bitmap in under id 1; (65,75) lies inside the image at 60,70, so it
             // turns from red to blue.
             ASSERT_TRUE(BackdropReplaceImageBitmap(1, replacement(), kImageTopLeft, nullptr));
         },
         [](const Picture& p) { EXPECT_EQ(p.At(65, 75), RGB(0, 0, 255)); }},
        {"image removed", [&] { ASSERT_EQ(Place("", 1, 0, 0, 0x8000), 0); },
         [](const Picture& p) { EXPECT_EQ(p.At(65, 75), kBase); }},
        {"see-through image", [&] { ASSERT_EQ(Place(spot, 2, 100, 100, 0x0022), 0); },
         [](const Picture& p) {
             // The spot sits at 100,100: (105,105) is in its green middle, (101,101) on its
             // magenta frame.
             EXPECT_EQ(p.At(105, 105), RGB(0, 255, 0));
             EXPECT_EQ(p.At(101, 101), kBase) << "magenta is see-through";
         }},
        {"see-through colour of the next image", [&] {
             // Image 3 at 150,100 with green see-through: (151,101) is on the magenta frame,
             // (155,105) in the middle.
             ASSERT_EQ(Place(spot + ";0,255,0", 3, 150, 100, 0x0022), 0);
         },
         [](const Picture& p) {
             EXPECT_EQ(p.At(151, 101), RGB(255, 0, 255));
             EXPECT_EQ(p.At(155, 105), kBase) << "green is see-through";
         }},
        {"window size", [&] {
             // Places red at the bottom right and paints inside the step, so the copy is current
             // at full size before the window shrinks to 200 x 140.
             ASSERT_EQ(Place(red, 4, 0, 0, 0x0004), 0);  // bottom right
             Paint();
             SetWindowPos(window_, nullptr, 0, 0, kW - 40, kH - 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         },
         [](const Picture& p) {
             // After the shrink the bottom-right image spans 180..200 x 130..140: (180,130) and
             // (199,139) are red, and (179,139), just left of it, is kBase.
             EXPECT_EQ(p.At(kW - 40 - 20, kH - 20 - 10), RGB(255, 0, 0));
             EXPECT_EQ(p.At(kW - 40 - 1, kH - 20 - 1), RGB(255, 0, 0));
             EXPECT_EQ(p.At(kW - 40 - 21, kH - 20 - 1), kBase);
         }},
        {"display change", [] { BackdropDisplayChanged(); },
         [](const Picture& p) { EXPECT_EQ(p.At(kW - 40 - 1, kH - 20 - 1), RGB(255, 0, 0)); }},
    };
    // Each step paints once before its change, so a stale off-screen copy would show the previous
    // picture; SCOPED_TRACE names the step in any failure.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Paint();
        step.change();
        step.check(Paint());
    }
}

TEST_F(BackdropImages, BadFilesAreRefusedAndLeaveNothing)
{
    std::string good = Solid(20, 10, RGB(255, 0, 0));
    std::string huge = good;
    // Offsets 18 and 22 are the width and height fields of a BMP's info header, so the header
    // claims 30000 x 30000 over the pixel data of a 20 x 10 image.
    Put32(huge, 18, 30000);
    Put32(huge, 22, 30000);
    std::string wmfBad = Wmf();
    // A spoiled first byte, so the file no longer starts with a metafile's signature.
    wmfBad[0] = 'X';
    std::string wmfShort = Wmf();
    Put32(wmfShort, 22 + 6, 100000);  // claims more words than the file has
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.bmp", ""},
        {"header.bmp", good.substr(0, 30)},
        {"cut.bmp", good.substr(0, good.size() - 40)},
        {"huge.bmp", huge},
        {"png.bmp", "\x89PNG\r\n\x1a\n" + good},
        {"bad.wmf", wmfBad},
        {"short.wmf", wmfShort},
        {"cut.wmf", Wmf().substr(0, 30)},
        {"text.gif", good},
    };
    // Each bad file tries id 7 at the top left; it must be refused with -1 and leave (0,0) at
    // kBase, so nothing partial reached the backdrop. The good BMP bytes named text.gif are
    // refused too, so the extension counts, not only the content.
    for (const Case& c : cases) {
        Write(dir_ / c.name, c.bytes);
        EXPECT_EQ(Place(dir_ / c.name, 7, 0, 0, 0x0002), -1) << c.name;
        EXPECT_EQ(Paint().At(0, 0), kBase) << c.name;
    }
    // A missing file and a missing library are both refused with -1.
    EXPECT_EQ(Place(dir_ / "missing.bmp", 7, 0, 0, 0), -1);
    EXPECT_EQ(Place(dir_ / "nothere.dll", 7, 0, 0, 0), -1);
    EXPECT_EQ(Place(".dll", 424242, 0, 0, 0), -1) << "no such bitmap resource";

    // A duplicate id leaves the first image as it was.
    Write(dir_ / "good.bmp", good);
    Write(dir_ / "blue.bmp", Solid(20, 10, RGB(0, 0, 255)));
    // Id 7 is free here, since every earlier attempt was refused.
    ASSERT_EQ(Place(dir_ / "good.bmp", 7, 0, 0, 0x0002), 0);
    EXPECT_EQ(Place(dir_ / "blue.bmp", 7, 0, 0, 0x0002), -1);
    // The refused blue image did not replace the red one.
    EXPECT_EQ(Paint().At(0, 0), RGB(255, 0, 0));
}

}  // namespace

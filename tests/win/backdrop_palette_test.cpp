// The backdrop's logical palette on an 8-bit screen: the system colours at
// both ends, an 8-bit image's colours (its table reduced to the ones its
// pixels use), the gradient bands and the title colour, realized into the
// system palette when the backdrop paints.  The test display is 24-bit, so
// here the test skips; the screen tests run it once more on an 8-bit display
// of its own (EightBitScreen in tests/e2e/screen_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "app/engine_setup.h"
#include "ui/backdrop.h"
#include "ui/ui_shell.h"
#include "image_fixtures.h"

namespace {

bool SamePaletteColour(const PALETTEENTRY& e, COLORREF c)
{
    return e.peRed == GetRValue(c) && e.peGreen == GetGValue(c) && e.peBlue == GetBValue(c);
}

TEST(BackdropPalette, EightBitScreenRealizesImageColoursBandsAndTitle)
{
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    if (bits != 8) GTEST_SKIP() << "needs an 8-bit screen; the screen tests run it on one";

    EngineRegisterAll();
    // 480 pixels high: 60 gradient bands.
    HWND window = CreateWindowExA(0, "STATIC", "backdrop", WS_POPUP | WS_VISIBLE, 0, 0, 320, 480, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(BackdropCreate(window, RGB(255, 0, 0), "Arial"));
    EXPECT_TRUE(BackdropPaletteActive());
    BackdropSetBackground(RGB(255, 0, 0), true);
    ASSERT_EQ(BackdropBandCount(), 60);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string path = std::string(temp) + "kv_palette8.bmp";
    {
        std::ofstream f(path, std::ios::binary);
        f << image_fixtures::Bmp8(16, 8);  // green and yellow, at table entries 7 and 200
    }
    EXPECT_TRUE(BackdropPlaceFile(path.c_str(), 1, 10, 10, 0x0002));
    EXPECT_TRUE(BackdropSetTitle("T", RGB(0, 255, 255)));
    HDC dc = GetDC(window);
    BackdropPaint(window, dc);

    HPALETTE palette = BackdropPalette();
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY e[256] = {};
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, e), 256u);
    // The image's two colours first, then the bands (black to the base
    // colour) just below the title colour at 245.
    EXPECT_TRUE(SamePaletteColour(e[10], RGB(0, 255, 0)));
    EXPECT_TRUE(SamePaletteColour(e[11], RGB(255, 255, 0)));
    const int firstBand = 245 - 60;
    EXPECT_TRUE(SamePaletteColour(e[firstBand], RGB(0, 0, 0)));
    EXPECT_TRUE(SamePaletteColour(e[244], RGB(255, 0, 0)));
    EXPECT_TRUE(SamePaletteColour(e[245], RGB(0, 255, 255)));
    for (int i = 1; i <= 58; ++i) {
        SCOPED_TRACE(i);
        const COLORREF band = RGB(255 * i / 58, 0, 0);
        EXPECT_TRUE(SamePaletteColour(e[firstBand + i], band));
        EXPECT_TRUE(SamePaletteColour(e[GetNearestPaletteIndex(palette, band)], band));
    }
    // Realized: the system palette now holds every band colour.
    PALETTEENTRY system[256] = {};
    const UINT count = GetSystemPaletteEntries(dc, 0, 256, system);
    ASSERT_EQ(count, 256u);
    int missing = 0;
    for (int i = 0; i < 60; ++i) {
        bool found = false;
        for (UINT k = 0; k < count && !found; ++k) found = SamePaletteColour(system[k], RGB(e[firstBand + i].peRed, 0, 0));
        missing += !found;
    }
    EXPECT_EQ(missing, 0) << "band colours not in the system palette";
    ReleaseDC(window, dc);
    BackdropDestroy();
    DestroyWindow(window);
    DeleteFileA(path.c_str());
}

}  // namespace

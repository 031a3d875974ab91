// The status window's styles and lines, the text window's markup and
// scrolling, and the meter window's meters, on a hidden main window with
// the real _KVRES.DLL bound (and once without it).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "app/engine_setup.h"
#include "core/executor.h"
#include "core/resource_lookup.h"
#include "core/variables.h"
#include "slot_builder.h"
#include "ui/meter_window.h"
#include "ui/script_objects.h"
#include "ui/status_window.h"
#include "ui/text_window.h"

namespace {

std::string ExeDir()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, length);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

int Op(int op, SlotBuilder& slots, ScriptContext* context)
{
    EngineRegisterAll();
    EXPECT_NE(DispatchHandler(op), nullptr) << "operation " << op;
    return DispatchHandler(op) ? CallBuiltin(slots.At(static_cast<uint16_t>(op)), context) : 0;
}

int32_t Result() { return GetNumberVar(kNumResult); }

bool Visible(HWND w) { return w && (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }

std::string Text(HWND w, int id)
{
    char text[1024] = "";
    GetDlgItemTextA(w, id, text, sizeof text);
    return text;
}

class ProgressWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvres_ = LoadLibraryExA((ExeDir() + "_KVRES.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(kvres_, nullptr);
        ResourceLookupBind(kvres_, nullptr);
        c->mainWindow = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 800, 600, nullptr,
                                        nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(ScriptObjectsCreate(c));
        ScriptObjectsLayout(c);
    }
    void TearDown() override
    {
        ScriptObjectsDestroy(c);
        DestroyWindow(c->mainWindow);
        ResourceLookupBind(nullptr, nullptr);
        FreeLibrary(kvres_);
    }
    TestScript script;
    ScriptContext* c = &script.context;
    HMODULE kvres_ = nullptr;
};

TEST_F(ProgressWindows, StylesCarryTheLinesAndTheBarAcross)
{
    ASSERT_NE(StatusStyleWindow(1), nullptr);
    ASSERT_NE(StatusStyleWindow(2), nullptr);
    ASSERT_NE(StatusStyleWindow(3), nullptr);
    EXPECT_EQ(StatusStyleWindow(4), nullptr) << "styles 4 and 5 have no window";

    SlotBuilder bar;
    bar.Num(40).Str("Copying");
    Op(8, bar, c);
    EXPECT_EQ(Result(), 0);
    HWND one = ObjectWindows(c).statusWindow;
    EXPECT_EQ(one, StatusStyleWindow(1));
    EXPECT_EQ(Text(one, kStatusLineBase), "Copying");
    EXPECT_EQ(Text(one, kStatusPercentStatic), "40 %") << "style 1 has its percentage static";

    SlotBuilder style2;
    style2.Num(57);
    Op(1, style2, c);   // FeatureEnable 57: style 2 becomes object 4
    HWND two = ObjectWindows(c).statusWindow;
    ASSERT_EQ(two, StatusStyleWindow(2));
    EXPECT_TRUE(Visible(two));
    EXPECT_FALSE(Visible(one));
    EXPECT_EQ(Text(two, kStatusLineBase), "Copying");
    EXPECT_EQ(StatusBarPositionGet(c), 40);
    SlotBuilder line;
    line.Num(0).Num(1).Str("second line");
    Op(234, line, c);
    EXPECT_EQ(Result(), 0);
    // Back to style 1 (no line 1) and on to 2 again: line 0 and the bar travel.
    SlotBuilder back;
    back.Num(4);
    Op(1, back, c);
    EXPECT_EQ(ObjectWindows(c).statusWindow, one);
    StatusPositionSet(75);
    Op(1, style2, c);
    EXPECT_EQ(Text(two, kStatusLineBase + 1), "second line") << "a line the other style lacks is kept";
    EXPECT_EQ(StatusBarPositionGet(c), 75);

    // The file line shortens a long path to its width, keeping the name.
    std::string longPath = "C:\\a very long directory name\\another long directory name\\and a third one\\"
                           "yet another directory\\file.txt";
    SlotBuilder file;
    file.Num(0).Num(kStatusFileLine).Str(longPath.c_str());
    Op(234, file, c);
    std::string shown = Text(two, kStatusLineBase + kStatusFileLine);
    EXPECT_NE(shown, longPath);
    EXPECT_NE(shown.find("\\...\\"), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 8), "file.txt");

    // A line the template has no control for, and a line out of range.
    SlotBuilder missing;
    missing.Num(0).Num(51).Str("x");
    Op(234, missing, c);
    EXPECT_EQ(Result(), -1);

    // StatusWindowRect answers for every style with a window.
    SlotBuilder rect;
    rect.Num(58).Index(1).Index(2).Index(3).Index(4);
    Op(235, rect, c);
    EXPECT_EQ(Result(), 0);
    EXPECT_GT(GetNumberVar(3), 0);
    SlotBuilder none;
    none.Num(60).Index(1).Index(2).Index(3).Index(4);
    Op(235, none, c);
    EXPECT_EQ(Result(), -1);
}

// Styles 2 and 3 are made on first use; they land where creation at load
// and the layouts since would have put them: centred in the lower half of
// the area of the last layout (not the main window's size now), and right
// after style 1 among the main window's children.
TEST_F(ProgressWindows, LateStylesTakeThePlaceTheyWouldHaveHadAtLoad)
{
    HWND one = StatusStyleWindow(1);
    ASSERT_NE(one, nullptr);
    SetWindowPos(c->mainWindow, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND three = StatusStyleWindow(3);
    HWND two = StatusStyleWindow(2);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(GetWindow(one, GW_HWNDNEXT), two);
    EXPECT_EQ(GetWindow(two, GW_HWNDNEXT), three);
    for (HWND w : {one, two, three}) {
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, c->mainWindow, reinterpret_cast<POINT*>(&r), 2);
        int width = r.right - r.left, height = r.bottom - r.top;
        EXPECT_EQ(r.left, (800 - width) / 2);
        EXPECT_EQ(r.top, 300 + (300 - height) / 2);
        EXPECT_FALSE(Visible(w));
    }
}

TEST(TextMarkup, SplitsRunsAndCarriesTheColourToTheNextLine)
{
    struct Case {
        const char* line;
        COLORREF startColour;
        const char* runs;   // "text|colour" pairs joined by ";" (colour: d default, r, g, b, c, y)
        COLORREF endColour;
    } cases[] = {
        {"plain", kTextDefaultColour, "plain|d", kTextDefaultColour},
        {"<R>red<G>green", kTextDefaultColour, "red|r;green|g", 0x00FF00},
        {"still red", 0x0000FF, "still red|r", 0x0000FF},
        {"a<b>blue <c>cyan<y>", kTextDefaultColour, "a|d;blue |b;cyan|c", 0x00FFFF},
        {"<x>other", 0x0000FF, "other|d", kTextDefaultColour},
        {"unterminated <r", 0x00FF00, "unterminated <r|g", 0x00FF00},
        {"no letter <1> and <", kTextDefaultColour, "no letter <1> and <|d", kTextDefaultColour},
        {"", 0x0000FF, "", 0x0000FF},
    };
    auto name = [](COLORREF c) {
        switch (c) {
        case 0x0000FF: return "r";
        case 0x00FF00: return "g";
        case 0xFF0000: return "b";
        case 0xFFFF00: return "c";
        case 0x00FFFF: return "y";
        }
        return c == kTextDefaultColour ? "d" : "?";
    };
    for (const Case& k : cases) {
        COLORREF colour = k.startColour;
        TextRun runs[8];
        size_t n = TextMarkupSplit(k.line, &colour, runs, 8);
        std::string got;
        for (size_t i = 0; i < n; ++i) {
            if (i) got += ";";
            got += std::string(k.line + runs[i].start, runs[i].length) + "|" + name(runs[i].colour);
        }
        EXPECT_EQ(got, k.runs) << k.line;
        EXPECT_EQ(colour, k.endColour) << k.line;
    }
}

TEST_F(ProgressWindows, TextWindowShowsAFileAndScrolls)
{
    std::string dir = ExeDir() + "textwin";
    CreateDirectoryA(dir.c_str(), nullptr);
    {
        std::ofstream out(dir + "\\readme.txt", std::ios::binary);
        for (int i = 0; i < 200; ++i) out << "<R>line " << i << "\r\n";
    }
    SetStringVar(0, dir.c_str());
    HWND text = ObjectWindows(c).textWindow;
    SlotBuilder show;
    show.Str("Read me").Str("readme.txt");
    Op(9, show, c);
    EXPECT_EQ(Result(), 0);
    TextWindowView view{};
    ASSERT_TRUE(TextWindowViewGet(text, &view));
    EXPECT_EQ(view.lines, 200);
    EXPECT_GT(view.perPage, 0);
    char title[64];
    GetWindowTextA(text, title, sizeof title);
    EXPECT_STREQ(title, "Read me");

    SendMessageA(text, WM_VSCROLL, SB_PAGEDOWN, 0);
    TextWindowViewGet(text, &view);
    EXPECT_EQ(view.firstLine, view.perPage);
    SendMessageA(text, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 1000), 0);
    TextWindowViewGet(text, &view);
    EXPECT_EQ(view.firstLine, 200 - view.perPage) << "the last page ends with the last line";
    SendMessageA(text, WM_KEYDOWN, VK_UP, 0);
    TextWindowViewGet(text, &view);
    EXPECT_EQ(view.firstLine, 199 - view.perPage);

    // A file that cannot be read leaves the window as it was.
    SlotBuilder missing;
    missing.Str("Other").Str("missing.txt");
    Op(9, missing, c);
    EXPECT_EQ(Result(), -1);
    TextWindowViewGet(text, &view);
    EXPECT_EQ(view.lines, 200);
    DeleteFileA((dir + "\\readme.txt").c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST_F(ProgressWindows, MetersClampAndFollowTheirMessages)
{
    HWND meter = ObjectWindows(c).meterWindow;
    int file = -1, transfer = -1, disk = -1;
    ASSERT_TRUE(MeterValues(meter, &file, &transfer, &disk));
    EXPECT_EQ(file, 0);
    MeterSetFile(meter, 150);
    MeterSetTransfer(meter, -5);
    SendMessageA(meter, kMeterSetTransferMessage, 0, 0);   // 0 is ignored
    MeterValues(meter, &file, &transfer, &disk);
    EXPECT_EQ(file, 100);
    EXPECT_EQ(transfer, 0);
    SendMessageA(meter, kMeterSetFileMessage, 15, 0);
    SendMessageA(meter, kMeterSetTransferMessage, 60, 0);
    MeterValues(meter, &file, &transfer, &disk);
    EXPECT_EQ(file, 15);
    EXPECT_EQ(transfer, 60);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    MeterSetDiskFromPath(meter, windows);
    MeterValues(meter, &file, &transfer, &disk);
    EXPECT_GT(disk, 0) << "the Windows drive has some free space";
    EXPECT_FALSE(MeterValues(c->mainWindow, &file, &transfer, &disk)) << "only a meter window has meters";

    // Layout 10 is one unit wide, 8 three.
    RECT r8, r10;
    GetClientRect(meter, &r8);
    SlotBuilder ten;
    ten.Num(10);
    Op(1, ten, c);
    GetClientRect(meter, &r10);
    EXPECT_EQ(r8.right, 3 * r10.right);
}

UINT_PTR g_mainSysCommand = 0;
WNDPROC g_staticProc = nullptr;
LRESULT CALLBACK RecordSysCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSCOMMAND) {
        g_mainSysCommand = wParam;
        return 0;
    }
    return CallWindowProcA(g_staticProc, window, message, wParam, lParam);
}

// The text window's about item (system command 1000) goes to the main
// window, which shows the about box around a paused script; other system
// commands stay with the text window.
TEST_F(ProgressWindows, TextWindowAboutItemReachesTheMainWindow)
{
    HWND text = ObjectWindows(c).textWindow;
    ASSERT_NE(text, nullptr);
    g_staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(c->mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordSysCommand)));
    g_mainSysCommand = 0;
    EXPECT_EQ(SendMessageA(text, WM_SYSCOMMAND, 1000, 0), 0);
    EXPECT_EQ(g_mainSysCommand, 1000u);
    g_mainSysCommand = 0;
    SendMessageA(text, WM_SYSCOMMAND, 1001, 0);
    EXPECT_EQ(g_mainSysCommand, 0u);
    SetWindowLongPtrA(c->mainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_staticProc));
}

// Counts the pixels of `colour` in `r` of `dc`.
int CountPixels(HDC dc, const RECT& r, COLORREF colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) == colour;
    return n;
}

// The caption bitmaps come from _KVRES.DLL with the button face behind
// their letters (black captions, the disk status a dark red or dark green
// band), and the meter window paints them under its meters.  Each is
// narrower than one meter's unit on the narrowest screen (35 pixels, less
// the separator pair), so neighbouring captions never run into each other.
TEST_F(ProgressWindows, MeterCaptionsComeFromTheLibraryOnTheButtonFace)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const struct {
        int id;
        COLORREF ink;
        int minHeight, maxHeight;
    } captions[] = {{11001, RGB(0, 0, 0), 9, 16},   {11002, RGB(0, 0, 0), 9, 16},  {11003, RGB(0, 0, 0), 9, 16},
                    {11004, RGB(128, 0, 0), 2, 3}, {11005, RGB(0, 128, 0), 2, 3}};
    HDC memory = CreateCompatibleDC(nullptr);
    for (const auto& it : captions) {
        SCOPED_TRACE(it.id);
        HBITMAP b = static_cast<HBITMAP>(LoadImageA(ResourceLookup(ResourceKind::Bitmap, it.id),
                                                    MAKEINTRESOURCEA(it.id), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
        ASSERT_NE(b, nullptr);
        BITMAP info = {};
        GetObjectA(b, sizeof info, &info);
        EXPECT_GT(info.bmWidth, 20);
        EXPECT_LE(info.bmWidth, 33);
        EXPECT_GE(info.bmHeight, it.minHeight);
        EXPECT_LE(info.bmHeight, it.maxHeight);
        HGDIOBJ old = SelectObject(memory, b);
        RECT all = {0, 0, info.bmWidth, info.bmHeight};
        EXPECT_EQ(GetPixel(memory, 0, 0), face);
        EXPECT_GT(CountPixels(memory, all, it.ink), 20) << "the letters";
        EXPECT_EQ(CountPixels(memory, all, face) + CountPixels(memory, all, it.ink), info.bmWidth * info.bmHeight);
        SelectObject(memory, old);
        DeleteObject(b);
    }
    DeleteDC(memory);

    // Painted: black letters under the file meter, the disk status in green
    // under the disk meter (the Windows drive has 5 % free or more).
    HWND meter = ObjectWindows(c).meterWindow;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    MeterSetDiskFromPath(meter, windows);
    int file = 0, transfer = 0, disk = 0;
    MeterValues(meter, &file, &transfer, &disk);
    ASSERT_GE(disk, 5);
    ShowWindow(c->mainWindow, SW_SHOWNA);
    ShowWindow(meter, SW_SHOWNA);
    SetWindowPos(meter, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(meter, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    RECT client;
    GetClientRect(meter, &client);
    HDC dc = GetDC(meter);
    RECT left = {0, client.bottom / 2, client.right / 3, client.bottom};
    RECT right = {client.right * 2 / 3, client.bottom / 2, client.right, client.bottom};
    EXPECT_GT(CountPixels(dc, left, RGB(0, 0, 0)), 20) << "FILE under the first meter";
    EXPECT_GT(CountPixels(dc, right, RGB(0, 128, 0)), 20) << "the green band under the disk meter";
    EXPECT_EQ(CountPixels(dc, right, RGB(128, 0, 0)), 0);
    // The band lies wholly inside the window, above its bottom border line.
    RECT inside = {0, 0, client.right, client.bottom - 1};
    EXPECT_EQ(CountPixels(dc, inside, RGB(0, 128, 0)), 22 * 3);
    ReleaseDC(meter, dc);
}

// Without the resource library only style 1 has a window, from the
// engine's own layout, and the bar still works.
TEST(ProgressWindowsWithoutLibrary, StyleOneFallsBackToTheEngineLayout)
{
    TestScript script;
    ScriptContext* c = &script.context;
    ResourceLookupBind(nullptr, nullptr);
    c->mainWindow = CreateWindowExA(0, "STATIC", "main", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(ScriptObjectsCreate(c));
    EXPECT_NE(StatusStyleWindow(1), nullptr);
    EXPECT_EQ(StatusStyleWindow(2), nullptr);
    EXPECT_EQ(StatusBarPositionSet(c, 70), 0);
    EXPECT_EQ(StatusBarPositionGet(c), 70);
    ScriptObjectsSelectStatusStyle(c, 2);
    EXPECT_EQ(ObjectWindows(c).statusWindow, StatusStyleWindow(1)) << "a style without a window changes nothing";
    ScriptObjectsDestroy(c);
    DestroyWindow(c->mainWindow);
}

}  // namespace

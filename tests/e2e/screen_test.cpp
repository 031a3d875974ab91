// What the engine draws on the real screen, checked on screenshots of the
// Xvfb display at known pixels and regions (not against whole images: fonts
// differ between machines).  Each script pauses on a custom dialog placed
// away from what is measured while the test takes its screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "screenshot.h"
#include "script_run.h"
#include "setup_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Shot = ScreenShot;
Shot Screenshot(const std::string& path) { return TakeScreenShot(path); }

// The extent of the bar's colour (0x800000, navy) in the lower half of the
// screen, where the status window sits: columns and rows it covers.
struct Extent {
    int left = -1, right = -1, top = -1, bottom = -1;
    int Width() const { return left < 0 ? 0 : right - left + 1; }
};

Extent NavyExtent(const Shot& s)
{
    Extent e;
    for (int y = s.height / 2; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            if (!s.Is(x, y, 0, 0, 128)) continue;
            if (e.left < 0 || x < e.left) e.left = x;
            if (x > e.right) e.right = x;
            if (e.top < 0) e.top = y;
            e.bottom = y;
        }
    }
    return e;
}

// Screen tests hold the display for their whole run, and most pause their
// script on a dialog of the test library while they measure.
class ScreenScript : public ScriptRun {
protected:
    // The test dialog library copied beside the script, as a kvasm literal.
    std::string HoldLibrary()
    {
        fs::copy_file(bin("kvtestdlg.dll"), work_ + "/kvtestdlg.dll");
        return Literal(to_wine_path(work_ + "/kvtestdlg.dll"));
    }
    // The end of a script that shows the numbered fixture dialog out of the
    // way, waits on it twice and ends.
    static std::string HoldAndExit(const std::string& lib)
    {
        return "  DialogDefine \"Hold\", 0, " + lib + ", 500, \"\", -1, -2, 2\n"
               "  WaitOnDialog \"Hold\"\n"
               "  WaitOnDialog \"Hold\"\n"
               "  DialogEnd \"Hold\"\n"
               "  ScriptExit\n";
    }
    // Assembles the script and starts it in the script runner.
    WineProcess Start(const std::string& source)
    {
        std::vector<uint8_t> script = Assemble(source);
        write_file(work_ + "/SETUP.INS", std::string(script.begin(), script.end()));
        return WineProcess::start({work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")}, within(90s));
    }
    // Waits for the script's dialog titled `title`.
    DriveResult WaitForDialog(const char* title)
    {
        return kvdrive({"wait", "--title", title, "--exe-contains", to_wine_path(work_) + "\\", "--timeout", "30000"});
    }

    ScreenTurn lock_;
};
class StatusWindow : public ScreenScript {};
class Backdrop : public ScreenScript {};

// A red gradient: red at the top, black at the bottom, darker in between;
// the title in white top left with its black shadow 4 pixels lower.
TEST_F(Backdrop, GradientFadesToBlackAndTheTitleHasItsShadow)
{
    std::string lib = HoldLibrary();
    std::string source = ".number nResult\n.segment main\n"
        "  ObjectColorSet 12, -1040187137\n"    // 0xC20000FF: red with the gradient bits
        "  BackdropFontSet 1, 0x4040, \"Arial\"\n"
        "  BackdropTitleSet \"TITLE\", 40, 0xFFFFFF\n"
        + HoldAndExit(lib);
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());
    DriveResult dialog = WaitForDialog("Numbered Fixture");
    ASSERT_TRUE(dialog.ok()) << dialog.run.err;
    Shot s;
    for (int i = 0; i < 40; ++i) {
        s = Screenshot(work_ + "/gradient.ppm");
        if (s.width && s.Is(s.width - 2, 1, 255, 0, 0)) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_GT(s.width, 0);
    const int W = s.width, H = s.height;
    EXPECT_TRUE(s.Is(W - 2, 1, 255, 0, 0)) << "the base colour at the top";
    EXPECT_TRUE(s.Is(W - 2, H - 2, 0, 0, 0)) << "black at the bottom";
    auto red = [&](int y) { return static_cast<uint8_t>(s.rgb[(static_cast<size_t>(y) * W + W - 2) * 3]); };
    EXPECT_GT(red(H / 4), red(H / 2));
    EXPECT_GT(red(H / 2), red(3 * H / 4));
    EXPECT_GT(red(H / 2), 0);
    EXPECT_TRUE(s.Is(W - 2, H / 2, red(H / 2), 0, 0)) << "only red fades";

    // The title: white and black pixels top left, the black ones from 4 rows lower.
    int whiteTop = -1, blackTop = -1, whiteLeft = W, blackLeft = W;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < W / 2; ++x) {
            if (s.Is(x, y, 255, 255, 255)) {
                if (whiteTop < 0) whiteTop = y;
                whiteLeft = std::min(whiteLeft, x);
            }
            if (s.Is(x, y, 0, 0, 0)) {
                if (blackTop < 0) blackTop = y;
                blackLeft = std::min(blackLeft, x);
            }
        }
    }
    ASSERT_GE(whiteTop, 5) << "the title starts at the top margin";
    EXPECT_LT(whiteTop, 40);
    EXPECT_GE(whiteLeft, 5);
    EXPECT_LT(whiteLeft, 20);
    EXPECT_EQ(blackTop, whiteTop + 4) << "the shadow lies 4 pixels lower";
    EXPECT_EQ(blackLeft, whiteLeft + 4) << "and 4 pixels to the right";
    EXPECT_TRUE(kvdrive({"click", hwnd_arg(dialog.windows[0].hwnd), "1"}).ok());
    EXPECT_TRUE(p.wait(60s).has_value());
}

// A 24-bit bitmap file of w x h: `inner` in the middle third, `outer` around.
std::string Bmp24(int w, int h, uint32_t outer, uint32_t inner)
{
    int stride = (w * 3 + 3) & ~3;
    std::string s(54 + static_cast<size_t>(stride) * h, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    };
    s[0] = 'B';
    s[1] = 'M';
    put32(2, static_cast<uint32_t>(s.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    s[26] = 1;
    s[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool in = x >= w / 3 && x < 2 * w / 3 && y >= h / 3 && y < 2 * h / 3;
            uint32_t c = in ? inner : outer;  // 0xRRGGBB
            size_t at = 54 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            s[at] = static_cast<char>(c);
            s[at + 1] = static_cast<char>(c >> 8);
            s[at + 2] = static_cast<char>(c >> 16);
        }
    return s;
}

// Counts the pixels of one colour on a screenshot.
int CountColour(const Shot& s, int r, int g, int b)
{
    int n = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) n += s.Is(x, y, r, g, b);
    return n;
}

class BillboardTransfer : public SetupRun {
protected:
    ScreenTurn lock_;
};

// A real transfer with two billboards (data1.bmp red, data2.bmp green) in
// the author's support media.  Two read-only targets make the transfer stop
// on its read-only question at about 20 % and at about 60 % of its bytes: the
// first stop shows billboard 1, the second billboard 2.
TEST_F(BillboardTransfer, PictureChangesAsTheTransferAdvances)
{
    fs::create_directories(Dir("install"));
    for (const char* name : {"b.txt", "d.txt"}) {
        write_file(Dir("install/") + name, "old");
        fs::permissions(Dir("install/") + name,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    auto noise = [](size_t size) {
        kvfmt::MediaBytes bytes = PayloadBytes(size, false, static_cast<uint32_t>(size));
        return std::string(bytes.begin(), bytes.end());
    };
    kvfmt::MediaSpecGroup g;
    g.name = "G";
    g.compressed = false;
    g.files = {File("", "a.bin", noise(20000)), File("", "b.txt", "new b"), File("", "c.bin", noise(40000)),
               File("", "d.txt", "new d"), File("", "e.bin", noise(40001))};
    data_.groups.push_back(g);
    data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
    kvfmt::MediaSpecGroup pictures;
    pictures.name = "Pictures";
    pictures.files.push_back(File("", "data1.bmp", Bmp24(240, 160, 0xFF0000, 0xFF0000)));
    pictures.files.push_back(File("", "data2.bmp", Bmp24(240, 160, 0x00FF00, 0x00FF00)));
    user_.groups.push_back(std::move(pictures));
    user_.components.push_back(Component("Setup", "", {"Pictures"}));
    // Placed top left explicitly, clear of the read-only question in the
    // middle of the screen.
    std::string script = Prologue() + ".segment main\n  ObjectPlace 35, 20, 20, 2\n"
                         "  ComponentTransfer \"data\", &%nDisk, 0\n" +
                         ReportNumber("transfer", "%nResult") + "  ScriptExit\n";
    ASSERT_TRUE(Build(script));

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
    ASSERT_TRUE(p.started());
    const std::string exe = to_wine_path(setupDir_) + "\\";
    // Waits for the read-only question, takes the screen once the 500 ms
    // timer has placed the expected picture, and answers Yes.
    auto stopAt = [&](const std::string& name, int r, int g, int b) {
        DriveResult question = kvdrive({"wait", "--class", "#32770", "--title", "Read-only File", "--exe-contains",
                                        exe, "--timeout", "30000"});
        EXPECT_TRUE(question.ok()) << question.run.err;
        Shot s;
        for (int i = 0; i < 20; ++i) {
            s = Screenshot(work_ + "/" + name + ".ppm");
            if (s.width && CountColour(s, r, g, b) > 240 * 160 / 2) break;
            std::this_thread::sleep_for(250ms);
        }
        if (!question.windows.empty()) {
            EXPECT_TRUE(kvdrive({"click", hwnd_arg(question.windows[0].hwnd), "1"}).ok());
        }
        return s;
    };

    Shot first = stopAt("billboard1", 255, 0, 0);
    ASSERT_GT(first.width, 0);
    EXPECT_GT(CountColour(first, 255, 0, 0), 240 * 160 / 2) << "billboard 1 at 20 %";
    EXPECT_EQ(CountColour(first, 0, 255, 0), 0);
    Shot second = stopAt("billboard2", 0, 255, 0);
    ASSERT_GT(second.width, 0);
    EXPECT_GT(CountColour(second, 0, 255, 0), 240 * 160 / 2) << "billboard 2 at 60 %";
    EXPECT_EQ(CountColour(second, 255, 0, 0), 0) << "billboard 1 is gone";
    ASSERT_TRUE(p.wait(60s).has_value());
    EXPECT_EQ(ReadResults()["transfer"], "0");
    EXPECT_EQ(read_file(Dir("install/d.txt")), "new d");
}

// A setup whose billboards are named after their media (no default set):
// the automatic layout places them when the set is first shown, centred
// across and between the title and the status window, which moves to the
// bottom.  The transfer is shorter than one display update (5000 bytes), so
// only the final figures move the status window's bar from 50 to its end.
TEST_F(BillboardTransfer, LaidOutBetweenTitleAndStatusWindowAndTheBarEndsAtItsEnd)
{
    fs::create_directories(Dir("install"));
    write_file(Dir("install/b.txt"), "old");
    fs::permissions(Dir("install/b.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    kvfmt::MediaSpecGroup g;
    g.name = "G";
    g.compressed = false;
    g.files = {File("", "a.txt", std::string(1500, 'a')), File("", "b.txt", "new b"),
               File("", "c.txt", std::string(2500, 'c'))};
    data_.groups.push_back(g);
    data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
    kvfmt::MediaSpecGroup pictures;
    pictures.name = "Pictures";
    pictures.files.push_back(File("", "data1.bmp", Bmp24(600, 400, 0xFF0000, 0xFF0000)));
    user_.groups.push_back(std::move(pictures));
    user_.components.push_back(Component("Setup", "", {"Pictures"}));
    // The meters stay off: the file meter's colour is the bar's.
    std::string script = Prologue() + ".segment main\n"
        "  ObjectColorSet 12, 0x404040\n"
        "  FeatureDisable 8\n"
        "  BackdropTitleSet \"TITLE\", 28, 0xFFFFFF\n"
        "  FeatureEnable 4\n"
        "  StatusBarSet 50, \"Installing\"\n"
        "  ProgressAutoSet 1, 100\n"
        "  ComponentTransfer \"data\", &%nDisk, 0\n" + ReportNumber("transfer", "%nResult") +
        "  MessageBox \"Transfer over\", 0\n"
        "  ScriptExit\n";
    ASSERT_TRUE(Build(script));

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
    ASSERT_TRUE(p.started());
    const std::string exe = to_wine_path(setupDir_) + "\\";
    DriveResult question = kvdrive({"wait", "--class", "#32770", "--title", "Read-only File", "--exe-contains", exe,
                                    "--timeout", "30000"});
    ASSERT_TRUE(question.ok()) << question.run.err;
    Shot s;
    for (int i = 0; i < 20; ++i) {
        s = Screenshot(work_ + "/laidout.ppm");
        if (s.width && CountColour(s, 255, 0, 0) >= 600 * 400 / 2) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_GT(s.width, 0);
    const int W = s.width, H = s.height;
    // The billboard's extent (the read-only question, centred on the
    // screen, covers its middle; the rows above it show its whole width).
    Extent red;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!s.Is(x, y, 255, 0, 0)) continue;
            if (red.left < 0 || x < red.left) red.left = x;
            red.right = std::max(red.right, x);
            if (red.top < 0) red.top = y;
            red.bottom = y;
        }
    ASSERT_GE(red.left, 0) << "the billboard is shown";
    EXPECT_EQ(red.left, (W - 600) / 2) << "centred across";
    EXPECT_EQ(red.right, (W - 600) / 2 + 599);
    EXPECT_EQ(red.bottom - red.top, 399);
    // The title (white letters, black shadow) lies wholly above it.
    int titleBottom = -1;
    for (int y = 0; y < red.top; ++y)
        for (int x = 0; x < W / 2; ++x)
            if (s.Is(x, y, 255, 255, 255) || s.Is(x, y, 0, 0, 0)) titleBottom = y;
    ASSERT_GT(titleBottom, 5) << "the title is drawn";
    for (int y = red.top; y <= red.bottom; ++y)
        for (int x = 0; x < red.left; ++x)
            ASSERT_FALSE(s.Is(x, y, 255, 255, 255)) << "no title beside the billboard at " << x << "," << y;
    // The status window's bar at 50 % lies below it, in the bottom quarter.
    Extent bar = NavyExtent(s);
    ASSERT_GT(bar.Width(), 20);
    EXPECT_GT(bar.top, red.bottom) << "the status window is below the billboard";
    EXPECT_GT(bar.top, 3 * H / 4) << "at the bottom of the screen";
    EXPECT_TRUE(kvdrive({"click", hwnd_arg(question.windows[0].hwnd), "1"}).ok());

    // After the transfer: the bar is filled to its inner edge, where the
    // frame's button-face line follows instead of the white empty part.
    DriveResult over = kvdrive({"wait", "--text-contains", "Transfer over", "--exe-contains", exe, "--timeout", "30000"});
    ASSERT_TRUE(over.ok()) << over.run.err;
    Extent full;
    Shot end;
    for (int i = 0; i < 20; ++i) {
        end = Screenshot(work_ + "/barend.ppm");
        full = NavyExtent(end);
        if (full.Width() > bar.Width() + 20) break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(full.left, bar.left);
    EXPECT_NEAR(full.Width(), 2 * bar.Width(), 2) << "100 % fills twice the width of 50 %";
    const int mid = (full.top + full.bottom) / 2;
    EXPECT_FALSE(end.Is(full.right + 1, mid, 255, 255, 255)) << "no white left of the frame";
    EXPECT_TRUE(kvdrive({"dismiss", "--text-contains", "Transfer over", "--exe-contains", exe, "--button", "1"}).ok());
    ASSERT_TRUE(p.wait(60s).has_value());
    EXPECT_EQ(ReadResults()["transfer"], "0");
    EXPECT_EQ(read_file(Dir("install/b.txt")), "new b");
}

// Images placed by the script: a red one anchored top right, a magenta one
// with a green middle centred across and see-through (only the green shows, over
// the blue background), revealed with the box effect; a truncated file and
// a foreign one are refused with -1 and draw nothing.
TEST_F(Backdrop, ImagesAtTheirAnchorsWithTheSeeThroughColour)
{
    std::string lib = HoldLibrary();
    write_file(work_ + "/red.bmp", Bmp24(30, 20, 0xFF0000, 0xFF0000));
    write_file(work_ + "/spot.bmp", Bmp24(60, 60, 0xFF00FF, 0x00FF00));
    std::string cut = Bmp24(30, 20, 0xFFFF00, 0xFFFF00);
    write_file(work_ + "/cut.bmp", cut.substr(0, cut.size() / 2));
    write_file(work_ + "/foreign.bmp", "GIF89a" + cut);
    auto path = [&](const char* name) { return Literal(to_wine_path(work_ + "/" + name)); };
    std::string source = ".number nResult\n.number nCut\n.number nForeign\n.segment main\n"
        "  ObjectColorSet 12, 0x800000\n"
        "  BackdropEffectSet 2\n"
        "  BackdropImagePlace " + path("red.bmp") + ", 1, 10, 12, 1\n"
        "  BackdropImagePlace " + path("spot.bmp") + ", 2, 0x4000, 100, 0x22\n"
        "  BackdropImagePlace " + path("cut.bmp") + ", 3, 0, 0, 2\n"
        "  NumberAssign &%nCut, %nResult\n"
        "  BackdropImagePlace " + path("foreign.bmp") + ", 4, 0, 0, 2\n"
        "  NumberAssign &%nForeign, %nResult\n"
        + HoldAndExit(lib);
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());
    DriveResult dialog = WaitForDialog("Numbered Fixture");
    ASSERT_TRUE(dialog.ok()) << dialog.run.err;
    Shot s;
    for (int i = 0; i < 40; ++i) {
        s = Screenshot(work_ + "/images.ppm");
        if (s.width && s.Is(s.width / 2, 130, 0, 255, 0)) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_GT(s.width, 0);
    const int W = s.width;
    // Top right: 10 from the right edge, 12 from the top, 30 x 20.
    EXPECT_TRUE(s.Is(W - 10 - 30, 12, 255, 0, 0));
    EXPECT_TRUE(s.Is(W - 11, 31, 255, 0, 0));
    EXPECT_TRUE(s.Is(W - 9, 12, 0, 0, 128)) << "nothing right of the image";
    EXPECT_TRUE(s.Is(W - 11, 32, 0, 0, 128)) << "nothing below it";
    // Centred across, 100 from the top: the green middle third, and the
    // background where magenta was.
    const int left = (W - 60) / 2, top = 100;
    EXPECT_TRUE(s.Is(left + 20, top + 20, 0, 255, 0));
    EXPECT_TRUE(s.Is(left + 39, top + 39, 0, 255, 0));
    EXPECT_TRUE(s.Is(left + 2, top + 2, 0, 0, 128)) << "magenta is see-through";
    EXPECT_TRUE(s.Is(left + 57, top + 57, 0, 0, 128));
    EXPECT_TRUE(s.Is(2, 2, 0, 0, 128)) << "the refused files drew nothing";
    EXPECT_TRUE(kvdrive({"click", hwnd_arg(dialog.windows[0].hwnd), "1"}).ok());
    ASSERT_TRUE(p.wait(60s).has_value());
    std::map<int, long> n;
    std::istringstream lines(p.result().out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string tag;
        int i;
        long v;
        if (f >> tag >> i >> v && tag == "N") n[i] = v;
    }
    EXPECT_EQ(n[1], -1) << "a truncated bitmap is refused";
    EXPECT_EQ(n[2], -1) << "a file that is not a bitmap is refused";
}

// The backdrop is painted from an off-screen copy of itself.  Each case
// paints the window once (navy background, white title with its shadow, a
// red image top right), changes one kind of state from the script, has the
// whole window repainted and checks the change on screen: a change that did
// not renew the copy would still show the first picture.
TEST_F(Backdrop, EveryKindOfChangeShowsAfterTheFirstPaint)
{
    std::string lib = HoldLibrary();
    write_file(work_ + "/red.bmp", Bmp24(30, 20, 0xFF0000, 0xFF0000));
    write_file(work_ + "/green.bmp", Bmp24(30, 20, 0x00FF00, 0x00FF00));
    write_file(work_ + "/spot.bmp", Bmp24(60, 60, 0xFF00FF, 0x00FF00));
    auto path = [&](const char* name) { return Literal(to_wine_path(work_ + "/" + name)); };
    // Pixels of one colour in the title's corner of the screen.
    auto inTitle = [](const Shot& s, int r, int g, int b) {
        int n = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 200; ++x) n += s.Is(x, y, r, g, b);
        return n;
    };
    struct Case {
        const char* name;
        std::string change;
        std::function<bool(const Shot&)> shown;  // true once the change is on screen
    } cases[] = {
        {"background colour", "  ObjectColorSet 12, 0x008000\n",
         [](const Shot& s) { return s.Is(s.width - 2, s.height / 2, 0, 128, 0); }},
        {"gradient", "  ObjectColorSet 12, -1040187137\n",
         [](const Shot& s) { return s.Is(s.width - 2, 1, 255, 0, 0) && s.Is(s.width - 2, s.height - 2, 0, 0, 0); }},
        {"title colour", "  BackdropTitleSet \"TITLE\", 40, 0x00FFFF\n",
         [&](const Shot& s) { return inTitle(s, 255, 255, 0) > 20 && inTitle(s, 255, 255, 255) == 0; }},
        {"title font without shadow", "  BackdropFontSet 1, 0x0040, \"Arial\"\n  BackdropTitleSet \"TITLE\", 40, 0xFFFFFF\n",
         [&](const Shot& s) { return inTitle(s, 255, 255, 255) > 20 && inTitle(s, 0, 0, 0) == 0; }},
        {"image added", "  BackdropImagePlace " + path("green.bmp") + ", 2, 10, 12, 8\n",
         [](const Shot& s) { return s.Is(15, s.height - 15, 0, 255, 0); }},
        {"image removed", "  BackdropImagePlace \"\", 1, 0, 0, 0x8000\n",
         [](const Shot& s) { return s.Is(s.width - 25, 20, 0, 0, 128); }},
        {"image moved",
         "  BackdropImagePlace \"\", 1, 0, 0, 0x8000\n  BackdropImagePlace " + path("red.bmp") + ", 1, 110, 12, 1\n",
         [](const Shot& s) { return s.Is(s.width - 25, 20, 0, 0, 128) && s.Is(s.width - 125, 20, 255, 0, 0); }},
        {"see-through image", "  BackdropImagePlace " + path("spot.bmp") + ", 2, 0x4000, 100, 0x22\n",
         [](const Shot& s) {
             const int left = (s.width - 60) / 2;
             return s.Is(left + 30, 130, 0, 255, 0) && s.Is(left + 2, 102, 0, 0, 128);
         }},
        {"window size", "  ObjectSize 12, 600, 400\n",
         [](const Shot& s) { return s.Is(600 - 25, 20, 255, 0, 0) && s.Is(590, 390, 0, 0, 128); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = ".number nResult\n.number nWindow\n"
            ".library ShowWindow \"USER32\" \"ShowWindow\" (number, number) returns=0\n"
            ".library UpdateWindow \"USER32\" \"UpdateWindow\" (number) returns=0\n"
            ".library RedrawWindow \"USER32\" \"RedrawWindow\" (number, number, number, number) returns=0\n"
            ".segment main\n"
            "  ObjectColorSet 12, 0x800000\n"
            "  BackdropFontSet 1, 0x4040, \"Arial\"\n"
            "  BackdropTitleSet \"TITLE\", 40, 0xFFFFFF\n"
            "  BackdropImagePlace " + path("red.bmp") + ", 1, 10, 12, 1\n"
            "  WindowHandleGet -2\n"
            "  NumberAssign &%nWindow, %nResult\n"
            "  LibraryCall ShowWindow, %nWindow, 5\n"
            "  LibraryCall UpdateWindow, %nWindow\n"
            + c.change +
            "  LibraryCall RedrawWindow, %nWindow, 0, 0, 0x101\n"  // invalidate, paint now
            + HoldAndExit(lib);
        WineProcess p = Start(source);
        ASSERT_TRUE(p.started());
        DriveResult dialog = WaitForDialog("Numbered Fixture");
        ASSERT_TRUE(dialog.ok()) << dialog.run.err;
        bool shown = false;
        for (int i = 0; i < 20 && !shown; ++i) {
            Shot s = Screenshot(work_ + "/change.ppm");
            shown = s.width > 0 && c.shown(s);
            if (!shown) std::this_thread::sleep_for(250ms);
        }
        EXPECT_TRUE(shown) << "the screen still shows the first picture (" << work_ << "/change.ppm)";
        EXPECT_TRUE(kvdrive({"click", hwnd_arg(dialog.windows[0].hwnd), "1"}).ok());
        EXPECT_TRUE(p.wait(60s).has_value());
    }
}

TEST_F(StatusWindow, BarShowsZeroHalfAndFullOnScreen)
{
    std::string lib = HoldLibrary();
    std::string source = ".number nResult\n.number nX\n.number nY\n.number nW\n.number nH\n.number nRect\n"
        ".number nOtherStyle\n.segment main\n"
        "  FeatureEnable 4\n"
        "  DialogDefine \"Hold\", 0, " + lib + ", 0, \"TESTDLG\", -1, -1, 0\n"
        "  StatusBarSet 0, \"Nothing yet\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  StatusBarSet 50, \"Half way\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  StatusBarSet 100, \"Done\"\n"
        "  StatusWindowRect 57, &%nX, &%nX, &%nX, &%nX\n"
        "  NumberAssign &%nOtherStyle, %nResult\n"
        "  StatusWindowRect 4, &%nX, &%nY, &%nW, &%nH\n"
        "  NumberAssign &%nRect, %nResult\n"
        "  WaitOnDialog \"Hold\"\n"
        "  DialogEnd \"Hold\"\n"
        "  ScriptExit\n";
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());
    DriveResult dialog = WaitForDialog("Custom Fixture");
    ASSERT_TRUE(dialog.ok()) << dialog.run.err;
    const std::string hwnd = hwnd_arg(dialog.windows[0].hwnd);

    // Polls the screen until the navy part has the expected kind of width.
    auto measure = [&](const char* name, auto good) {
        Extent e;
        for (int i = 0; i < 40; ++i) {
            Shot s = Screenshot(work_ + "/" + name + ".ppm");
            e = NavyExtent(s);
            if (good(e, s)) break;
            std::this_thread::sleep_for(250ms);
        }
        return e;
    };
    Extent zero = measure("zero", [](const Extent& e, const Shot&) { return e.Width() == 0; });
    EXPECT_EQ(zero.Width(), 0) << "at 0 % nothing of the bar is filled";
    ASSERT_TRUE(kvdrive({"click", hwnd, "1"}).ok());

    Shot halfShot;
    Extent half = measure("half", [&](const Extent& e, const Shot& s) {
        halfShot = s;
        return e.Width() > 20;
    });
    ASSERT_GT(half.Width(), 20) << "at 50 % the bar's left part is filled";
    int mid = (half.top + half.bottom) / 2;
    // Just right of the fill edge the bar is white, inside its frame.
    EXPECT_TRUE(halfShot.Is(half.right + 3, mid, 255, 255, 255));
    ASSERT_TRUE(kvdrive({"click", hwnd, "1"}).ok());

    Extent full = measure("full", [&](const Extent& e, const Shot&) { return e.Width() > half.Width() + 20; });
    EXPECT_EQ(full.left, half.left) << "the fill starts at the same edge";
    EXPECT_NEAR(full.Width(), 2 * half.Width(), 2) << "100 % fills twice the width of 50 %";
    EXPECT_EQ(full.top, half.top);
    ASSERT_TRUE(kvdrive({"click", hwnd, "1"}).ok());
    ASSERT_TRUE(p.wait(60s).has_value());

    // StatusWindowRect names the window the bar was measured in (the main
    // window fills the screen, so its client area starts at 0, 0); style 2
    // has a window of its own.
    std::map<int, long> n;
    std::istringstream lines(p.result().out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string tag;
        int i;
        long v;
        if (f >> tag >> i >> v && tag == "N") n[i] = v;
    }
    EXPECT_EQ(n[5], 0);
    EXPECT_EQ(n[6], 0);
    EXPECT_LT(n[1], full.left);
    EXPECT_GT(n[1] + n[3], full.right);
    EXPECT_LT(n[2], full.top);
    EXPECT_GT(n[2] + n[4], full.bottom);
}

class MeterWindow : public ScreenScript {};

// The meter window placed top left at (20, 150): its three captions each
// stay inside their own meter's unit, clear of the separator lines, and the
// disk status band (green: the Wine drive has room) lies wholly inside the
// window under the disk caption.
TEST_F(MeterWindow, CaptionsStayInTheirColumnsAndTheDiskBandInTheWindow)
{
    std::string lib = HoldLibrary();
    std::string source = ".string 260\n.string 260\n.string 260\n.string 260\n.number nResult\n.segment main\n"
        "  ObjectColorSet 12, 0x800000\n"
        "  StringAssign &$3, \"C:\\\\windows\"\n"
        "  ObjectPlace 11, 20, 150, 2\n"
        "  FeatureEnable 8\n"
        + HoldAndExit(lib);
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());
    DriveResult dialog = WaitForDialog("Numbered Fixture");
    ASSERT_TRUE(dialog.ok()) << dialog.run.err;
    // The window's client area starts inside its one-pixel border; u and v
    // are the meter units of a screen wider than 900 pixels.
    const int left = 21, top = 151;
    Shot s;
    int u = 0, v = 0;
    auto greenBand = [&](const Shot& shot, int* lowest) {
        int n = 0;
        for (int y = top; y < top + 2 * v; ++y)
            for (int x = left; x < left + 3 * u; ++x)
                if (shot.Is(x, y, 0, 128, 0)) {
                    ++n;
                    *lowest = y;
                }
        return n;
    };
    int lowestGreen = -1;
    for (int i = 0; i < 40; ++i) {
        s = Screenshot(work_ + "/meters.ppm");
        if (s.width) {
            u = s.width / 24;
            v = s.height / 7;
            if (greenBand(s, &lowestGreen) > 0) break;
        }
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_GT(s.width, 900);
    // The caption row: below the meters (2 + v) by v / 12, at most 16 high.
    const int captionTop = top + 2 + v + v / 12;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        int minX = s.width, maxX = -1, count = 0;
        for (int y = captionTop; y < captionTop + 16; ++y)
            for (int x = left + k * u; x < left + (k + 1) * u + 2; ++x)
                if (s.Is(x, y, 0, 0, 0)) {
                    minX = std::min(minX, x - left);
                    maxX = std::max(maxX, x - left);
                    ++count;
                }
        EXPECT_GT(count, 20) << "a caption under meter " << k;
        if (k > 0) {
            EXPECT_GT(minX, k * u + 1) << "right of the separator pair at " << k * u;
        }
        EXPECT_LT(maxX, (k + 1) * u) << "left of the next separator";
    }
    // The band: 22 x 3 green pixels under the disk caption, all on screen
    // within the window (its bottom border line is at v + 11 + v / 6 - 3).
    lowestGreen = -1;
    EXPECT_EQ(greenBand(s, &lowestGreen), 22 * 3);
    EXPECT_GT(lowestGreen, captionTop + 9);
    EXPECT_LT(lowestGreen, top + v + 11 + v / 6 - 3);
    EXPECT_TRUE(kvdrive({"click", hwnd_arg(dialog.windows[0].hwnd), "1"}).ok());
    ASSERT_TRUE(p.wait(60s).has_value());
}

// The palette test of the Windows unit tests, run once more on an 8-bit
// display of its own (the session's display is 24-bit): the backdrop's
// logical palette holds the image colours, the gradient bands and the title
// colour, and painting realizes the bands into the system palette.  Wine
// draws on such a display through a fixed colour table and dithers instead
// of using the realized colours, so the pixels on screen are not checked
// (docs/engine-behaviour.md, Backdrop).
TEST(EightBitScreen, BackdropPaletteIsBuiltAndRealized)
{
    const std::string work = fresh_work_dir();
    const std::string numberFile = work + "/display.num";
    WineProcess xvfb = WineProcess::start_host(
        {"bash", "-c", "exec Xvfb -displayfd 3 -screen 0 1024x768x8 -nolisten tcp 3>'" + numberFile + "'"},
        within(120s));
    ASSERT_TRUE(xvfb.started());
    std::string display;
    for (int i = 0; i < 100 && display.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        std::ifstream in(numberFile);
        std::string n;
        if (std::getline(in, n) && !n.empty()) display = ":" + n;
    }
    ASSERT_FALSE(display.empty()) << "no 8-bit display";
    // With Wine's shared colormap a realized palette is only matched to the
    // colours Wine already holds; a private colormap (only used on 8-bit
    // displays) takes its entries.  It is asked for a copy of the unit tests
    // under a name of its own: set for win_tests.exe it would also reach
    // every other unit test run in the session, and there message boxes
    // never come up.
    const std::string program = "kv_palette8_tests.exe";
    fs::copy_file(bin("win_tests.exe"), work + "/" + program);
    WineProcess reg = WineProcess::start({"reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\" + program + "\\X11 Driver",
                                          "/v", "PrivateColorMap", "/d", "Y", "/f"},
                                         within(60s));
    ASSERT_EQ(reg.wait(60s), std::optional<int>(0));
    RunOptions options = within(90s);
    options.env = {{"WINEPREFIX", wine_prefix()}, {"DISPLAY", display}, {"WINEDEBUG", "-all"}};
    WineProcess tests = WineProcess::start_host(
        {"/usr/lib/wine/wine64", work + "/" + program, "--gtest_filter=BackdropPalette.*"}, options);
    ASSERT_TRUE(tests.started());
    std::optional<int> code = tests.wait(90s);
    const std::string out = tests.result().out;
    xvfb.kill();
    ASSERT_TRUE(code.has_value()) << out;
    EXPECT_EQ(*code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << "the screen was not 8-bit:\n" << out;
}

class TextWindow : public ScreenScript {};

// The text window shows a file's lines in their markup colours: a red line,
// a plain line that stays red, then blue; an unterminated "<g" at the end
// of the last line is text, not a colour.
TEST_F(TextWindow, MarkupColoursShowOnScreen)
{
    write_file(work_ + "/notes.txt", "<R>RED LINE WWWW\r\nSTILL RED WWWW\r\n<B>BLUE LINE WWWW <g\r\n");
    std::string lib = HoldLibrary();
    std::string source = ".number nResult\n.number nShown\n.number nMissing\n.string 260\n.segment main\n"
        "  StringAssign &$0, " + Literal(to_wine_path(work_)) + "\n"
        "  TextWindowShow \"Notes\", \"notes.txt\"\n"
        "  NumberAssign &%nShown, %nResult\n"
        "  TextWindowShow \"Notes\", \"missing.txt\"\n"
        "  NumberAssign &%nMissing, %nResult\n"
        "  FeatureEnable 5\n"
        + HoldAndExit(lib);
    WineProcess p = Start(source);
    ASSERT_TRUE(p.started());
    DriveResult dialog = WaitForDialog("Numbered Fixture");
    ASSERT_TRUE(dialog.ok()) << dialog.run.err;
    // Rows holding pure red and pure blue text in the upper half.
    int redTop = -1, redBottom = -1, blueTop = -1, green = 0;
    for (int i = 0; i < 40; ++i) {
        Shot s = Screenshot(work_ + "/text.ppm");
        redTop = redBottom = blueTop = -1;
        green = 0;
        for (int y = 0; y < s.height / 2; ++y) {
            for (int x = 0; x < s.width; ++x) {
                if (s.Is(x, y, 255, 0, 0)) {
                    if (redTop < 0) redTop = y;
                    redBottom = y;
                }
                if (s.Is(x, y, 0, 0, 255) && blueTop < 0) blueTop = y;
                if (s.Is(x, y, 0, 255, 0)) ++green;
            }
        }
        if (redTop >= 0 && blueTop >= 0) break;
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_GE(redTop, 0) << "the red lines are drawn";
    ASSERT_GE(blueTop, 0) << "the blue line is drawn";
    EXPECT_GT(blueTop, redBottom) << "blue comes after both red lines";
    EXPECT_GT(redBottom - redTop, 8) << "the plain second line kept the red of the first";
    EXPECT_EQ(green, 0) << "an unterminated markup selects no colour";
    EXPECT_TRUE(kvdrive({"click", hwnd_arg(dialog.windows[0].hwnd), "1"}).ok());
    ASSERT_TRUE(p.wait(60s).has_value());
    std::map<int, long> n;
    std::istringstream lines(p.result().out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string tag;
        int i;
        long v;
        if (f >> tag >> i >> v && tag == "N") n[i] = v;
    }
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], -1) << "a file that cannot be read";
}

}  // namespace
}  // namespace kv::e2e

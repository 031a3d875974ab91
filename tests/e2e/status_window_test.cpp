// The status window's bar on the real screen: a script shows the status
// window and sets the bar to 0, 50 and 100 %, pausing on a custom dialog
// (placed top left, away from the status window) after each step; the test
// takes a screenshot of the Xvfb display at each pause and measures the
// bar's filled part by its colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Shot {
    int width = 0, height = 0;
    std::string rgb;
    bool Is(int x, int y, int r, int g, int b) const
    {
        size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<uint8_t>(rgb[at]) == r && static_cast<uint8_t>(rgb[at + 1]) == g &&
               static_cast<uint8_t>(rgb[at + 2]) == b;
    }
};

// The whole display as a binary PPM, read back.
Shot Screenshot(const std::string& path)
{
    WineProcess p = WineProcess::start_host({"import", "-display", wine_display(), "-window", "root", "-depth", "8", "ppm:" + path},
                                            within(30s));
    p.wait(30s);
    Shot s;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> s.width >> s.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) {
        ADD_FAILURE() << "screenshot " << path << " is not an 8-bit PPM";
        return Shot{};
    }
    s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    in.read(s.rgb.data(), static_cast<std::streamsize>(s.rgb.size()));
    return s;
}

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

class StatusWindow : public ScriptRun {};

TEST_F(StatusWindow, BarShowsZeroHalfAndFullOnScreen)
{
    fs::copy_file(bin("kvtestdlg.dll"), work_ + "/kvtestdlg.dll");
    std::string lib = Literal(to_wine_path(work_ + "/kvtestdlg.dll"));
    std::string source = ".number nResult\n.segment main\n"
        "  FeatureEnable 4\n"
        "  DialogDefine \"Hold\", 0, " + lib + ", 0, \"TESTDLG\", -1, -1, 0\n"
        "  StatusBarSet 0, \"Nothing yet\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  StatusBarSet 50, \"Half way\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  StatusBarSet 100, \"Done\"\n"
        "  WaitOnDialog \"Hold\"\n"
        "  DialogEnd \"Hold\"\n"
        "  ScriptExit\n";
    std::vector<uint8_t> script = Assemble(source);
    write_file(work_ + "/SETUP.INS", std::string(script.begin(), script.end()));
    WineProcess p = WineProcess::start({work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")}, within(90s));
    ASSERT_TRUE(p.started());
    DriveResult dialog = kvdrive({"wait", "--title", "Custom Fixture", "--exe-contains", to_wine_path(work_) + "\\",
                                  "--timeout", "30000"});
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
    EXPECT_TRUE(p.wait(60s).has_value());
}

}  // namespace
}  // namespace kv::e2e

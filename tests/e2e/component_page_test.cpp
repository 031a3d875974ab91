// The component page of a real setup: kvdrive clicks and keys on the rows
// of its component view while the run records; the selection follows the
// selection rules (a parent selects its subcomponents and what it
// requires, which is then locked), the space statics show the database's
// sizes and the drive's free space, and the silent playback of the
// recording installs the same files.
#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "screenshot.h"
#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;

class ComponentPage : public SetupRun {
protected:
    // Waits for the setup's component page to show.
    DriveResult WaitForPage()
    {
        return kvdrive({"wait", "--text-contains", "Select the components", "--visible", "--exe-contains",
                        to_wine_path(work_) + "\\", "--timeout", "60000"});
    }
};

TEST_F(ComponentPage, RowsClickedAndKeyedChooseWhatIsInstalled)
{
    data_.groups = {Group("AppFiles", {File("", "app.exe", std::string(2048, 'a'))}),
                    Group("DocFiles", {File("docs", "guide.txt", std::string(3072, 'd'))}),
                    Group("SampleFiles", {File("samples", "one.txt", std::string(1024, 's'))}),
                    Group("CoreFiles", {File("", "core.dll", std::string(4096, 'c'))}),
                    Group("ExtraFiles", {File("extras", "extra.txt", std::string(5120, 'x'))}),
                    Group("ToolFiles", {File("tools", "tool.exe", std::string(6144, 't'))})};
    const std::string install = WineDir("install");
    data_.components = {Component("App", install, {"AppFiles"}), Component("App\\Docs", "", {"DocFiles"}),
                        Component("App\\Samples", "", {"SampleFiles"}), Component("Core", install, {"CoreFiles"}),
                        Component("Extras", install, {"ExtraFiles"}), Component("Tools", install, {"ToolFiles"})};
    data_.components[0].required = {"Core"};
    for (auto& c : data_.components) c.numbers[8] = 0;

    std::string script = Prologue() + R"(.string szDir 260
.segment main
  AppInfoSet "Corvane", "Widget Pro", "1.0", "Widget"
  StringAssign &$22, "data"
  StringAssign &$szDir, )" + Literal(install) + R"(
  ComponentDialog "", "", &$szDir, ""
)" + ReportNumber("page", "%nResult") +
                         "  ComponentTransfer \"data\", &%nDisk, 0\n" + ReportNumber("transfer", "%nResult") +
                         "  ComponentIsSelected \"data\", \"Core\"\n" + ReportNumber("core", "%nResult") +
                         "  ComponentIsSelected \"data\", \"Tools\"\n" + ReportNumber("tools", "%nResult") +
                         "  ScriptExit\n";
    ASSERT_TRUE(Build(script));
    const std::string response = WineDir("setup.kvs");

    std::string needBefore = "?", needAfter = "?", freeText = "?", core = "?";
    bool drove = false;
    std::thread user([&] {
        DriveResult page = WaitForPage();
        if (!page.ok() || page.windows.empty()) return;
        const std::string h = hwnd_arg(page.windows[0].hwnd);
        if (const ControlRecord* view = page.control(502)) core = view->cls;
        if (const ControlRecord* need = page.control(503)) needBefore = need->text;
        if (const ControlRecord* free = page.control(504)) freeText = free->text;
        // Rows: App, Core, Extras, Tools.  App's check: App, its subcomponents
        // and Core, which App requires (locked); a click on locked Core changes
        // nothing; End and Space pick the last row (Tools).
        kvdrive({"rowclick", h, "502", "0", "check"});
        kvdrive({"rowclick", h, "502", "1", "check"});
        kvdrive({"rowclick", h, "502", "2", "name"});
        kvdrive({"key", h, "502", "end"});
        kvdrive({"key", h, "502", "space"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        DriveResult after = kvdrive({"texts", h});
        if (const ControlRecord* need = after.control(503)) needAfter = need->text;
        drove = kvdrive({"click", h, "1"}).ok();
    });
    EngineOutcome recorded = Run({"-r", "-f1" + response});
    user.join();
    ASSERT_TRUE(drove) << "the component page was not driven";
    EXPECT_EQ(core, "KVAVIEWCMPTCLASS");
    EXPECT_EQ(needBefore, "0 K");
    EXPECT_EQ(needAfter, "16 K") << "App 2 K + Docs 3 K + Samples 1 K + Core 4 K + Tools 6 K";
    // The free space of the install drive, in kilobytes (it may move a little while the test runs).
    long shown = std::atol(freeText.c_str());
    long actual = static_cast<long>(fs::space(work_).available / 1024);
    EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(actual), actual * 0.01 + 64) << freeText;
    EXPECT_EQ(freeText.substr(freeText.size() - 2), " K");
    EXPECT_EQ(recorded.results["page"], "1");
    EXPECT_EQ(recorded.results["transfer"], "0");
    EXPECT_EQ(recorded.results["core"], "1");
    EXPECT_EQ(recorded.results["tools"], "1");
    std::map<std::string, std::string> first = Tree(Dir("install"));
    std::map<std::string, std::string> expected = {
        {"app.exe", std::string(2048, 'a')},         {"docs/guide.txt", std::string(3072, 'd')},
        {"samples/one.txt", std::string(1024, 's')}, {"core.dll", std::string(4096, 'c')},
        {"tools/tool.exe", std::string(6144, 't')}};
    EXPECT_EQ(first, expected);

    fs::remove_all(Dir("install"));
    fs::remove(work_ + "/results.ini");
    EngineOutcome played = Run({"-s", "-f1" + response});
    EXPECT_EQ(played.results["page"], "1");
    EXPECT_EQ(played.results["transfer"], "0");
    EXPECT_EQ(Tree(Dir("install")), first) << "the playback installs what the page chose";
}

// A 24-bit bitmap file of `cells` cells of 16 x 16 pixels side by side,
// cell i filled with colours[i]; `hole` (when not negative) is a cell whose
// middle 4 x 4 pixels are magenta, the see-through colour.
std::string IconStrip(const std::vector<uint32_t>& colours, int hole)
{
    const int w = 16 * static_cast<int>(colours.size()), h = 16, stride = (w * 3 + 3) / 4 * 4;
    std::string pixels(static_cast<size_t>(stride) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int cell = x / 16, cx = x % 16;
            uint32_t c = colours[cell];
            if (cell == hole && cx >= 6 && cx < 10 && y >= 6 && y < 10) c = 0xFF00FF;
            size_t at = static_cast<size_t>(h - 1 - y) * stride + x * 3;   // rows bottom-up, BGR
            pixels[at] = static_cast<char>(c & 0xFF);
            pixels[at + 1] = static_cast<char>((c >> 8) & 0xFF);
            pixels[at + 2] = static_cast<char>(c >> 16);
        }
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string file = "BM";
    le(file, static_cast<uint32_t>(54 + pixels.size()), 4);
    le(file, 0, 4);
    le(file, 54, 4);
    le(file, 40, 4);
    le(file, static_cast<uint32_t>(w), 4);
    le(file, static_cast<uint32_t>(h), 4);
    le(file, 1, 2);
    le(file, 24, 2);
    le(file, 0, 4);
    le(file, static_cast<uint32_t>(pixels.size()), 4);
    le(file, 2835, 4);
    le(file, 2835, 4);
    le(file, 0, 4);
    le(file, 0, 4);
    return file + pixels;
}

// Where one colour lies on a screenshot: its bounding box and pixel count.
struct ColourBox {
    int left = -1, top = -1, right = -1, bottom = -1, count = 0;
};

ColourBox Find(const ScreenShot& s, uint32_t rgb)
{
    ColourBox b;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (!s.Is(x, y, static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)))
                continue;
            if (b.count++ == 0) b.left = b.right = x, b.top = y;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.bottom = y;
        }
    return b;
}

// The icon column and the shared size settings: "view.bmp" unpacked into
// SUPPORTDIR gives each component the strip cell its icon attribute names
// (16 x 16, magenta see-through, only that cell), a component without the
// attribute gets none; DialogInfoSet 2 and 3 switch every view to megabytes
// with one decimal, which the space statics show.
TEST_F(ComponentPage, IconCellsAndSharedSizeSettingsShowOnThePage)
{
    ScreenTurn turn;
    constexpr uint32_t kCell0 = 0x0CC822, kCell1 = 0xD228A0, kCell2 = 0x1E3CDC;
    kvfmt::MediaSpecFile strip;
    strip.name = "view.bmp";
    std::string bmp = IconStrip({kCell0, kCell1, kCell2}, 1);
    strip.bytes.assign(bmp.begin(), bmp.end());
    supportFiles_.push_back(strip);
    data_.groups = {Group("AlphaFiles", {File("", "alpha.bin", std::string(1572864, 'a'))}),
                    Group("BetaFiles", {File("", "beta.bin", std::string(1024, 'b'))}),
                    Group("GammaFiles", {File("", "gamma.bin", std::string(2048, 'g'))})};
    const std::string install = WineDir("install");
    data_.components = {Component("Alpha", install, {"AlphaFiles"}), Component("Beta", install, {"BetaFiles"}),
                        Component("Gamma", install, {"GammaFiles"})};
    data_.components[0].texts[16] = "1";
    data_.components[2].texts[16] = "0";
    data_.components[1].numbers[8] = 0;
    data_.components[2].numbers[8] = 0;
    std::string script = Prologue() + R"(.string szDir 260
.segment main
  AppInfoSet "Corvane", "Widget Pro", "1.0", "Widget"
  StringAssign &$22, "data"
  StringAssign &$szDir, )" + Literal(install) + R"(
  DialogInfoSet 2, "", 0
)" + ReportNumber("unit", "%nResult") + R"(  DialogInfoSet 3, "", 1
)" + ReportNumber("decimal", "%nResult") + R"(  DialogInfoSet 6, "", 1
)" + ReportNumber("other", "%nResult") + R"(  ComponentDialog "", "", &$szDir, ""
)" + ReportNumber("page", "%nResult") + "  ScriptExit\n";
    ASSERT_TRUE(Build(script));

    std::string need = "?", available = "?";
    ScreenShot shot;
    bool drove = false;
    std::thread user([&] {
        DriveResult page = WaitForPage();
        if (!page.ok() || page.windows.empty()) return;
        const std::string h = hwnd_arg(page.windows[0].hwnd);
        if (const ControlRecord* c = page.control(503)) need = c->text;
        if (const ControlRecord* c = page.control(504)) available = c->text;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));   // the page has painted
        shot = TakeScreenShot(work_ + "/page.ppm");
        drove = kvdrive({"click", h, "1"}).ok();
    });
    EngineOutcome out = Run();
    user.join();
    ASSERT_TRUE(drove) << "the component page was not driven";
    EXPECT_EQ(out.results["unit"], "0");
    EXPECT_EQ(out.results["decimal"], "0");
    EXPECT_EQ(out.results["other"], "-1");
    EXPECT_EQ(out.results["page"], "1");
    EXPECT_EQ(need, "1.5 M") << "Alpha's 1572864 bytes in megabytes with one decimal";
    ASSERT_GE(available.size(), 4u) << available;
    EXPECT_EQ(available.substr(available.size() - 2), " M") << available;
    EXPECT_NE(available.find('.'), std::string::npos) << available;

    ASSERT_GT(shot.width, 0);
    ColourBox alpha = Find(shot, kCell1), gamma = Find(shot, kCell0), unused = Find(shot, kCell2);
    // Alpha's cell 1: 16 x 16 with its see-through middle showing the row.
    EXPECT_EQ(alpha.right - alpha.left + 1, 16);
    EXPECT_EQ(alpha.bottom - alpha.top + 1, 16);
    // Alpha is the current row: the dotted focus rectangle on the row's edge
    // may cross the icon's top or bottom line (every other pixel).
    EXPECT_LE(alpha.count, 16 * 16 - 4 * 4);
    EXPECT_GE(alpha.count, 16 * 16 - 4 * 4 - 16);
    EXPECT_FALSE(shot.Is(alpha.left + 7, alpha.top + 7, 255, 0, 255)) << "magenta is see-through";
    // Gamma (two rows lower) shows cell 0 in the same column; Beta has no icon.
    EXPECT_EQ(gamma.count, 16 * 16);
    EXPECT_EQ(gamma.left, alpha.left);
    EXPECT_GT(gamma.top, alpha.top + 16);
    // Only the named cells are drawn, never the rest of the strip.
    EXPECT_EQ(unused.count, 0);
}

}  // namespace
}  // namespace kv::e2e

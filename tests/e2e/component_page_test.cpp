// The component page of a real setup: kvdrive clicks and keys on the rows
// of its component view while the run records; the selection follows the
// selection rules (a parent selects its subcomponents and what it
// requires, which is then locked), the space statics show the database's
// sizes and the drive's free space, and the silent playback of the
// recording installs the same files.
#include <filesystem>
#include <map>
#include <thread>

#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;

kvfmt::MediaSpecGroup Group(const std::string& name, std::vector<kvfmt::MediaSpecFile> files)
{
    kvfmt::MediaSpecGroup g;
    g.name = name;
    g.files = std::move(files);
    return g;
}

// Every file below `root`, relative path to size.
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = std::to_string(read_file(e.path().string()).size());
    return files;
}

class ComponentPage : public SetupRun {};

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
        DriveResult page = kvdrive({"wait", "--text-contains", "Select the components", "--visible",
                                    "--exe-contains", to_wine_path(work_) + "\\", "--timeout", "60000"});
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
        {"app.exe", "2048"}, {"docs/guide.txt", "3072"}, {"samples/one.txt", "1024"}, {"core.dll", "4096"},
        {"tools/tool.exe", "6144"}};
    EXPECT_EQ(first, expected);

    fs::remove_all(Dir("install"));
    fs::remove(work_ + "/results.ini");
    EngineOutcome played = Run({"-s", "-f1" + response});
    EXPECT_EQ(played.results["page"], "1");
    EXPECT_EQ(played.results["transfer"], "0");
    EXPECT_EQ(Tree(Dir("install")), first) << "the playback installs what the page chose";
}

}  // namespace
}  // namespace kv::e2e

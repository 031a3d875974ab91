// Proves the window driver (kvdrive.exe) and the Wine harness against
// msgbox_fixture.exe before they are trusted with the engine's dialogs.
//
// Tests run in parallel in one Wine session, so every window query is scoped
// to this test's copy of the fixture (--exe-contains <work folder>) and every
// caption carries the test's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine; a working run takes a second or two.
const std::string kAppearMs = "20000";
constexpr int kIdOk = 1, kIdCancel = 2, kIdMessageText = 65535;
constexpr int kIdEdit = 100, kIdApply = 101;  // the fixture window's controls

std::string test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wine_display().empty()) << "no Wine session is up: run wine-session.sh start (CTest does)";
    work_ = fresh_work_dir();
    caption_ = "Fixture " + test_name();
  }

  // Copies the fixture into work/SUB so its image path names this test and SUB.
  std::string stage_fixture(const std::string& sub) {
    fs::create_directories(work_ + "/" + sub);
    std::string exe = work_ + "/" + sub + "/msgbox_fixture.exe";
    fs::copy_file(bin("msgbox_fixture.exe"), exe, fs::copy_options::overwrite_existing);
    return exe;
  }

  WineProcess start_fixture(const std::string& sub, std::vector<std::string> args) {
    args.insert(args.begin(), stage_fixture(sub));
    WineProcess p = WineProcess::start(args, within(std::chrono::seconds(60)));
    EXPECT_TRUE(p.started());
    return p;
  }

  // --exe-contains value matching every fixture copy of this test (or of SUB).
  std::string scope(const std::string& sub = "") const {
    return to_wine_path(sub.empty() ? work_ : work_ + "/" + sub) + "\\";
  }

  // Waits for the fixture's message box and returns its window record.
  WindowRecord wait_dialog(const std::string& sub = "") {
    DriveResult r = kvdrive({"wait", "--class", "#32770", "--title", caption_, "--exe-contains", scope(sub),
                             "--timeout", kAppearMs});
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.windows.size(), 1u) << r.run.out;
    return r.windows.empty() ? WindowRecord{} : r.windows[0];
  }

  std::string work_, caption_;
};

// ---- dismiss: the one-shot wait, read, press ------------------------------

class DriverDismiss : public Driver, public ::testing::WithParamInterface<int> {};

TEST_P(DriverDismiss, PressesTheButtonAndReportsTheMessage) {
  const int button = GetParam();
  // The fixture turns "\n" into a line break; the tab is passed as is.
  WineProcess fixture = start_fixture("app", {"First line\\nSecond\tpart", caption_});

  DriveResult r = kvdrive({"dismiss", "--class", "#32770", "--title", caption_, "--exe-contains", scope(),
                           "--button", std::to_string(button), "--timeout", kAppearMs});
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_TRUE(r.malformed.empty()) << r.run.out;
  ASSERT_EQ(r.windows.size(), 1u) << r.run.out;
  EXPECT_EQ(r.windows[0].caption, caption_);
  EXPECT_EQ(r.windows[0].cls, "#32770");
  EXPECT_TRUE(r.windows[0].visible);
  const ControlRecord* text = r.control(kIdMessageText);
  ASSERT_NE(text, nullptr) << r.run.out;
  EXPECT_EQ(text->text, "First line\nSecond\tpart");  // escaped on the wire, one line per record
  ASSERT_NE(r.control(button), nullptr) << r.run.out;
  ASSERT_EQ(r.clicked.size(), 1u);
  EXPECT_EQ(r.clicked[0], std::make_pair(r.windows[0].hwnd, button));

  EXPECT_EQ(fixture.wait(std::chrono::seconds(30)), button) << fixture.result().err;
}

INSTANTIATE_TEST_SUITE_P(DriverButtons, DriverDismiss, ::testing::Values(kIdOk, kIdCancel));

// ---- matching -------------------------------------------------------------

// Two fixture processes show message boxes with the same caption; the first
// also has a plain window of its own class.  Each case lists the visible
// windows a filter selects, counted per process.
TEST_F(Driver, ListSelectsWindowsByEveryMatchOption) {
  WineProcess a = start_fixture("a", {"--window", "KvFixtureWnd", "Plain " + test_name(), "Second stage", caption_});
  WineProcess b = start_fixture("b", {"Other text", caption_});
  const WindowRecord dlg_a = wait_dialog("a");
  const WindowRecord dlg_b = wait_dialog("b");
  ASSERT_NE(dlg_a.pid, dlg_b.pid);
  ASSERT_EQ(kvdrive({"wait", "--class", "KvFixtureWnd", "--exe-contains", scope("a"), "--timeout", kAppearMs})
                .run.exit_code,
            0);

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    size_t from_a, from_b;
  };
  const std::string pid_a = std::to_string(dlg_a.pid), pid_b = std::to_string(dlg_b.pid);
  const std::vector<Case> cases = {
      {{"--pid", pid_a}, 0, 2, 0},
      {{"--pid", pid_b}, 0, 0, 1},
      {{"--title", caption_, "--exe-contains", scope()}, 0, 1, 1},
      {{"--title-contains", test_name(), "--exe-contains", scope()}, 0, 2, 1},
      {{"--class", "#32770", "--exe-contains", scope("a")}, 0, 1, 0},
      {{"--class", "kvfixturewnd", "--exe-contains", scope()}, 0, 1, 0},  // class names ignore case
      {{"--text-contains", "Other", "--exe-contains", scope()}, 0, 0, 1},
      {{"--text-contains", "Absent", "--exe-contains", scope()}, 1, 0, 0},
      {{"--title", caption_, "--class", "KvFixtureWnd", "--exe-contains", scope()}, 1, 0, 0},
      {{"--title", caption_.substr(1), "--exe-contains", scope()}, 1, 0, 0},  // --title is exact
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"list", "--visible"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DriveResult r = kvdrive(args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.run.exit_code, c.exit_code) << label << "\n" << r.run.err;
    EXPECT_TRUE(r.malformed.empty()) << label << "\n" << r.run.out;
    size_t from_a = 0, from_b = 0, other = 0;
    for (const WindowRecord& w : r.windows) {
      EXPECT_TRUE(w.visible) << label;
      (w.pid == dlg_a.pid ? from_a : w.pid == dlg_b.pid ? from_b : other)++;
    }
    EXPECT_EQ(from_a, c.from_a) << label << "\n" << r.run.out;
    EXPECT_EQ(from_b, c.from_b) << label << "\n" << r.run.out;
    EXPECT_EQ(other, 0u) << label << "\n" << r.run.out;
  }

  // Without --visible, list also shows hidden windows, each with its flag.
  DriveResult all = kvdrive({"list", "--pid", pid_a});
  EXPECT_GE(all.windows.size(), 2u);
  for (const WindowRecord& w : all.windows) {
    EXPECT_EQ(w.pid, dlg_a.pid);
    EXPECT_EQ(fs::path(from_wine_path(w.exe)), fs::path(work_ + "/a/msgbox_fixture.exe"));
  }

  for (const WindowRecord& dlg : {dlg_a, dlg_b})
    EXPECT_EQ(kvdrive({"click", hwnd_arg(dlg.hwnd), std::to_string(kIdCancel)}).run.exit_code, 0);
  EXPECT_EQ(a.wait(std::chrono::seconds(30)), kIdCancel);
  EXPECT_EQ(b.wait(std::chrono::seconds(30)), kIdCancel);
}

TEST_F(Driver, WaitTimesOutQuicklyWhenNothingMatches) {
  auto start = Clock::now();
  DriveResult r = kvdrive({"wait", "--title", "No window is called this " + test_name(), "--timeout", "300"});
  auto took = Clock::now() - start;
  EXPECT_EQ(r.run.exit_code, 1) << r.run.err;
  EXPECT_TRUE(r.windows.empty());
  EXPECT_NE(r.run.err.find("no matching window"), std::string::npos) << r.run.err;
  EXPECT_LT(took, std::chrono::seconds(8));

  // dismiss gives up the same way and presses nothing.
  r = kvdrive({"dismiss", "--title", "No window is called this " + test_name(), "--button", "1", "--timeout", "300"});
  EXPECT_EQ(r.run.exit_code, 1) << r.run.err;
  EXPECT_TRUE(r.clicked.empty());
}

// A window that appears only after a while is still found: wait polls.
TEST_F(Driver, WaitFindsAWindowThatAppearsLater) {
  WineProcess fixture = start_fixture("app", {"--delay", "1500", "Late message", caption_});
  WindowRecord dlg = wait_dialog();
  ASSERT_NE(dlg.hwnd, 0u);
  EXPECT_EQ(kvdrive({"click", hwnd_arg(dlg.hwnd), std::to_string(kIdOk)}).run.exit_code, 0);
  EXPECT_EQ(fixture.wait(std::chrono::seconds(30)), kIdOk);
}

// ---- texts, settext, click, close on single windows ----------------------

TEST_F(Driver, TextsSettextClickAndCloseActOnTheRightControls) {
  const std::string plain_title = "Plain " + test_name();
  WineProcess fixture =
      start_fixture("app", {"--window", "KvFixtureWnd", plain_title, "Message for texts", caption_});
  DriveResult found =
      kvdrive({"wait", "--class", "KvFixtureWnd", "--exe-contains", scope(), "--timeout", kAppearMs});
  ASSERT_EQ(found.run.exit_code, 0) << found.run.err;
  ASSERT_EQ(found.windows.size(), 1u);
  const std::string wnd = hwnd_arg(found.windows[0].hwnd);
  EXPECT_EQ(found.windows[0].caption, plain_title);

  DriveResult texts = kvdrive({"texts", wnd});
  ASSERT_EQ(texts.run.exit_code, 0) << texts.run.err;
  ASSERT_NE(texts.control(kIdEdit), nullptr) << texts.run.out;
  ASSERT_NE(texts.control(kIdApply), nullptr) << texts.run.out;
  EXPECT_EQ(texts.control(kIdEdit)->text, "");
  EXPECT_EQ(texts.control(kIdApply)->text, "Apply");
  EXPECT_TRUE(texts.control(kIdApply)->enabled);

  // A typed path keeps its backslashes: settext takes its text literally.
  const std::string typed = "C:\\Program Files\\Kv Test";
  EXPECT_EQ(kvdrive({"settext", wnd, std::to_string(kIdEdit), typed}).run.exit_code, 0);
  texts = kvdrive({"texts", wnd});
  ASSERT_NE(texts.control(kIdEdit), nullptr);
  EXPECT_EQ(texts.control(kIdEdit)->text, typed);

  // Apply copies the edit text into the caption: the click reached the window.
  DriveResult click = kvdrive({"click", wnd, std::to_string(kIdApply)});
  EXPECT_EQ(click.run.exit_code, 0) << click.run.err;
  EXPECT_EQ(kvdrive({"wait", "--title", typed, "--exe-contains", scope(), "--timeout", kAppearMs}).run.exit_code, 0);

  // close ends the plain window; gone sees it go.
  EXPECT_EQ(kvdrive({"close", wnd}).run.exit_code, 0);
  EXPECT_EQ(kvdrive({"gone", wnd, "--timeout", kAppearMs}).run.exit_code, 0);
  EXPECT_EQ(kvdrive({"list", "--visible", "--class", "KvFixtureWnd", "--exe-contains", scope()}).run.exit_code, 1);

  // The message box's text is the static control 65535.
  WindowRecord dlg = wait_dialog();
  texts = kvdrive({"texts", hwnd_arg(dlg.hwnd)});
  ASSERT_EQ(texts.run.exit_code, 0);
  ASSERT_NE(texts.control(kIdMessageText), nullptr) << texts.run.out;
  EXPECT_EQ(texts.control(kIdMessageText)->cls, "Static");
  EXPECT_EQ(texts.control(kIdMessageText)->text, "Message for texts");
  ASSERT_NE(texts.control(kIdOk), nullptr);
  EXPECT_EQ(texts.control(kIdOk)->text, "OK");
  ASSERT_NE(texts.control(kIdCancel), nullptr);
  EXPECT_EQ(texts.control(kIdCancel)->text, "Cancel");

  // gone on a window that stays times out.
  EXPECT_EQ(kvdrive({"gone", hwnd_arg(dlg.hwnd), "--timeout", "200"}).run.exit_code, 1);
  EXPECT_EQ(kvdrive({"click", hwnd_arg(dlg.hwnd), std::to_string(kIdOk)}).run.exit_code, 0);
  EXPECT_EQ(fixture.wait(std::chrono::seconds(30)), kIdOk);
}

TEST_F(Driver, RefusesBadUsageWithExitCode2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"wait"},                                // no match option
      {"wait", "--title"},                     // missing value
      {"wait", "--title", "x", "--timeout", "soon"},
      {"wait", "--title", "x", "--bogus"},
      {"dismiss", "--title", "x"},             // no button
      {"click", "not-hex", "1"},
      {"click", "0x7ffffff0", "1"},            // no such window
      {"texts"},
      {"settext", "0x7ffffff0", "1"},          // text missing
  };
  for (const auto& args : cases) {
    DriveResult r = kvdrive(args);
    EXPECT_EQ(r.run.exit_code, 2) << ::testing::PrintToString(args) << "\n" << r.run.err;
    EXPECT_NE(r.run.err.find("kvdrive: "), std::string::npos) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.run.out.empty()) << ::testing::PrintToString(args);
  }
  DriveResult help = kvdrive({"--help"});
  EXPECT_EQ(help.run.exit_code, 0);
  for (const char* word : {"list", "wait", "texts", "click", "settext", "close", "dismiss", "--text-contains"})
    EXPECT_NE(help.run.out.find(word), std::string::npos) << word;
}

// ---- the harness itself ----------------------------------------------------

TEST_F(Driver, HarnessPassesExitCodesAndKillsOnTimeout) {
  EXPECT_EQ(run_wine({"cmd", "/c", "exit", "7"}).exit_code, 7);
  RunResult echo = run_wine({"cmd", "/c", "echo", "out-marker"});
  EXPECT_EQ(echo.exit_code, 0);
  EXPECT_NE(echo.out.find("out-marker"), std::string::npos) << echo.out;

  // A fixture nobody answers is killed after the timeout, window and all.
  WineProcess fixture = start_fixture("app", {"Never answered", caption_});
  wait_dialog();
  EXPECT_EQ(fixture.wait(std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_TRUE(fixture.result().timed_out);
  EXPECT_FALSE(fixture.running());
  DriveResult after = kvdrive({"wait", "--exe-contains", scope(), "--timeout", "2000"});
  EXPECT_EQ(after.run.exit_code, 1) << after.run.out;

  RunResult slow = run_host({"sleep", "5"}, within(std::chrono::milliseconds(200)));
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.exit_code, -1);
}

// ---- host-side pieces (no Wine needed) -------------------------------------

TEST(DriverPaths, ConvertBetweenUnixAndWineDrives) {
  struct Case {
    std::string wine, unix_path;
  };
  const std::string c = wine_prefix() + "/drive_c/";
  for (const Case& k : std::vector<Case>{
           {"Z:\\work\\a b\\c.txt", "/work/a b/c.txt"},
           {"Z:\\", "/"},
           {"C:\\Program Files\\Kv\\app.exe", c + "Program Files/Kv/app.exe"},
       }) {
    EXPECT_EQ(from_wine_path(k.wine), k.unix_path) << k.wine;
    if (k.wine[0] == 'Z') {
      EXPECT_EQ(to_wine_path(k.unix_path), k.wine) << k.unix_path;
    }
  }
  EXPECT_EQ(from_wine_path("z:/work//x"), "/work/x");
  EXPECT_EQ(from_wine_path("c:\\windows"), c + "windows");
  EXPECT_EQ(from_wine_path("D:\\data"), "");
  EXPECT_EQ(from_wine_path("relative\\x"), "");
  EXPECT_EQ(to_wine_path("relative/x"), "");
  EXPECT_EQ(c_drive("Windows\\win.ini"), c + "Windows/win.ini");
  EXPECT_EQ(c_drive("C:\\Windows\\win.ini"), c + "Windows/win.ini");
  EXPECT_EQ(c_drive("D:\\x"), "");
}

TEST(DriverOutput, ParsesRecordsAndUnescapesFields) {
  DriveResult r = parse_kvdrive_output(
      "window\t0x1a2b\t42\t1\t#32770\tZ:\\\\x\\\\a.exe\tCap\\ttion\n"
      "control\t0x10\t65535\tStatic\t1\t0\tline\\none \\\\ \\x01end\r\n"
      "clicked\t0x1a2b\t2\n"
      "control\t0x11\t303\tButton\t1\t1\tC&ustom\t1\n"
      "control\t0x12\t4\tEdit\t1\t1\tx\t-\n"
      "window\t0xZZ\t1\t1\tc\te\tt\n"
      "control\t0x10\t1\tButton\t1\n"
      "noise\n");
  ASSERT_EQ(r.windows.size(), 1u);
  EXPECT_EQ(r.windows[0].hwnd, 0x1a2bu);
  EXPECT_EQ(r.windows[0].pid, 42u);
  EXPECT_TRUE(r.windows[0].visible);
  EXPECT_EQ(r.windows[0].exe, "Z:\\x\\a.exe");
  EXPECT_EQ(r.windows[0].caption, "Cap\ttion");
  ASSERT_EQ(r.controls.size(), 3u);
  EXPECT_EQ(r.controls[0].id, 65535);
  EXPECT_EQ(r.controls[0].check, -1) << "no check field";
  EXPECT_EQ(r.controls[1].check, 1) << "a checked button";
  EXPECT_EQ(r.controls[2].check, -1) << "not a button";
  EXPECT_TRUE(r.controls[0].enabled);
  EXPECT_FALSE(r.controls[0].visible);
  EXPECT_EQ(r.controls[0].text, "line\none \\ \x01" "end");
  ASSERT_EQ(r.clicked.size(), 1u);
  EXPECT_EQ(r.clicked[0], std::make_pair(std::uint64_t{0x1a2b}, 2));
  EXPECT_EQ(r.malformed.size(), 3u);
  EXPECT_EQ(hwnd_arg(0x1a2b), "0x1a2b");
}

}  // namespace
}  // namespace kv::e2e

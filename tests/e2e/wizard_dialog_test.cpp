// Built-in dialogs in a real run: script_runner runs a script whose wizard
// pages kvdrive answers (texts read back, fields set, buttons pressed) while
// the run records a response file; the same script then plays the file back
// silently, showing nothing, and ends with the same variables.  Bad answers
// in a response file end the playback with their result code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "script_run.h"
#include "setup_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The value of `key` in `[section]` of an INI text ("<none>" when absent).
std::string IniValue(const std::string& text, const std::string& section, const std::string& key)
{
    std::string current;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') current = line.substr(1, line.find(']') - 1);
        else if (current == section && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<none>";
}

// The wizard script: every page kind once, each result kept in its own
// number variable (declaration order below).  The first seven numbers are
// the engine's registers (result, command, restart, run mode, log handle,
// selector): an option kept in one of them would start with the engine's
// value (the run mode is 1 while recording), so the script's own numbers
// come after them.
const char kWizardScript[] =
    ".string sText 300\n.string sPath 300\n.string sDest 300\n.string sFolder 300\n"
    ".number nResult\n.number nCommand\n.number nSpare\n.number nRestart\n.number nRunMode\n"
    ".number nLogHandle\n.number nSelector\n.number nText\n.number nPath\n.number nOpts\n.number nA\n.number nB\n.number nC\n"
    ".number nWelcome\n.number nDest\n.number nFolder\n.number nReboot\n"
    ".segment main\n"
    "  AppInfoSet \"Corvane\", \"Widget Pro\", \"1.0\", \"Widget\"\n"
    "  AskText \"Your name (text question)\", \"Anon\", &$sText\n"
    "  NumberAssign &%nText, %nResult\n"
    "  AskPath \"Where to (path question)\", \"C:\\\\Tmp\", &$sPath\n"
    "  NumberAssign &%nPath, %nResult\n"
    "  NumberAssign &%nB, 1\n"
    "  NumberAssign &%nC, 1\n"
    "  AskOptions 0, \"Pick the options\", \"Alpha\", &%nA, \"Beta\", &%nB, \"Gamma\", &%nC\n"
    "  NumberAssign &%nOpts, %nResult\n"
    "  Welcome \"\", 0\n"
    "  NumberAssign &%nWelcome, %nResult\n"
    "  StringAssign &$sDest, \"C:\\\\Program Files\\\\Widget\"\n"
    "  AskDestPath \"\", \"\", &$sDest, 0\n"
    "  NumberAssign &%nDest, %nResult\n"
    "  StringAssign &$sFolder, \"Widget\"\n"
    "  SelectFolder \"\", \"\", &$sFolder\n"
    "  NumberAssign &%nFolder, %nResult\n"
    "  RebootDialog \"\", \"\", 0\n"
    "  NumberAssign &%nReboot, %nResult\n"
    "  ScriptExit\n";

enum { kRunMode = 4, kText = 7, kPath, kOpts, kA, kB, kC, kWelcome, kDest, kFolder, kReboot };

class WizardDialog : public ScriptRun {
protected:
    std::string Response() { return work_ + "/setup.kvs"; }

    WineProcess Start(const std::string& source, const std::vector<std::string>& flags)
    {
        std::vector<uint8_t> script = Assemble(source);
        write_file(work_ + "/SETUP.INS", std::string(script.begin(), script.end()));
        std::vector<std::string> argv{work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")};
        argv.insert(argv.end(), flags.begin(), flags.end());
        return WineProcess::start(argv, within(120s));
    }

    RunOutcome Finish(WineProcess& p)
    {
        RunOutcome out;
        out.exitCode = p.wait(60s);
        out.output = p.result().out;
        std::istringstream lines(out.output);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "LOADED") out.loaded = true;
            if (line.rfind("N ", 0) == 0) {
                std::istringstream f(line.substr(2));
                int i;
                long v;
                f >> i >> v;
                out.numbers[i] = v;
            } else if (line.rfind("S ", 0) == 0) {
                size_t sp = line.find(' ', 2);
                out.strings[std::stoi(line.substr(2, sp - 2))] = unescape_field(line.substr(sp + 1));
            }
        }
        return out;
    }

    // Waits for the page some control of which shows `text`.
    DriveResult Page(const std::string& text)
    {
        return kvdrive({"wait", "--text-contains", text, "--visible", "--exe-contains", to_wine_path(work_) + "\\",
                        "--timeout", "30000"});
    }
};

// One page of the interactive run: how to find it, what it shows, what the
// user does.
struct Step {
    const char* find;
    std::function<void(const DriveResult&, const std::string& hwnd)> act;
};

const ControlRecord* Control(const DriveResult& d, int id)
{
    const ControlRecord* c = d.control(id);
    EXPECT_NE(c, nullptr) << "control " << id << "\n" << d.run.out;
    return c;
}

// Every page kind answered through kvdrive while recording; the response
// file holds each page's section key by key; the silent playback of that
// file shows nothing and ends with the same variables and result code 0.
TEST_F(WizardDialog, PagesRecordedThenPlayedBackSilently)
{
    fs::remove(Response());
    WineProcess p = Start(kWizardScript, {"-r", "-resp", to_wine_path(Response())});
    ASSERT_TRUE(p.started());
    auto click = [](const std::string& hwnd, int id) { EXPECT_TRUE(kvdrive({"click", hwnd, std::to_string(id)}).ok()); };
    auto set = [](const std::string& hwnd, int id, const std::string& text) {
        EXPECT_TRUE(kvdrive({"settext", hwnd, std::to_string(id), text}).ok());
    };
    const Step steps[] = {
        {"text question", [&](const DriveResult& d, const std::string& h) {
             if (const ControlRecord* edit = Control(d, 4)) {
                 EXPECT_EQ(edit->text, "Anon");
             }
             set(h, 4, "Ada Lovelace");
             click(h, 1);
         }},
        {"path question", [&](const DriveResult& d, const std::string& h) {
             if (const ControlRecord* edit = Control(d, 4)) {
                 EXPECT_EQ(edit->text, "C:\\Tmp");
             }
             set(h, 4, "  C:\\Apps  ");
             click(h, 1);
         }},
        {"Pick the options", [&](const DriveResult& d, const std::string& h) {
             // Three options on a template with two buttons: a third is made.
             // Each is a check box showing its variable: the first starts
             // unchecked and stays so, untouched.
             const ControlRecord* third = Control(d, 603);
             if (third) {
                 EXPECT_EQ(third->text, "Gamma");
                 EXPECT_TRUE(third->visible);
             }
             click(h, 602);
             click(h, 1);
         }},
        {"Welcome to the Widget Pro Setup", [&](const DriveResult& d, const std::string& h) {
             if (const ControlRecord* back = Control(d, 12)) {
                 EXPECT_TRUE(back->enabled);
             }
             click(h, 12);
         }},
        {"following folder", [&](const DriveResult& d, const std::string& h) {
             if (const ControlRecord* path = Control(d, 201)) {
                 EXPECT_EQ(path->text, "C:\\Program Files\\Widget");
             }
             click(h, 1);
         }},
        {"Program Folder listed", [&](const DriveResult& d, const std::string& h) {
             if (const ControlRecord* edit = Control(d, 401)) {
                 EXPECT_EQ(edit->text, "Widget");
             }
             set(h, 401, "Widget Tools");
             click(h, 1);
         }},
        {"restart my computer later", [&](const DriveResult& d, const std::string& h) {
             if (const ControlRecord* hidden = Control(d, 601)) {
                 EXPECT_FALSE(hidden->visible);
             }
             click(h, 1);
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.find);
        DriveResult page = Page(s.find);
        ASSERT_TRUE(page.ok()) << page.run.err;
        ASSERT_FALSE(page.windows.empty());
        s.act(page, hwnd_arg(page.windows[0].hwnd));
    }
    RunOutcome live = Finish(p);
    ASSERT_TRUE(live.loaded);
    struct Expect {
        int var;
        long value;
    } numbers[] = {{kText, 1}, {kPath, 1}, {kOpts, 1}, {kA, 0}, {kB, 0}, {kC, 1},
                   {kWelcome, 12}, {kDest, 1}, {kFolder, 1}, {kReboot, 0}};
    for (const Expect& e : numbers) EXPECT_EQ(live.numbers[e.var], e.value) << "number variable " << e.var;
    EXPECT_EQ(live.numbers[kRunMode], 1) << "the run mode register while recording";
    EXPECT_EQ(live.strings[0], "Ada Lovelace");
    EXPECT_EQ(live.strings[1], "C:\\Apps\\") << "trimmed, with the backslash added";
    EXPECT_EQ(live.strings[2], "C:\\Program Files\\Widget");
    EXPECT_EQ(live.strings[3], "Widget Tools");

    const std::string kvs = read_file(Response());
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"DlgOrder", "Dlg0", "AskText-0"}, {"DlgOrder", "Dlg6", "RebootDialog-0"}, {"DlgOrder", "Count", "7"},
        {"AskText-0", "szText", "Ada Lovelace"}, {"AskText-0", "Result", "1"},
        {"AskPath-0", "szPath", "C:\\Apps\\"}, {"AskPath-0", "Result", "1"},
        {"AskOptions-0", "Result", "1"}, {"AskOptions-0", "Sel-0", "0"}, {"AskOptions-0", "Sel-1", "0"},
        {"AskOptions-0", "Sel-2", "1"}, {"Welcome-0", "Result", "12"},
        {"AskDestPath-0", "szPath", "C:\\Program Files\\Widget"}, {"AskDestPath-0", "Result", "1"},
        {"SelectFolder-0", "szResultFolder", "Widget Tools"}, {"SelectFolder-0", "Result", "1"},
        {"RebootDialog-0", "Result", "0"}, {"RebootDialog-0", "Choice", "0"},
    };
    for (const Key& k : keys) EXPECT_EQ(IniValue(kvs, k.section, k.key), k.value) << k.section << " " << k.key;

    // Playback: nothing shown, the same answers.
    fs::remove(work_ + "/setup.log");
    WineProcess silent = Start(kWizardScript, {"-s", "-resp", to_wine_path(Response())});
    ASSERT_TRUE(silent.started());
    RunOutcome played = Finish(silent);
    ASSERT_TRUE(played.loaded);
    for (const Expect& e : numbers) EXPECT_EQ(played.numbers[e.var], e.value) << "played number " << e.var;
    EXPECT_EQ(played.numbers[kRunMode], 2) << "the run mode register in silent playback";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(played.strings[i], live.strings[i]) << "played string " << i;
    EXPECT_EQ(IniValue(read_file(work_ + "/setup.log"), "ResponseResult", "ResultCode"), "0");
}

// A response file with a missing, misspelt or out-of-range answer ends the
// playback with its code in the result file, and the variable the page
// would have set keeps its value.
TEST_F(WizardDialog, PlaybackRefusesBadAnswers)
{
    const std::string header = "[Corvane Silent]\r\nVersion=v5.00.000\r\nFile=Response File\r\n";
    const std::string order = "[DlgOrder]\r\nDlg0=AskDestPath-0\r\nCount=1\r\n";
    const char script[] =
        ".string sDest 300\n.number nResult\n.number nDest\n.number nAfter\n"
        ".segment main\n"
        "  StringAssign &$sDest, \"C:\\\\Keep\"\n"
        "  AskDestPath \"\", \"\", &$sDest, 0\n"
        "  NumberAssign &%nDest, %nResult\n"
        "  NumberAssign &%nAfter, 1\n"
        "  ScriptExit\n";
    const char reboot[] =
        ".string sDest 300\n.number nResult\n.number nDest\n.number nAfter\n"
        ".segment main\n"
        "  RebootDialog \"\", \"\", 0\n"
        "  NumberAssign &%nDest, %nResult\n"
        "  NumberAssign &%nAfter, 1\n"
        "  ScriptExit\n";
    struct Case {
        const char* name;
        const char* source;
        std::string response;
        const char* code;
    } cases[] = {
        {"accepted", script, header + order + "[AskDestPath-0]\r\nszPath=D:\\Apps\r\nResult=1\r\n", "0"},
        {"section missing", script, header + "[DlgOrder]\r\nDlg0=Welcome-0\r\nCount=1\r\n[Welcome-0]\r\nResult=1\r\n",
         "-12"},
        {"key missing", script, header + order + "[AskDestPath-0]\r\nResult=1\r\n", "-3"},
        {"key misspelt", script, header + order + "[AskDestPath-0]\r\nszPth=D:\\Apps\r\nResult=1\r\n", "-3"},
        {"result out of range", script, header + order + "[AskDestPath-0]\r\nszPath=D:\\Apps\r\nResult=7\r\n", "-1"},
        {"path not absolute", script, header + order + "[AskDestPath-0]\r\nszPath=Apps\r\nResult=1\r\n", "-1"},
        {"restart choice unknown", reboot,
         header + "[DlgOrder]\r\nDlg0=RebootDialog-0\r\nCount=1\r\n[RebootDialog-0]\r\nResult=0\r\nChoice=605\r\n",
         "-53"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(work_ + "/setup.log");
        write_file(Response(), c.response);
        RunOutcome out = Run(Assemble(c.source), {"-s", "-resp", to_wine_path(Response())});
        ASSERT_TRUE(out.loaded);
        EXPECT_EQ(IniValue(read_file(work_ + "/setup.log"), "ResponseResult", "ResultCode"), c.code);
        bool ok = std::string(c.code) == "0";
        EXPECT_EQ(out.numbers[2], ok ? 1 : 0) << "the run goes on only with a usable answer";
        if (c.source == script) {
            EXPECT_EQ(out.strings[0], ok ? "D:\\Apps" : "C:\\Keep");
        }
    }
}

// The button switches: Back disabled, the Finish label on the Next button;
// Cancel without a button 2 asks whether to leave Setup, and choosing to
// stay keeps the page open.
TEST_F(WizardDialog, SwitchesShapeThePageAndCancelAsksToLeave)
{
    const char script[] =
        ".number nResult\n.number nWelcome\n"
        ".segment main\n"
        "  AppInfoSet \"Corvane\", \"Widget Pro\", \"1.0\", \"Widget\"\n"
        "  FeatureDisable 50\n"
        "  FeatureEnable 52\n"
        "  Welcome \"My Welcome\", 0\n"
        "  NumberAssign &%nWelcome, %nResult\n"
        "  ScriptExit\n";
    WineProcess p = Start(script, {});
    ASSERT_TRUE(p.started());
    DriveResult page = Page("Widget Pro Setup program");
    ASSERT_TRUE(page.ok()) << page.run.err;
    ASSERT_FALSE(page.windows.empty());
    EXPECT_EQ(page.windows[0].caption, "My Welcome");
    const std::string hwnd = hwnd_arg(page.windows[0].hwnd);
    if (const ControlRecord* back = Control(page, 12)) {
        EXPECT_FALSE(back->enabled);
    }
    if (const ControlRecord* next = Control(page, 1)) {
        EXPECT_EQ(next->text, "&Finish");
    }
    EXPECT_TRUE(kvdrive({"click", hwnd, "9"}).ok());
    DriveResult confirm = kvdrive({"dismiss", "--title", "Exit Setup", "--exe-contains", to_wine_path(work_) + "\\",
                                   "--button", "1", "--timeout", "30000"});
    EXPECT_TRUE(confirm.ok()) << "Cancel asks whether to leave: " << confirm.run.err;
    DriveResult still = Page("Widget Pro Setup program");
    ASSERT_TRUE(still.ok()) << "the page stays open after Continue";
    EXPECT_TRUE(kvdrive({"click", hwnd, "1"}).ok());
    RunOutcome out = Finish(p);
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[1], 1);
}

// Browse on the path pages: the folder dialog opens, the folder typed in it
// comes back to the page (the destination's path line, the path question's
// edit) and Next answers it.
TEST_F(WizardDialog, BrowseChoosesTheFolderThePageAnswers)
{
    const std::string target = work_ + "/target";
    fs::create_directories(target);
    const std::string chosen = to_wine_path(target);
    struct Case {
        const char* name;
        const char* statement;  // asks into $sPath
        const char* find;       // a text of the page
        int shows;              // the control showing the chosen folder
        std::string expected;   // $sPath afterwards
    } cases[] = {
        {"AskDestPath", "  AskDestPath \"\", \"\", &$sPath, 0\n", "following folder", 201, chosen},
        {"AskPath", "  AskPath \"Where to (path question)\", \"C:\\\\Tmp\", &$sPath\n", "path question", 4,
         chosen + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = std::string(".string sPath 300\n.number nResult\n.segment main\n"
                                         "  AppInfoSet \"Corvane\", \"Widget Pro\", \"1.0\", \"Widget\"\n"
                                         "  StringAssign &$sPath, \"C:\\\\Program Files\\\\Widget\"\n") +
                             c.statement + "  ScriptExit\n";
        WineProcess p = Start(script, {});
        ASSERT_TRUE(p.started());
        DriveResult page = Page(c.find);
        ASSERT_TRUE(page.ok()) << page.run.err;
        ASSERT_FALSE(page.windows.empty());
        const std::string hwnd = hwnd_arg(page.windows[0].hwnd);
        EXPECT_TRUE(kvdrive({"click", hwnd, "31"}).ok());
        DriveResult browser = Page("Dri&ves:");
        ASSERT_TRUE(browser.ok()) << "the folder dialog opens: " << browser.run.err;
        const std::string b = hwnd_arg(browser.windows[0].hwnd);
        EXPECT_TRUE(kvdrive({"settext", b, "1161", chosen}).ok());
        EXPECT_TRUE(kvdrive({"click", b, "1"}).ok());
        DriveResult after = Page(c.find);
        ASSERT_TRUE(after.ok());
        // The path line may shorten a long path in its middle; its ends stay.
        if (const ControlRecord* shown = Control(after, c.shows)) {
            EXPECT_EQ(shown->text.substr(0, 3), "Z:\\") << shown->text;
            EXPECT_NE(shown->text.find("target", shown->text.size() - 7), std::string::npos) << shown->text;
        }
        EXPECT_TRUE(kvdrive({"click", hwnd, "1"}).ok());
        RunOutcome out = Finish(p);
        ASSERT_TRUE(out.loaded);
        EXPECT_EQ(out.numbers[0], 1);
        EXPECT_EQ(out.strings[0], c.expected);
    }
}

// The system boxes and the refusals: MessageBox answers the button pressed,
// AskYesNo 1 or 0; a page whose template is found nowhere answers -1 after
// saying so, and SetupType without a component media answers -1 at once.
TEST_F(WizardDialog, BoxesAnswerTheirButtonsAndMissingPagesFail)
{
    const char script[] =
        ".number nResult\n.number nBox\n.number nYesNo\n.number nNoMedia\n"
        ".segment main\n"
        "  MessageBox \"Continue the test?\", 36\n"
        "  NumberAssign &%nBox, %nResult\n"
        "  AskYesNo \"Really?\", 0\n"
        "  NumberAssign &%nYesNo, %nResult\n"
        "  SetupType \"\", \"\", \"C:\\\\\", 301, 0\n"
        "  NumberAssign &%nNoMedia, %nResult\n"
        "  ScriptExit\n";
    RunOutcome out = Run(Assemble(script), {}, {{"", 6}, {"", 7}});
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[1], 6) << "the id of Yes";
    EXPECT_EQ(out.numbers[2], 0) << "No";
    EXPECT_EQ(out.numbers[3], -1);

    fs::remove(work_ + "/_KVRES.DLL");
    const char missing[] =
        ".number nResult\n.number nWelcome\n"
        ".segment main\n"
        "  Welcome \"\", 0\n"
        "  NumberAssign &%nWelcome, %nResult\n"
        "  ScriptExit\n";
    RunOutcome gone = Run(Assemble(missing), {}, {{"", 1}});
    ASSERT_TRUE(gone.loaded);
    EXPECT_EQ(gone.numbers[1], -1);
    ASSERT_EQ(gone.boxes.size(), 1u);
    EXPECT_NE(gone.boxes[0].all_text().find("10205"), std::string::npos) << gone.boxes[0].run.out;
}


// The -1 rule: a built-in dialog asked for while another one is open, or
// while the engine is in a modal state, does not run.  The exit handler
// runs in the engine's modal state: once from the exit request of the
// script itself (nothing open), once from Cancel on an open Welcome page
// pressed by kvdrive (the page is open as well).  Either way its question
// answers -1 at once, shows nothing, and the page still answers its own
// button afterwards.
TEST_F(WizardDialog, DialogAskedForWhileAnotherIsOpenAnswersMinusOne)
{
    struct Case {
        const char* name;
        const char* trigger;   // statements of the main segment before the page
        bool pressCancel;      // kvdrive presses Cancel (9) on the open page
    } cases[] = {
        {"modal state", "  ActionRequest 2\n", false},
        {"page open", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) SetUp();   // a fresh folder for the next run
        std::string script = std::string(
                                 ".string sText 300\n"
                                 ".number nResult\n.number nCommand\n.number nSpare\n.number nRestart\n"
                                 ".number nRunMode\n.number nLogHandle\n.number nSelector\n"
                                 ".number nInner\n.number nOuter\n.number nHandled\n"
                                 ".segment main\n"
                                 "  AppInfoSet \"Corvane\", \"Widget Pro\", \"1.0\", \"Widget\"\n"
                                 "  NumberAssign &%nInner, 99\n"
                                 "  HandlerSet 2, 1\n") +   // the exit handler: segment 1, onexit
                             c.trigger +
                             "  Welcome \"Busy Welcome\", 0\n"
                             "  NumberAssign &%nOuter, %nResult\n"
                             "  ScriptExit\n"
                             ".segment onexit\n"
                             "  StringAssign &$sText, \"kept\"\n"
                             "  AskText \"Asked from the handler\", \"typed\", &$sText\n"
                             "  NumberAssign &%nInner, %nResult\n"
                             "  NumberAdd &%nHandled, 1\n"
                             "  SubroutineReturn\n";
        WineProcess p = Start(script, {});
        ASSERT_TRUE(p.started());
        DriveResult page = Page("Widget Pro Setup program");
        ASSERT_TRUE(page.ok()) << page.run.err;
        ASSERT_FALSE(page.windows.empty());
        const std::string hwnd = hwnd_arg(page.windows[0].hwnd);
        if (c.pressCancel) {
            EXPECT_TRUE(kvdrive({"click", hwnd, "9"}).ok());
            // The handler ran (its question did not open): the page is still
            // there and no other window of the run asks anything.
            std::this_thread::sleep_for(1s);
            DriveResult still = Page("Widget Pro Setup program");
            EXPECT_TRUE(still.ok());
        }
        DriveResult question = kvdrive({"list", "--text-contains", "Asked from the handler", "--exe-contains",
                                        to_wine_path(work_) + "\\"});
        EXPECT_FALSE(question.ok()) << "the handler's question was shown:\n" << question.run.out;
        EXPECT_TRUE(kvdrive({"click", hwnd, "1"}).ok());
        RunOutcome out = Finish(p);
        ASSERT_TRUE(out.loaded);
        EXPECT_EQ(out.numbers[9], 1) << "the exit handler ran once";
        EXPECT_EQ(out.numbers[7], -1) << "the question asked in the modal state";
        EXPECT_EQ(out.strings[0], "kept") << "a dialog that did not run leaves its variable";
        // A handler that ran inside the open page returned before Next: the
        // page's own answer is what its statement leaves, not the handler's
        // return value.
        EXPECT_EQ(out.numbers[8], 1) << "the page answers Next afterwards";
    }
}

// The one-of-many pages (setup type, restart choice, exclusive options):
// after each click exactly the clicked button shows checked, whichever
// button the page started with, and Next answers the last one clicked.
class RadioPage : public SetupRun {};

TEST_F(RadioPage, ClickLeavesExactlyOneButtonChecked)
{
    struct Case {
        const char* name;
        std::string statement;
        const char* find;          // a text of the page
        std::vector<int> group;    // the page's one-of-many buttons
        std::vector<int> clicks;
        const char* seen;          // the checked ones at the start and after each click
        const char* result;
        const char* option;        // %nA afterwards ("" when not asked)
    } cases[] = {
        {"setup type from Typical", "  SetupType \"\", \"\", \"C:\\\\\", 301, 0\n", "For advanced users",
         {301, 302, 303}, {303}, "301 | 303", "303", ""},
        {"setup type from Compact", "  SetupType \"\", \"\", \"C:\\\\\", 302, 0\n", "For advanced users",
         {301, 302, 303}, {303, 301}, "302 | 303 | 301", "301", ""},
        {"setup type from Custom", "  SetupType \"\", \"\", \"C:\\\\\", 303, 0\n", "For advanced users",
         {301, 302, 303}, {302}, "303 | 302", "302", ""},
        {"restart choice", "  RebootDialog \"\", \"\", 0\n", "restart my computer later", {602, 603}, {602, 603},
         "603 | 602 | 603", "0", ""},
        {"exclusive options",
         "  NumberAssign &%nB, 1\n  AskOptions 1, \"Pick one option\", \"Alpha\", &%nA, \"Beta\", &%nB, \"Gamma\", "
         "&%nC\n",
         "Pick one option", {601, 602, 603}, {603, 601}, "602 | 603 | 601", "1", "1"},
    };
    data_.groups = {};
    data_.components = {Component("Core", WineDir("install"), {})};
    for (const char* name : {"Typical", "Compact", "Custom"}) {
        kvfmt::MediaSpecSetupType type;
        type.name = name;
        type.components = {"Core"};
        data_.setupTypes.push_back(type);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = Prologue() + ".number nA\n.number nB\n.number nC\n.segment main\n" +
                             "  AppInfoSet \"Corvane\", \"Widget Pro\", \"1.0\", \"Widget\"\n" +
                             "  StringAssign &$22, \"data\"\n" + c.statement + ReportNumber("page", "%nResult") +
                             ReportNumber("a", "%nA") + "  ScriptExit\n";
        ASSERT_TRUE(Build(script));
        fs::remove(work_ + "/results.ini");
        std::string seen = "no page";
        bool drove = false;
        std::thread user([&] {
            DriveResult page = kvdrive({"wait", "--text-contains", c.find, "--visible", "--exe-contains",
                                        to_wine_path(work_) + "\\", "--timeout", "60000"});
            if (!page.ok() || page.windows.empty()) return;
            const std::string h = hwnd_arg(page.windows[0].hwnd);
            auto checked = [&](const DriveResult& d) {
                std::string ids;
                for (int id : c.group)
                    if (const ControlRecord* b = d.control(id); b && b->check == 1)
                        ids += (ids.empty() ? "" : ",") + std::to_string(id);
                return ids;
            };
            seen = checked(page);
            for (int id : c.clicks) {
                kvdrive({"click", h, std::to_string(id)});
                // The click is posted: wait until the clicked button shows it.
                DriveResult after;
                for (int tries = 0; tries < 50; ++tries) {
                    after = kvdrive({"texts", h});
                    const ControlRecord* b = after.control(id);
                    if (b && b->check == 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                seen += " | " + checked(after);
            }
            drove = kvdrive({"click", h, "1"}).ok();
        });
        EngineOutcome out = Run();
        user.join();
        ASSERT_TRUE(drove) << "the page was not driven";
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(out.results["page"], c.result);
        if (*c.option) {
            EXPECT_EQ(out.results["a"], c.option);
        }
    }
}

}  // namespace
}  // namespace kv::e2e

// Files in use replaced at restart, the restart request, and launching
// programs, run through the real engine under Wine.
//
// The machine is never restarted: script_runner.exe replaces the restart
// service's system call by one that prints "RESTART <flags>" and writes the
// restart files to the script's folder; the engine.exe run here never asks
// for a restart.  Delayed moves are read back from the prefix's registry
// with `reg query`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "script_run.h"
#include "setup_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kSessionManager[] = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager";

bool WaitForFile(const std::string& path, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- A file held open by another process, replaced at restart -------------

class LockedInstall : public SetupRun {};

TEST_F(LockedInstall, FileInUseLandsAtRestartThroughADelayedMove)
{
    kvfmt::MediaSpecGroup g;
    g.name = "Runtime";
    g.files = {File("", "held.dll", "the new library")};
    g.mayBeInUse = 1;
    data_.groups.push_back(g);
    data_.components.push_back(Component("App", WineDir("app"), {"Runtime"}));
    fs::create_directories(Dir("app"));
    write_file(Dir("app/held.dll"), "the old library");
    fs::copy_file(bin("launch_fixture.exe"), Dir("holder.exe"));
    WineProcess holder = WineProcess::start({Dir("holder.exe"), "hold", WineDir("app") + "\\held.dll", "sleep", "120000"},
                                            within(150s));
    ASSERT_TRUE(WaitForFile(Dir("app/held.dll.held"), 30s)) << "the holder did not open the file";

    ASSERT_TRUE(Build(Prologue() + ".segment main\n  ComponentTransfer \"data\", &%nDisk, 0\n" +
                      ReportNumber("transfer", "%nResult") + ReportNumber("restart", "%nRestart") +
                      "  RebootListCommit\n" + ReportNumber("commit", "%nResult") + "  RebootListCommit\n" +
                      ReportNumber("again", "%nResult") + "  ScriptExit\n"));
    EngineOutcome out = Run();
    holder.kill();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(out.results["restart"], "1") << "the script is told that a restart is needed";
    EXPECT_EQ(out.results["commit"], "0");
    EXPECT_EQ(out.results["again"], "-1");
    // The target is untouched; the new file waits beside it.
    EXPECT_EQ(read_file(Dir("app/held.dll")), "the old library");
    ASSERT_TRUE(fs::exists(Dir("app/held.1")));
    EXPECT_EQ(read_file(Dir("app/held.1")), "the new library");

    // Wine's record of the delayed move: the new file, then "!" and the target.
    RunResult reg = run_wine({"reg", "query", kSessionManager, "/v", "PendingFileRenameOperations"}, within(60s));
    ASSERT_EQ(reg.exit_code, 0) << reg.err;
    std::string pair = Lower("\\??\\" + WineDir("app") + "\\held.1\\0!\\??\\" + WineDir("app") + "\\held.dll");
    EXPECT_NE(Lower(reg.out).find(pair), std::string::npos) << reg.out;
}

// ---- The restart request and launching, through script_runner.exe ---------

class Launch : public ScriptRun {
protected:
    std::string Fixture(const std::string& sub = "")
    {
        std::string dir = sub.empty() ? work_ : work_ + "/" + sub;
        fs::create_directories(dir);
        if (!fs::exists(dir + "/launch_fixture.exe")) fs::copy_file(bin("launch_fixture.exe"), dir + "/launch_fixture.exe");
        return to_wine_path(dir + "/launch_fixture.exe");
    }
    std::string Win(const std::string& name) const { return to_wine_path(work_ + "/" + name); }
};

const char kLaunchGlobals[] = R"(
.string sText 300
.number nResult
.number nEnds
.number nTimeout
.number nMissing
.number nStart
.number nQuoted
.number nLibNum
.number nLib
.number nNoLib
.number nNoFunction
.number nProgman
.number nNoScript
.number nEmptyScript
)";

// ProgramRunWait on a program that ends, one that times out and one that
// does not exist; ProgramStart of a missing program; a program path with a
// blank quoted on the command line; a library function called with the main
// window and two variables, and the libraries or functions that are missing.
TEST_F(Launch, ProgramsAndLibraryFunctions)
{
    std::string fixture = Fixture();
    std::string blank = Fixture("with blank");
    fs::copy_file(bin("launch_fixture_lib.dll"), work_ + "/launch_fixture_lib.dll");
    std::string src = std::string(kLaunchGlobals) + ".segment main\n" +
                      "  ProgramRunWait " + Literal(fixture) + ", \"sleep 100\", -1\n  NumberAssign &%nEnds, %nResult\n" +
                      "  ProgramRunWait " + Literal(fixture) + ", \"sleep 8000\", 300\n  NumberAssign &%nTimeout, %nResult\n" +
                      "  ProgramRunWait " + Literal(Win("missing.exe")) + ", \"\", -1\n  NumberAssign &%nMissing, %nResult\n" +
                      "  ProgramStart " + Literal(Win("missing.exe")) + ", \"\"\n  NumberAssign &%nStart, %nResult\n" +
                      "  ProgramRunWait " + Literal(blank) + ", " + Literal("record " + Win("cmdline.txt")) +
                      ", 30000\n  NumberAssign &%nQuoted, %nResult\n" +
                      "  NumberAssign &%nLibNum, 21\n" +
                      "  LibraryFunctionCall " + Literal(Win("launch_fixture_lib.dll")) +
                      ", \"FixtureCall\", &%nLibNum, &$sText\n  NumberAssign &%nLib, %nResult\n" +
                      "  LibraryFunctionCall " + Literal(Win("no_such_lib.dll")) +
                      ", \"FixtureCall\", &%nLibNum, &$sText\n  NumberAssign &%nNoLib, %nResult\n" +
                      "  LibraryFunctionCall " + Literal(Win("launch_fixture_lib.dll")) +
                      ", \"NoSuchFunction\", &%nLibNum, &$sText\n  NumberAssign &%nNoFunction, %nResult\n" +
                      "  ProgramManagerShow 99, 1\n  NumberAssign &%nProgman, %nResult\n" +
                      "  ScriptRunWait " + Literal(Win("no_such_script.ins")) + ", \"\", 1000\n  NumberAssign &%nNoScript, %nResult\n" +
                      "  ScriptRunWait \"\", \"\", 1000\n  NumberAssign &%nEmptyScript, %nResult\n" +
                      "  ScriptExit\n";
    auto start = std::chrono::steady_clock::now();
    RunOutcome out = Run(Assemble(src));
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[1], 1) << "the program ended";
    EXPECT_EQ(out.numbers[2], 2) << "the timeout passed";
    EXPECT_EQ(out.numbers[3], -1) << "a missing program does not start";
    EXPECT_EQ(out.numbers[4], -3) << "the system's code 2, plus one, negated";
    EXPECT_EQ(out.numbers[5], 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the timed-out wait did not wait for the program";
    std::string recorded = read_file(work_ + "/cmdline.txt");
    EXPECT_EQ(recorded.rfind("\"" + blank + "\" record ", 0), 0u) << recorded;
    EXPECT_EQ(out.numbers[7], 1234) << "the function's return value";
    EXPECT_EQ(out.numbers[6], 42) << "the function changed the number in place";
    EXPECT_EQ(out.strings[0], "window 1 number 21") << "the main window and the number were passed";
    EXPECT_EQ(out.numbers[8], -1);
    EXPECT_EQ(out.numbers[9], -1);
    EXPECT_EQ(out.numbers[10], -1) << "window 99 is refused";
    EXPECT_EQ(out.numbers[11], -2);
    EXPECT_EQ(out.numbers[12], -2);
}

// While ProgramRunWait waits, the main window answers: the exit request
// (its command 11100, as F3 sends it) opens the confirmation; continuing
// lets the wait end with the program, exiting abandons the wait and ends the
// run long before the program would have ended.
TEST_F(Launch, WindowAnswersWhileAProgramRuns)
{
    struct Case {
        int button;
        long after;  // nEnds when the script ended (0: never reached)
        const char* sleep;
    } cases[] = {{1, 1, "5000"}, {2, 0, "60000"}};
    std::string fixture = Fixture();
    for (const Case& c : cases) {
        fs::remove(work_ + "/started.txt");
        std::string src = std::string(kLaunchGlobals) + ".segment main\n  ProgramRunWait " + Literal(fixture) + ", " +
                          Literal("record " + Win("started.txt") + " sleep " + c.sleep) +
                          ", -1\n  NumberAssign &%nEnds, %nResult\n  ScriptExit\n";
        std::vector<uint8_t> bytes = Assemble(src);
        write_file(work_ + "/SETUP.INS", std::string(bytes.begin(), bytes.end()));
        auto start = std::chrono::steady_clock::now();
        WineProcess p = WineProcess::start({work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")}, within(90s));
        ASSERT_TRUE(WaitForFile(work_ + "/started.txt", 30s)) << "the program did not start";
        DriveResult main = kvdrive({"wait", "--class", "Corvane_Win", "--exe-contains", to_wine_path(work_) + "\\",
                                    "--timeout", "20000"});
        ASSERT_TRUE(main.ok() && !main.windows.empty()) << main.run.err;
        ASSERT_EQ(kvdrive({"click", hwnd_arg(main.windows[0].hwnd), "11100", "--force"}).run.exit_code, 0);
        DriveResult box = kvdrive({"dismiss", "--class", "#32770", "--title-contains", "Exit Setup", "--exe-contains",
                                   to_wine_path(work_) + "\\", "--button", std::to_string(c.button), "--timeout",
                                   "20000"});
        EXPECT_TRUE(box.ok()) << "the window did not answer while waiting: " << box.run.err;
        ASSERT_EQ(p.wait(80s), 0);
        std::string printed = p.result().out;
        printed.erase(std::remove(printed.begin(), printed.end(), '\r'), printed.end());
        EXPECT_NE(printed.find("\nN 1 " + std::to_string(c.after) + "\n"), std::string::npos)
            << "button " << c.button << ":\n"
            << p.result().out;
        if (c.button == 2) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 40s) << "the wait was not abandoned";
        }
    }
}

// SystemRestart: kinds 2 and 3 restart, 5 shuts down, others are refused
// without any preparation; the preparations hand the restart list and the
// support directory to the host's mechanism (here Windows 95: the files by
// their contents), and a refused request gives -1.
TEST_F(Launch, SystemRestartStopsAtTheSystemCall)
{
    struct Case {
        const char* statement;
        std::vector<std::string> flags;
        long result;
        const char* printed;  // "" none
        bool prepared;
    } cases[] = {
        {"SystemRestart 4", {"-host-kind", "1"}, -1, "", false},
        {"SystemRestart 2", {"-host-kind", "1"}, 0, "RESTART 2", true},    // EWX_REBOOT
        {"SystemRestart 3", {"-host-kind", "1"}, 0, "RESTART 2", true},
        {"SystemRestart 5", {"-host-kind", "1"}, 0, "RESTART 1", true},    // EWX_SHUTDOWN
        {"SystemRestart 2", {"-host-kind", "1", "-restart-refused"}, -1, "RESTART 2", true},
    };
    for (const Case& c : cases) {
        for (const char* f : {"wininit.ini", "winstart.bat", "tmpcpykv.bat", "tmpdelkv.bat"}) fs::remove(work_ + "/" + f);
        std::string src = std::string(kLaunchGlobals) + ".segment main\n  " + c.statement +
                          "\n  NumberAssign &%nEnds, %nResult\n  ScriptExit\n";
        RunOutcome out = Run(Assemble(src), c.flags);
        ASSERT_TRUE(out.loaded) << c.statement;
        EXPECT_EQ(out.numbers[1], c.result) << c.statement;
        if (*c.printed) {
            EXPECT_NE(out.output.find(c.printed), std::string::npos) << c.statement << "\n" << out.output;
        } else {
            EXPECT_EQ(out.output.find("RESTART"), std::string::npos) << c.statement;
        }
        EXPECT_EQ(fs::exists(work_ + "/tmpcpykv.bat"), c.prepared) << c.statement;
        if (!c.prepared) continue;
        // The support directory (the script's folder for the runner) is removed
        // at restart: its files through "wininit.ini", the folder by "rd".
        std::string rd = "@rd " + to_wine_path(work_) + "\r\n";
        EXPECT_EQ(read_file(work_ + "/tmpcpykv.bat").rfind(rd, 0), 0u) << read_file(work_ + "/tmpcpykv.bat");
        std::string wininit = read_file(work_ + "/wininit.ini");
        EXPECT_EQ(wininit.rfind("[rename]\r\nNUL=", 0), 0u) << wininit;
        EXPECT_NE(Lower(wininit).find("setup.ins"), std::string::npos) << wininit;
    }
}

}  // namespace
}  // namespace kv::e2e

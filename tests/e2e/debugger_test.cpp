// The engine run with -d under our small debugger library (KVDBG51.DLL from
// tests/driver): breakpoints stop in order, a step stops at the next
// statement, and a variable the debugger changes changes the script's result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "setup_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

class Debugger : public SetupRun {};

TEST_F(Debugger, BreakpointsStepsAndAChangedVariable)
{
    ASSERT_TRUE(Build(Prologue() + ".segment main\n"
                      "  NumberAssign &%nScratch, 1\n"
                      "  NumberAssign &%nScratch, 2\n" +
                      ReportNumber("value", "%nScratch") + "  ScriptExit\n"));
    fs::copy_file(bin("KVDBG51.DLL"), setupDir_ + "/KVDBG51.DLL");
    // %nScratch is number variable 7.
    write_file(Dir("debug.txt"), "out " + to_wine_path(Dir("seen.txt")) +
                                     "\nbreak 0 2\nbreak 0 1\nget 1 7\nset 2 7 77\nstep 2\n");
    EngineOutcome out = Run({"-d" + to_wine_path(Dir("debug.txt"))});
    EXPECT_EQ(read_file(Dir("seen.txt")),
              "BREAK 1 1 0 1 2 0\r\nGET 7 1\r\n"
              "BREAK 2 1 0 2 2 0\r\nSET 7 77\r\n"
              "BREAK 3 2 0 3 2 0\r\n"
              "EXIT\r\n")
        << out.run.out << out.run.err;
    EXPECT_EQ(out.results["value"], "77");
}

// Without the library, or with a command file it refuses, -d leaves the run
// as it is.
TEST_F(Debugger, MissingOrRefusingLibraryLeavesTheRunAlone)
{
    ASSERT_TRUE(Build(Prologue() + ".segment main\n  NumberAssign &%nScratch, 5\n" + ReportNumber("value", "%nScratch") +
                      "  ScriptExit\n"));
    EngineOutcome out = Run({"-d" + to_wine_path(Dir("debug.txt"))});
    EXPECT_EQ(out.results["value"], "5");
    fs::copy_file(bin("KVDBG51.DLL"), setupDir_ + "/KVDBG51.DLL");
    fs::remove(work_ + "/results.ini");
    out = Run({"-d" + to_wine_path(Dir("missing.txt"))});
    EXPECT_EQ(out.results["value"], "5");
}

}  // namespace
}  // namespace kv::e2e

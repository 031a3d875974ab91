// Compiled scripts run by the engine's real loader, script window, executor
// and message loop (script_runner.exe under Wine).  Each case assembles a
// script with kvasm, runs it, answers the boxes it shows through kvdrive,
// and checks the variables the run ended with.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/script_image.h"
#include "tools/kvasm_lib.h"
#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The checks below read nA at index 7 and nB at 8, since nResult and n1 to n6 come first in
// declaration order.
const char kGlobals[] = R"(
.string s0 80
.string s1 -1
.number nResult
.number n1
.number n2
.number n3
.number n4
.number n5
.number n6
.number nA
.number nB
)";

// A loader refusal: the file, the caption of the box and a text it shows.
struct Refusal {
    const char* name;
    // Builds the refused file's bytes; it gets the fixture so that it can assemble.
    std::vector<uint8_t> (*make)(ScriptRun*);
    const char* text;
};

std::vector<uint8_t> ValidBytes(ScriptRun* t)
{
    // The one script that every damaged variant starts from: statement 0 sets nA to 5 and
    // statement 1 exits, with a checksum recorded.
    return t->Assemble(std::string(kGlobals) + ".checksum on\n.segment main\n  NumberAssign &%nA, 5\n  ScriptExit\n");
}

kvfmt::ScriptImage ValidImage(ScriptRun* t)
{
    std::vector<uint8_t> bytes = ValidBytes(t);
    kvfmt::ScriptImage image;
    kvfmt::ParseResult r;
    // The bytes are parsed back into an image so that a case can alter one field and write the
    // image again.
    EXPECT_TRUE(kvfmt::LoadScriptImage(bytes.data(), bytes.size(), &image, &r));
    return image;
}

TEST_F(ScriptRun, LoaderRefusesMalformedScripts)
{
    const Refusal cases[] = {
        {"truncated statement", [](ScriptRun* t) {
             auto b = ValidBytes(t);
             // Cuts 3 bytes off the end, which leaves the last statement incomplete.
             b.resize(b.size() - 3);
             // Keep the checksum right for the shorter file, so only the truncation is at fault.
             uint32_t sum = kvfmt::ScriptChecksum(b.data(), b.size(), b[2] | (b[3] << 8));
             for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
             return b;
         }, "damaged and cannot be run"},
        {"operation 411", [](ScriptRun* t) {
             auto image = ValidImage(t);
             image.segments[0].statements[0].op = 411;
             return kvfmt::WriteScriptImage(image);
         }, "operation this version of Setup does not know"},
        {"operation 365", [](ScriptRun* t) {
             auto image = ValidImage(t);
             // Statement 1 is the ScriptExit. Unlike 411 on statement 0, this opcode is reported
             // as damage rather than as an unknown operation.
             image.segments[0].statements[1].op = 365;
             return kvfmt::WriteScriptImage(image);
         }, "damaged and cannot be run"},
        {"version 79", [](ScriptRun* t) {
             auto image = ValidImage(t);
             image.version = 79;
             return kvfmt::WriteScriptImage(image);
         }, "older version of Setup"},
        {"version 81", [](ScriptRun* t) {
             auto image = ValidImage(t);
             image.version = 81;
             return kvfmt::WriteScriptImage(image);
         }, "newer version of Setup"},
        {"bad checksum", [](ScriptRun* t) {
             auto b = ValidBytes(t);
             // Offset 8 holds the checksum's low byte, as in the truncation case, so flipping bits
             // there breaks the match.
             b[8] ^= 0x5A;
             return b;
         }, "is damaged. Copy the setup files again"},
        {"variable outside its table", [](ScriptRun* t) {
             auto image = ValidImage(t);
             // This index is well past the nine numbers that kGlobals declares.
             image.segments[0].statements[0].operands[0].value = 200;  // &%200
             return kvfmt::WriteScriptImage(image);
         }, "damaged and cannot be run"},
        {"segment outside its table", [](ScriptRun* t) {
             // Only segment main exists here, so segment 7 lies outside the table.
             return t->Assemble(std::string(kGlobals) + ".segment main\n  JumpTo @7\n");
         }, "damaged and cannot be run"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refusal must show exactly one box, answered with button 1, and must report no
        // variables.
        RunOutcome out = Run(c.make(this), {}, {{"", 1}});
        EXPECT_FALSE(out.loaded);
        EXPECT_TRUE(out.numbers.empty()) << "nothing of a refused script runs";
        ASSERT_EQ(out.boxes.size(), 1u);
        EXPECT_NE(out.boxes[0].all_text().find(c.text), std::string::npos) << out.boxes[0].all_text();
    }
}

TEST_F(ScriptRun, ChecksumIsIgnoredWhenNotPresent)
{
    auto image = ValidImage(this);
    // With the flag cleared, the stored value is meant to be ignored, so the bogus checksum must
    // not stop the load and nA still ends as 5.
    image.checksumPresent = 0;
    image.checksum = 0xDEADBEEF;
    RunOutcome out = Run(kvfmt::WriteScriptImage(image));
    EXPECT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[7], 5);
    EXPECT_EQ(out.exitCode, 0);
}

TEST_F(ScriptRun, ControlFlowAndFunctions)
{
    // A script function stores its by-value argument into the caller's
    // variable through its by-reference argument; a subroutine sets nB;
    // JumpIfCompare with c = 3 (5 <= 5) jumps and c = 7 never does.
    std::string src = std::string(kGlobals) + R"(
.function AddOne (&number, number) returns=0
.segment main
  NumberAssign &%nA, 0
  NumberAssign &%nB, 0
.segment loop
  FunctionCall AddOne, @addOne, &%nA, 10
  JumpIfCompare @loop, @1, %nA, 10
  SubroutineCall @sub
  JumpIfCompare @never, @7, 1, 1
  JumpIfCompare @le, @3, 5, 5
  NumberAssign &%n5, 99
.segment le
  NumberAssign &%n6, 1
  SubroutineReturn
  NumberAssign &%n1, %nResult
  ScriptExit
.segment never
  NumberAssign &%n5, 1
  ScriptExit
.segment sub
  NumberAssign &%nB, 100
  SubroutineReturn
.segment addOne
  FunctionEnter
  .local number nRef
  .local number nStep
  NumberAssign &%nRef, %nStep
  FunctionReturn
)";
    // The single box comes from the SubroutineReturn in segment le, which is reached by the jump
    // rather than by a call. Execution continues after it, which is how n1 picks up nResult.
    RunOutcome out = Run(Assemble(src), {}, {{"Setup", 1}});
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.numbers[7], 10) << "the by-reference argument reached the caller";
    EXPECT_EQ(out.numbers[8], 100);
    EXPECT_EQ(out.numbers[6], 1) << "c = 3 with 5 and 5 jumps";
    EXPECT_EQ(out.numbers[5], 0) << "neither c = 7 nor the statement after the jump ran";
    // SubroutineReturn outside any call shows the empty-stack box and gives -1.
    EXPECT_EQ(out.numbers[1], -1);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_NE(out.boxes[0].all_text().find("returned from a call that was never made"), std::string::npos);
}

TEST_F(ScriptRun, CallDepthWarningsAtTheFiftySecondAndHundredSecondCall)
{
    // A chain of 102 nested subroutine calls that never return.
    std::string chain = std::string(kGlobals) + ".segment main\n";
    // Each segment holds only a call to the next one, so the calls nest 102 deep before nA is set.
    for (int i = 0; i < 102; ++i) chain += "  SubroutineCall @s" + std::to_string(i) + "\n.segment s" + std::to_string(i) + "\n";
    chain += "  NumberAssign &%nA, 102\n  ScriptExit\n";
    // Both depth warnings are answered with button 1, and the run then goes on to its exit with
    // code 0.
    RunOutcome out = Run(Assemble(chain), {}, {{"Setup Script Warning", 1}, {"Setup Script Warning", 1}});
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[7], 102);
    EXPECT_EQ(out.boxes.size(), 2u);
    EXPECT_EQ(out.exitCode, 0);
}

TEST_F(ScriptRun, LibraryCallsFindAnsiNamesAndTruncate)
{
    std::string src = std::string(kGlobals) + R"(
.library MulDiv "KERNEL32" "MulDiv" (number:1, number, number) returns=0
.library MulDiv16 "KERNEL32" "MulDiv" (number:2, number, number) returns=0
.library MulDivRet16 "KERNEL32" "MulDiv" (number, number, number) returns=2
.library MessageBox "USER" "MessageBox" (number, string, string, number) returns=0
.library Missing "KERNEL32" "NoSuchFunction" () returns=0
.segment main
  LibraryCall MulDiv, 300, 1, 1
  NumberAssign &%n1, %nResult
  LibraryCall MulDiv16, -1, 1, 1
  NumberAssign &%n2, %nResult
  LibraryCall MulDivRet16, 0x12345, 0x10, 1
  NumberAssign &%n3, %nResult
  LibraryCall MessageBox, 0, "called through its ANSI name", "Library call", 0
  NumberAssign &%n4, %nResult
  LibraryCall Missing
  NumberAssign &%n5, %nResult
  LibraryLoad "no_such_library_here"
  NumberAssign &%n6, %nResult
  ScriptExit
)";
    RunOutcome out = Run(Assemble(src), {}, {{"Library call", 1}});
    ASSERT_TRUE(out.loaded);
    // Worked example: MulDiv computes a*b/c with c = 1, and 300 - 256 = 44.
    EXPECT_EQ(out.numbers[1], 44) << "300 as a signed byte";
    EXPECT_EQ(out.numbers[2], -1);
    // Worked example: 0x12345 * 0x10 = 0x123450, and keeping the low 16 bits of the result gives
    // 0x3450.
    EXPECT_EQ(out.numbers[3], 0x2345 * 0 + ((0x12345 * 0x10) & 0xFFFF));
    EXPECT_EQ(out.numbers[4], 1) << "MessageBox found as MessageBoxA, answered OK";
    EXPECT_EQ(out.numbers[5], -1);
    EXPECT_EQ(out.numbers[6], -1);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_NE(out.boxes[0].all_text().find("called through its ANSI name"), std::string::npos);
}

TEST_F(ScriptRun, ErrorTraceLines)
{
    std::string src = std::string(kGlobals) + R"(
.segment main
  LibraryLoad "no_such_library_here"
  NumberAssign &%nResult, -5
  JumpIfCompare @0, @7, 0, 0
  ScriptExit
)";
    // The -td flag turns on trace lines; the quiet run of the same script below must print none.
    RunOutcome traced = Run(Assemble(src), {"-td"});
    ASSERT_TRUE(traced.loaded);
    ASSERT_EQ(traced.traces.size(), 1u) << "only the failing LibraryLoad is traced";
    EXPECT_EQ(traced.traces[0], "(info) Corvane: -1 error code, 178 function index\n");
    RunOutcome quiet = Run(Assemble(src));
    EXPECT_TRUE(quiet.traces.empty());
}

TEST_F(ScriptRun, DelayPacesTheNextStatement)
{
    // The elapsed times are the runner's own ELAPSED_US report, not time measured around the Wine
    // process.
    RunOutcome slow = Run(Assemble(std::string(kGlobals) + ".segment main\n  ScriptDelay 2\n  ScriptExit\n"));
    RunOutcome fast = Run(Assemble(std::string(kGlobals) + ".segment main\n  ScriptDelay 0\n  ScriptExit\n"));
    ASSERT_TRUE(slow.loaded && fast.loaded);
    // The two-unit delay is allowed 100 ms of slack below 2 s.
    EXPECT_GE(slow.elapsedMicros, 1900000);
    EXPECT_LT(fast.elapsedMicros, 1000000);
}

TEST_F(ScriptRun, FirstStatementDecidesWhetherTheMainWindowShows)
{
    struct Case {
        const char* first;
        bool visible;
    } cases[] = {
        {"  FeatureDisable 12\n", false},
        {"  NumberAssign &%nA, 1\n", true},
    };
    for (const Case& c : cases) {
        // ScriptDelay 3 keeps the runner alive for longer than the 2.5 s wait, so a window that
        // does show is seen before the runner exits.
        std::string src = std::string(kGlobals) + ".segment main\n" + c.first + "  ScriptDelay 3\n  ScriptExit\n";
        write_file(work_ + "/SETUP.INS", "");
        std::vector<uint8_t> bytes = Assemble(src);
        write_file(work_ + "/SETUP.INS", std::string(bytes.begin(), bytes.end()));
        WineProcess p = WineProcess::start({work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")}, within(60s));
        // This calls Wine directly instead of using Run, because it has to watch for the main
        // window while the runner is still running.
        DriveResult main = kvdrive({"wait", "--class", "Corvane_Win", "--exe-contains", to_wine_path(work_) + "\\",
                                    "--timeout", "2500"});
        EXPECT_EQ(main.ok(), c.visible) << c.first;
        EXPECT_EQ(p.wait(30s), 0);
    }
}

TEST_F(ScriptRun, ExitRequestAsksForConfirmation)
{
    // ActionRequest 2 is the exit request: the confirmation dialog decides
    // whether the script goes on (control 1) or is aborted (control 2).
    struct Case {
        int button;
        long after;  // nB when the script ended
    } cases[] = {{1, 2}, {2, 0}};
    for (const Case& c : cases) {
        std::string src = std::string(kGlobals) + R"(
.segment main
  NumberAssign &%nA, 1
  ActionRequest 2
  NumberAssign &%nB, 2
  ScriptExit
)";
        RunOutcome out = Run(Assemble(src), {}, {{"Exit Setup", c.button}});
        ASSERT_TRUE(out.loaded);
        EXPECT_EQ(out.numbers[7], 1);
        EXPECT_EQ(out.numbers[8], c.after) << "button " << c.button;
        EXPECT_EQ(out.exitCode, 0);
    }
}

TEST_F(ScriptRun, PredefinedAndReservedStrings)
{
    // Declares only strings s0 to s24 and nResult, and assigns none of them, so every value
    // checked comes from the runner.
    std::string src = ".string s0 260\n";
    for (int i = 1; i < 25; ++i) src += ".string s" + std::to_string(i) + " 260\n";
    src += ".number nResult\n.segment main\n  ScriptExit\n";
    RunOutcome out = Run(Assemble(src));
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.strings[4], "C:\\windows\\");                  // WINDIR
    EXPECT_EQ(out.strings[5], "C:");                                 // WINDISK
    EXPECT_EQ(out.strings[6], "C:\\windows\\system32\\");      // WINSYSDIR
    // Here TARGETDIR equals WINDIR.
    EXPECT_EQ(out.strings[3], "C:\\windows\\");                  // TARGETDIR: no \WIN32APP here
    EXPECT_EQ(out.strings[0], to_wine_path(work_) + "\\");         // SRCDIR
    EXPECT_EQ(out.strings[1], "Z:");                                 // SRCDISK
    EXPECT_EQ(out.strings[20], "C:\\Program Files\\");           // PROGRAMFILES
    EXPECT_EQ(out.strings[21], "C:\\Program Files\\Common Files\\");
    EXPECT_EQ(out.strings[22], "DATA");                              // MEDIA
    EXPECT_EQ(out.strings[12], "5.0.0.0");                           // KVVERSION of the runner's resources
    // Negative indices are the reserved strings. Only -1 is required to be filled, while -9 must
    // stay empty.
    EXPECT_FALSE(out.strings[-1].empty()) << "reserved strings come from the resource library";
    EXPECT_TRUE(out.strings[-9].empty());
}

}  // namespace
}  // namespace kv::e2e

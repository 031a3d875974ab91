// Structure and address built-ins run by the real engine: members read and
// written in a variable's buffer by type name and by type identifier,
// offsets that follow the member sizes, members past the buffer refused,
// 32-bit slots of a buffer, and reads and writes at addresses, including
// addresses of no memory, which must give -1 and leave the engine running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "step_table.h"

namespace kv::e2e {
namespace {

TEST_F(ScriptRun, StructBuiltinsStayInsideTheirBuffersAndRefuseBadAddresses)
{
    StepScript script;
    script.numbers = {"x", "addr", "sa", "zero", "bad", "high"};
    script.strings = {{"buf", 20}, {"buf2", 12}};
    script.structs =
        ".struct T\n  .member a 1 1\n  .member b 3 4\n  .member c 0 8\n.end\n"
        ".struct W\n  .member w 2 2\n  .member big 0 40\n.end\n"
        ".struct Q\n  .member x 9 4\n  .member y 3 4\n.end\n"
        ".struct N\n  .member head 2 2\n  .member text 0 -1\n.end\n";
    const std::vector<Step> steps = {
        // 0: by name, in the buffer: byte, 32-bit at offset 1, array at offset 5
        {"StructSet &$buf, \"T\", \"a\", 255, \"\"", 0},
        {"StructGet &$buf, \"T\", \"a\", {N}, {S}", 0, "", 255},
        {"StructSet &$buf, \"T\", \"b\", 305419896, \"\"", 0},
        {"StructGet &$buf, \"T\", \"b\", {N}, {S}", 0, "", 305419896},
        {"StructSet &$buf, \"T\", \"c\", 0, \"hello\"", 0},
        {"StructGet &$buf, \"T\", \"c\", {N}, {S}", 0, "hello", 0},
        {"StructGet &$buf, \"T\", \"a\", {N}, {S}", 0, "", 255},  // neighbours untouched
        {"StructSet &$buf, \"T\", \"c\", 0, \"0123456789\"", 0},  // exactly 8 bytes
        {"StructGet &$buf, \"T\", \"c\", {N}, {S}", 0, "01234567", 0},
        // 9: by type identifier (types count from 0 in declaration order)
        {"StructSetById &$buf, 0, \"a\", 7, \"\"", 0},
        {"StructGetById &$buf, 0, \"a\", {N}, {S}", 0, "", 7},
        {"StructGetById &$buf, 9, \"a\", {N}, {S}", -1},
        {"StructGetById &$buf, -1, \"a\", {N}, {S}", -1},
        // 13: not found: member, type, case
        {"NumberAssign {N}, 99\n  StructGet &$buf, \"T\", \"nope\", {N}, {S}", -1, {}, 99},
        {"StructGet &$buf, \"X\", \"a\", {N}, {S}", -1},
        {"StructGet &$buf, \"t\", \"a\", {N}, {S}", -1},
        {"StructGet &$buf, \"T\", \"A\", {N}, {S}", -1},
        // 17: 16-bit signed; a member past the 20-byte buffer is refused both ways
        {"StructSet &$buf, \"W\", \"w\", 65535, \"\"", 0},
        {"StructGet &$buf, \"W\", \"w\", {N}, {S}", 0, "", -1},
        {"StructSet &$buf, \"W\", \"big\", 0, \"overflow\"", -1},
        {"StructGet &$buf, \"W\", \"big\", {N}, {S}", -1},
        {"StructGet &$buf, \"T\", \"b\", {N}, {S}", 0, "", 305420031},  // bytes 1..4 after w
        // 22: a member kind outside 0..6 before the member
        {"StructGet &$buf, \"Q\", \"y\", {N}, {S}", -1},
        {"StructSet &$buf, \"Q\", \"y\", 1, \"\"", -1},
        // 24: 32-bit slots of a 12-byte buffer
        {"BufferSetLong &$buf2, 2, 99", 0},
        {"BufferGetLong {N}, &$buf2, 2", 0, {}, 99},
        {"BufferGetLong {N}, &$buf2, 3", -1},
        {"BufferSetLong &$buf2, 3, 1", -1},
        {"BufferGetLong {N}, &$buf2, -1", -1},
        // 29: addresses of variables, read and written through
        {"VarAddressNumber &%x"},
        {"NumberAssign &%addr, {prev}\n  NumberAssign &%x, 4242"},
        {"AddressRead &%addr", 4242},
        {"VarAddressString &$buf"},
        {"NumberAssign &%sa, {prev}"},
        {"StructGetAt &%sa, \"T\", \"c\", {N}, {S}", 0, "01234567", 0},
        {"StructSetAt &%sa, \"T\", \"b\", 5, \"\"", 0},
        {"StructGet &$buf, \"T\", \"b\", {N}, {S}", 0, "", 5},
        {"StructSetAtById &%sa, 0, \"a\", 66, \"\"", 0},
        {"StructGetAtById &%sa, 0, \"a\", {N}, {S}", 0, "", 66},
        // 39: member addresses (the result register stays)
        {"StructMemberAddress &$buf, \"T\", \"c\", 2, {N}", kResultUntouched},
        {"StructMemberAddressAt &%sa, \"T\", \"b\", 0, {N}", kResultUntouched},
        {"StructMemberAddressById &$buf, 0, \"c\", 0, {N}", kResultUntouched},
        {"NumberAssign {N}, 5\n  StructMemberAddressAtById &%sa, 0, \"nope\", 0, {N}", kResultUntouched, {}, 0},
        {"StructUnavailable 0", -1},
        // 44: addresses of no memory: 0, the first page, a high unmapped page
        {"StringAssign {S}, \"pre\"\n  NumberAssign {N}, 99\n  StructGetAt &%zero, \"T\", \"c\", {N}, {S}", -1, "", 0},
        {"NumberAssign &%bad, 16\n  AddressRead &%bad", -1},
        {"AddressRead &%zero", -1},
        {"NumberAssign &%high, -65536\n  AddressRead &%high", -1},
        {"NumberAssign {N}, 99\n  StructGetAt &%bad, \"T\", \"b\", {N}, {S}", -1, {}, 99},
        {"StructSetAt &%bad, \"T\", \"c\", 0, \"text\"", -1},
        {"StructSetAt &%high, \"T\", \"b\", 1, \"\"", -1},
        {"StructGetAtById &%high, 0, \"c\", {N}, {S}", -1},
        // 52: a NUL-terminated text member stops at its NUL and at the buffer's end
        {"StructSet &$buf, \"N\", \"text\", 0, \"abc\"", 0},
        {"StructGet &$buf, \"N\", \"text\", {N}, {S}", 0, "abc", 0},
        {"StructSet &$buf, \"N\", \"text\", 0, \"this text is longer than the buffer\"", -1},
        {"AddressRead &%addr", 4242},  // the engine is still running and reading
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    long sa = run.Number("sa", script);
    ASSERT_NE(sa, 0);
    EXPECT_EQ(StepNumber(run, 39), sa + 5 + 2);
    EXPECT_EQ(StepNumber(run, 40), sa + 1);
    EXPECT_EQ(StepNumber(run, 41), sa + 5);
    EXPECT_NE(run.Number("addr", script), 0);
}

// StructSetAtById at an address it cannot write reports it in a box and
// stops the run: the statements after it never run.
TEST_F(ScriptRun, StructSetAtByIdOnBadAddressStopsTheRun)
{
    const std::string src =
        ".number nResult\n.number bad\n.number after\n"
        ".struct T\n  .member a 3 4\n.end\n"
        ".segment main\n"
        "  NumberAssign &%after, 1\n"
        "  NumberAssign &%bad, 16\n"
        "  StructSetAtById &%bad, 0, \"a\", 5, \"\"\n"
        "  NumberAssign &%after, 2\n"
        "  ScriptExit\n";
    RunOutcome out = Run(Assemble(src), {}, {{"Setup Message", 1}});
    ASSERT_TRUE(out.loaded);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_NE(out.boxes[0].all_text().find("could not be written"), std::string::npos) << out.boxes[0].all_text();
    EXPECT_EQ(out.numbers[2], 1);
}

}  // namespace
}  // namespace kv::e2e

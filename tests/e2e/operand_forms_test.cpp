// Operands of the wrong form never crash or hang the engine: a script whose
// statement has one is either refused by the real loader (message 11135) or
// runs, reading an omitted operand as 0 or empty and dropping a write to an
// omitted variable.  Then mutated compiled scripts go through the real loader
// and their first statements through the real executor
// (script_fuzz_runner.exe), none of them crashing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "formats/op_table.h"
#include "formats/script_image.h"
#include "script_run.h"
#include "tools/kvasm_lib.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;
using kvfmt::ImageOperand;

// The probe statement is statement 3 of segment 0; the statement after it
// shows whether the run went on.
const char kProbeScript[] = R"(
.string s0 80
.string s1 -1
.number nResult
.number nA
.number nB
.segment main
  NumberAssign &%nA, 5
  StringAssign &$s0, "before"
  StringAssign &$s1, "other"
  PROBE
  NumberAssign &%nB, 1
  ScriptExit
)";

constexpr int kResult = 0, kA = 1, kB = 2;

ImageOperand Placeholder() { return ImageOperand{0x10, 0, ""}; }
ImageOperand NumberRef(int index) { return ImageOperand{0x30, index, ""}; }
ImageOperand Constant(int value) { return ImageOperand{0x41, value, ""}; }
ImageOperand NumberVar(int index) { return ImageOperand{0x40, index, ""}; }
ImageOperand StringRef(int index) { return ImageOperand{0x50, index, ""}; }
ImageOperand TextLiteral(const std::string& text) { return ImageOperand{0x61, 0, text}; }
ImageOperand StringVar(int index) { return ImageOperand{0x60, index, ""}; }
ImageOperand Raw(int value) { return ImageOperand{0x70, value, ""}; }

struct FormCase {
    const char* statement;              // what the probe says, for the trace
    const char* probe;                  // a valid statement of the same operation, assembled
    std::vector<ImageOperand> operands; // the operands the file then holds
    bool refused;
    long a;                             // nA after the run (when it runs)
    const char* s0;                     // s0 after the run (when it runs)
    long result;                        // the result register after the run (when it runs)
};

class OperandForms : public ScriptRun {
protected:
    void RunCases(const std::vector<FormCase>& cases)
    {
        for (const FormCase& c : cases) {
            SCOPED_TRACE(c.statement);
            std::string source = kProbeScript;
            source.replace(source.find("PROBE"), 5, c.probe);
            std::vector<uint8_t> bytes = Assemble(source);
            kvfmt::ScriptImage image;
            kvfmt::ParseResult parsed;
            ASSERT_TRUE(kvfmt::LoadScriptImage(bytes.data(), bytes.size(), &image, &parsed)) << parsed.what;
            image.segments[0].statements[3].operands = c.operands;
            RunOutcome out = Run(kvfmt::WriteScriptImage(image), {}, c.refused ? std::vector<std::pair<std::string, int>>{{"", 1}}
                                                                             : std::vector<std::pair<std::string, int>>{});
            if (c.refused) {
                EXPECT_FALSE(out.loaded);
                EXPECT_EQ(out.exitCode, 1) << "the runner reports a refused script";
                EXPECT_TRUE(out.numbers.empty());
                ASSERT_EQ(out.boxes.size(), 1u);
                EXPECT_NE(out.boxes[0].all_text().find("damaged and cannot be run"), std::string::npos)
                    << out.boxes[0].all_text();
            } else {
                EXPECT_TRUE(out.loaded);
                EXPECT_EQ(out.exitCode, 0);
                EXPECT_EQ(out.numbers[kB], 1) << "the run went on past the statement";
                EXPECT_EQ(out.numbers[kA], c.a);
                EXPECT_EQ(out.strings[0], c.s0);
                EXPECT_EQ(out.strings[1], "other");
                EXPECT_EQ(out.numbers[kResult], c.result);
            }
        }
    }
};

TEST_F(OperandForms, NumberOperationRefusesOrToleratesEveryWrongForm)
{
    // NumberAssign takes a number variable reference and a number.  The
    // result register holds 0 from the StringAssign before the probe.
    const char* probe = "NumberAssign &%nA, 7";
    RunCases({
        {"NumberAssign &%nA, _", probe, {NumberRef(kA), Placeholder()}, false, 0, "before", 0},
        {"NumberAssign _, 7", probe, {Placeholder(), Constant(7)}, false, 5, "before", 0},
        {"NumberAssign &%nA, &%nB", probe, {NumberRef(kA), NumberRef(kB)}, true, 0, "", 0},
        {"NumberAssign &%nA, \"7\"", probe, {NumberRef(kA), TextLiteral("7")}, true, 0, "", 0},
        {"NumberAssign &%nA, $s0", probe, {NumberRef(kA), StringVar(0)}, true, 0, "", 0},
        {"NumberAssign &%nA, @7", probe, {NumberRef(kA), Raw(7)}, true, 0, "", 0},
        {"NumberAssign 7, 7", probe, {Constant(7), Constant(7)}, true, 0, "", 0},
        {"NumberAssign %nA, 7", probe, {NumberVar(kA), Constant(7)}, true, 0, "", 0},
        {"NumberAssign \"x\", 7", probe, {TextLiteral("x"), Constant(7)}, true, 0, "", 0},
        {"NumberAssign &$s0, 7", probe, {StringRef(0), Constant(7)}, true, 0, "", 0},
    });
}

TEST_F(OperandForms, StringOperationRefusesOrToleratesEveryWrongForm)
{
    // StringAssign takes a string variable reference and a string; it sets
    // the result register to 0.
    const char* probe = "StringAssign &$s0, \"after\"";
    RunCases({
        {"StringAssign &$s0, &$s1", probe, {StringRef(0), StringRef(1)}, true, 0, "", 0},
        {"StringAssign &$s0, _", probe, {StringRef(0), Placeholder()}, false, 5, "", 0},
        {"StringAssign _, \"after\"", probe, {Placeholder(), TextLiteral("after")}, false, 5, "before", 0},
        {"StringAssign &$s0, 7", probe, {StringRef(0), Constant(7)}, true, 0, "", 0},
        {"StringAssign &$s0, %nA", probe, {StringRef(0), NumberVar(kA)}, true, 0, "", 0},
        {"StringAssign &$s0, &%nA", probe, {StringRef(0), NumberRef(kA)}, true, 0, "", 0},
        {"StringAssign \"x\", \"after\"", probe, {TextLiteral("x"), TextLiteral("after")}, true, 0, "", 0},
        {"StringAssign $s0, \"after\"", probe, {StringVar(0), TextLiteral("after")}, true, 0, "", 0},
        {"StringAssign 7, \"after\"", probe, {Constant(7), TextLiteral("after")}, true, 0, "", 0},
        {"StringAssign &%nA, \"after\"", probe, {NumberRef(kA), TextLiteral("after")}, true, 0, "", 0},
    });
}

// ---- Mutated scripts through the real loader and executor -----------------

// Valid scripts to mutate: every operand form, calls into script functions,
// jumps, string and number built-ins, a format and an option list.
const char* const kSeeds[] = {
    R"(
.checksum on
.string s0 80
.string s1 -1
.string s2 20
.number nResult
.number nA
.number nB
.number nC
.function Twice (&number, number, &string, string) returns=0
.segment main
  NumberAssign &%nA, 5
  NumberAssign &%nB, %nA
  NumberAdd &%nA, 0x7FFFFFFF
  StringAssign &$s0, "hello"
  StringAppend &$s0, $s0
  StringAssign &$s2, $-1
  StringLength $s0
  FormatString &$s1, "%d and %s", %nA, $s0
  FunctionCall Twice, @twice, &%nC, 21, &$s2, "abc"
  JumpIfCompare @tail, @1, %nA, %nB
  NumberAssign &%nC, _
  StringAssign &$s0, _
.segment tail
  StringCompareNoCase $s0, $s1
  ReservedNoOp _, !3
  JumpTo @main
.segment twice
  FunctionEnter
  .local number nOut
  .local number nIn
  .local string sOut 10
  .local string sIn -1
  NumberAssign &%nOut, %nIn
  NumberAdd &%nOut, %nIn
  StringAssign &$sOut, $sIn
  StringAppend &$sOut, "0123456789"
  FunctionReturn
)",
    R"(
.checksum on
.string s0 -1
.number nResult
.number nA
.segment first
  StringAssign &$s0, "a longer text than most, to give the mutations some literal bytes"
  NumberAssign &%nA, -101
  StringAssign &$-38, $s0
  NumberAssign &%nA, %-101
  StringAssign &$s0, $-101
  SubroutineCall @sub
  JumpTo @first
.segment sub
  NumberAssign &%nA, 1
  SubroutineReturn
  SubroutineReturn
)",
};

// Where a seed's statements and operands lie, for mutations that keep the
// file's structure.
struct SeedMap : kvfmt::ScriptVisitor {
    struct OperandAt {
        size_t offset;  // of the type byte
        uint8_t type;
    };
    struct StatementAt {
        size_t offset;
        uint16_t op;
    };
    bool OnStatement(const kvfmt::StatementView& v) override
    {
        statements.push_back({v.offset, v.op});
        if (v.op == 182) return true;
        size_t at = v.offset + 2;
        if (v.op == 32 || v.op == 180 || v.op == 259 || v.op == 260) at += 3;
        if (v.op == 181) at += 6;
        for (int i = 0; i < v.operandCount; ++i) {
            const uint8_t t = v.operands[i].type, low = t & 0x0F;
            operands.push_back({at, t});
            switch (t & 0xF0) {
            case 0x10: at += 2; break;
            case 0x40: at += low == 1 ? 5 : 3; break;
            case 0x60: at += low == 1 ? 3 + v.operands[i].textLength : 3; break;
            case 0x90: at += 1; break;
            default: at += 3; break;
            }
        }
        return true;
    }
    std::vector<OperandAt> operands;
    std::vector<StatementAt> statements;
};

void FixChecksum(std::vector<uint8_t>& b)
{
    if (b.size() < 12) return;
    const uint16_t header = static_cast<uint16_t>(b[2] | (b[3] << 8));
    if (header > b.size()) return;
    const uint32_t sum = kvfmt::ScriptChecksum(b.data(), b.size(), header);
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

// An ordinary operation with `count` operands, of the same operand forms as
// `op` when `sameForms` is set.
uint16_t OtherOperation(uint16_t op, bool sameForms, std::mt19937& rng)
{
    const kvfmt::OpInfo* from = kvfmt::OpLookup(op);
    if (!from || kvfmt::OpIsInvalid(*from) || kvfmt::OpHasOwnLayout(*from)) return op;
    std::vector<uint16_t> fits;
    for (int n = 1; n < kvfmt::kOpCount; ++n) {
        const kvfmt::OpInfo* to = kvfmt::OpLookup(n);
        if (kvfmt::OpIsInvalid(*to) || kvfmt::OpHasOwnLayout(*to)) continue;
        if (sameForms ? std::string(to->operands) == from->operands
                      : kvfmt::OpOperandCount(*to) == kvfmt::OpOperandCount(*from))
            fits.push_back(static_cast<uint16_t>(n));
    }
    return fits.empty() ? op : fits[rng() % fits.size()];
}

// One deterministic mutation of `seed`.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, const SeedMap& map, std::mt19937& rng)
{
    std::vector<uint8_t> b = seed;
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto put16 = [&](size_t at, uint16_t w) {
        if (at + 1 >= b.size()) return;
        b[at] = static_cast<uint8_t>(w);
        b[at + 1] = static_cast<uint8_t>(w >> 8);
    };
    static const uint8_t kForms[] = {0x10, 0x30, 0x40, 0x42, 0x50, 0x60, 0x62, 0x70, 0x80, 0x93};
    static const uint8_t kSameSize[] = {0x30, 0x42, 0x50, 0x62, 0x70};
    static const uint16_t kWords[] = {0, 1, 2, 3, 4, 5, 0x7FFF, 0x8000, 0xFFFF, 0xFF9B, 0xFF9A, 0xFFDA, 0xFFFE, 0x0400, 410};
    const int steps = pick(4) == 0 ? 2 : 1;
    for (int s = 0; s < steps && b.size() > 16; ++s) {
        const unsigned kind = static_cast<unsigned>(pick(20));
        if (kind < 5) {  // an operand's type byte: mostly another form of the same size
            const auto& o = map.operands[pick(map.operands.size())];
            const uint8_t form = o.type & 0xF0;
            const bool threeBytes = form == 0x30 || form == 0x50 || form == 0x70 || form == 0x80 ||
                                    ((form == 0x40 || form == 0x60) && (o.type & 0x0F) != 1);
            b[o.offset] = threeBytes && pick(4) != 0 ? kSameSize[pick(sizeof kSameSize)] : kForms[pick(sizeof kForms)];
        } else if (kind < 10) {  // an operand's index or value on an edge
            const auto& o = map.operands[pick(map.operands.size())];
            if ((o.type & 0xF0) == 0x10 || (o.type & 0xF0) == 0x90 || o.type == 0x61) continue;
            put16(o.offset + 1, kWords[pick(sizeof kWords / sizeof kWords[0])]);
            if (o.type == 0x41 && pick(2)) put16(o.offset + 3, 0x8000);
        } else if (kind < 15) {  // another operation with the same operand count, often the same forms
            const auto& st = map.statements[pick(map.statements.size())];
            put16(st.offset, OtherOperation(st.op, pick(2) == 0, rng));
        } else if (kind < 17) {  // a random bit after the fixed header
            b[12 + pick(b.size() - 12)] ^= static_cast<uint8_t>(1u << pick(8));
        } else if (kind < 18) {  // cut the file short
            b.resize(12 + pick(b.size() - 12));
        } else {  // drop or repeat a few bytes
            size_t at = 12 + pick(b.size() - 12), n = 1 + pick(4);
            if (at + n > b.size()) continue;
            if (pick(2)) b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            else b.insert(b.begin() + static_cast<long>(at), seed.begin() + static_cast<long>(at), seed.begin() + static_cast<long>(at + n));
        }
    }
    // Most mutants keep a right checksum, so that they reach past the header.
    if (pick(8) != 0) FixChecksum(b);
    return b;
}

TEST_F(ScriptRun, MutatedScriptsNeverCrashTheLoaderOrTheExecutor)
{
    const int kMutantsPerSeed = 110;
    const std::string cases = work_ + "/cases";
    std::filesystem::create_directories(cases);
    std::mt19937 rng(20240611);
    int written = 0;
    for (size_t k = 0; k < sizeof kSeeds / sizeof kSeeds[0]; ++k) {
        const std::vector<uint8_t> seed = Assemble(kSeeds[k]);
        ASSERT_FALSE(seed.empty());
        SeedMap map;
        ASSERT_EQ(kvfmt::ParseScript(seed.data(), seed.size(), &map).error, kvfmt::ScriptError::None);
        char name[32];
        std::snprintf(name, sizeof name, "/SEED%zu.INS", k);
        write_file(cases + name, std::string(seed.begin(), seed.end()));
        ++written;
        for (int i = 0; i < kMutantsPerSeed; ++i) {
            const std::vector<uint8_t> m = Mutate(seed, map, rng);
            std::snprintf(name, sizeof name, "/M%zu_%03d.INS", k, i);
            write_file(cases + name, std::string(m.begin(), m.end()));
            ++written;
        }
    }
    std::filesystem::copy_file(bin("script_fuzz_runner.exe"), work_ + "/script_fuzz_runner.exe");
    RunResult r = run_wine({work_ + "/script_fuzz_runner.exe", to_wine_path(cases)}, within(120s));
    ASSERT_FALSE(r.timed_out) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.out.find("CRASH"), std::string::npos) << r.out.substr(r.out.rfind("CASE") == std::string::npos ? 0 : r.out.rfind("CASE"));
    EXPECT_EQ(r.out.find("HANG"), std::string::npos);
    ASSERT_EQ(r.exit_code, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_NE(r.out.find("DONE " + std::to_string(written)), std::string::npos);

    // Every case reported; the seeds loaded and ran; the mutants reached both
    // the loader's refusals and the executor.
    std::map<std::string, long> loaded;
    int refused = 0;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream f(line);
        std::string tag, name, what;
        long ran = 0;
        f >> tag >> name >> what >> ran;
        if (tag != "CASE") continue;
        if (what == "LOADED") loaded[name] = ran;
        else if (what == "REFUSED") ++refused;
    }
    EXPECT_EQ(static_cast<int>(loaded.size()) + refused, written);
    EXPECT_GE(loaded["SEED0.INS"], 20) << "the first seed loops through its segments";
    EXPECT_GE(loaded["SEED1.INS"], 10);
    long ranByMutants = 0;
    for (const auto& [name, ran] : loaded)
        if (name[0] == 'M') ranByMutants += ran;
    EXPECT_GE(refused, 50);
    EXPECT_GE(static_cast<int>(loaded.size()), 30);
    EXPECT_GE(ranByMutants, 300);
}

TEST_F(ScriptRun, FuzzRunnerReportsACrash)
{
    // The runner's crash report is what the test above relies on.
    std::filesystem::copy_file(bin("script_fuzz_runner.exe"), work_ + "/script_fuzz_runner.exe");
    RunResult r = run_wine({work_ + "/script_fuzz_runner.exe", "-selfcheck"}, within(60s));
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_NE(r.out.find("CRASH selfcheck"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace kv::e2e

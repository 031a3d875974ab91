// Number built-ins run by the real engine: one script computes a table of
// cases (normal values, 0, -1, INT_MIN, INT_MAX, wrapping, shift counts of
// 32 and more, division by zero) and the variables it ends with are checked.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "script_run.h"

namespace kv::e2e {
namespace {

constexpr long kMin = INT_MIN;
constexpr long kMax = INT_MAX;
constexpr long kUnchanged = 777;  // the result register before a built-in that leaves it alone

enum Shape {
    kUpdate,     // Op &%v, b   with v preset to a; the result register checked
    kStore,      // Op &%v, a, b; the result register must stay unchanged
    kResultOf,   // Op a, b (or Op a); the result register is the value
    kCompare,    // NumberCompare &%v, a, c, b
};

struct NumberCase {
    const char* op;
    Shape shape;
    long a, b, c;
    long value;   // the variable (or the result for kResultOf)
    long result;  // the result register (kUpdate) or kUnchanged (kStore)
};

const NumberCase kCases[] = {
    {"NumberAdd", kUpdate, 2, 3, 0, 5, 0},
    {"NumberAdd", kUpdate, kMax, 1, 0, kMin, 0},
    {"NumberAdd", kUpdate, -1, -1, 0, -2, 0},
    {"NumberSubtract", kUpdate, 0, 1, 0, -1, 0},
    {"NumberSubtract", kUpdate, kMin, 1, 0, kMax, 0},
    {"NumberMultiply", kUpdate, -6, 7, 0, -42, 0},
    {"NumberMultiply", kUpdate, kMin, -1, 0, kMin, 0},
    {"NumberMultiply", kUpdate, 65536, 65536, 0, 0, 0},
    {"NumberDivide", kUpdate, -7, 2, 0, -3, -1},
    {"NumberDivide", kUpdate, 7, -2, 0, -3, 1},
    {"NumberDivide", kUpdate, kMin, -1, 0, kMin, 0},
    {"NumberDivide", kUpdate, kMax, kMax, 0, 1, 0},
    {"NumberDivide", kUpdate, 0, 5, 0, 0, 0},
    {"NumberDivide", kUpdate, 9, 0, 0, 0, -1},  // box 1
    {"NumberShiftLeft", kUpdate, 1, 31, 0, kMin, 0},
    {"NumberShiftLeft", kUpdate, 3, 32, 0, 3, 0},
    {"NumberShiftLeft", kUpdate, 1, 33, 0, 2, 0},
    {"NumberShiftLeft", kUpdate, 1, -1, 0, kMin, 0},
    {"NumberShiftRight", kUpdate, -8, 1, 0, 2147483644, 0},
    {"NumberShiftRight", kUpdate, kMin, 31, 0, 1, 0},
    {"NumberShiftRight", kUpdate, -1, 32, 0, -1, 0},
    {"NumberNot", kResultOf, 0, 0, 0, -1, 0},
    {"NumberNot", kResultOf, kMin, 0, 0, kMax, 0},
    {"NumberAndResult", kResultOf, 12, 10, 0, 8, 0},
    {"NumberAndResult", kResultOf, -1, kMin, 0, kMin, 0},
    {"NumberOrResult", kResultOf, 12, 3, 0, 15, 0},
    {"NumberOrResult", kResultOf, 0, 0, 0, 0, 0},
    {"NumberSum", kStore, kMax, 1, 0, kMin, kUnchanged},
    {"NumberSum", kStore, -5, 5, 0, 0, kUnchanged},
    {"NumberDifference", kStore, kMin, 1, 0, kMax, kUnchanged},
    {"NumberDifference", kStore, 3, 10, 0, -7, kUnchanged},
    {"NumberProduct", kStore, kMax, 2, 0, -2, kUnchanged},
    {"NumberProduct", kStore, -3, -4, 0, 12, kUnchanged},
    {"NumberQuotient", kStore, -7, 2, 0, -3, kUnchanged},
    {"NumberQuotient", kStore, kMin, -1, 0, kMin, kUnchanged},
    {"NumberQuotient", kStore, 5, 0, 0, 0, kUnchanged},  // box 2
    {"NumberModulo", kStore, -7, 2, 0, -1, kUnchanged},
    {"NumberModulo", kStore, 7, -2, 0, 1, kUnchanged},
    {"NumberModulo", kStore, kMin, -1, 0, 0, kUnchanged},
    {"NumberModulo", kStore, 7, 0, 0, 0, kUnchanged},
    {"NumberBitAnd", kStore, 0xF0F0, 0xFF00, 0, 0xF000, kUnchanged},
    {"NumberBitOr", kStore, 0xF0F0, 0x0F0F, 0, 0xFFFF, kUnchanged},
    {"NumberBitXor", kStore, -1, kMax, 0, kMin, kUnchanged},
    {"NumberBitNot", kStore, 0, 12345, 0, -1, kUnchanged},
    {"NumberBitNot", kStore, kMax, 0, 0, kMin, kUnchanged},
    {"NumberShl", kStore, 1, 31, 0, kMin, kUnchanged},
    {"NumberShl", kStore, 5, 64, 0, 5, kUnchanged},
    {"NumberShr", kStore, -8, 1, 0, -4, kUnchanged},
    {"NumberShr", kStore, kMin, 31, 0, -1, kUnchanged},
    {"NumberShr", kStore, 16, 36, 0, 1, kUnchanged},
    {"NumberLogicalOr", kStore, 0, 0, 0, 0, kUnchanged},
    {"NumberLogicalOr", kStore, 0, kMin, 0, 1, kUnchanged},
    {"NumberLogicalAnd", kStore, -1, 2, 0, 1, kUnchanged},
    {"NumberLogicalAnd", kStore, 5, 0, 0, 0, kUnchanged},
    {"NumberCompare", kCompare, 1, 2, 1, 1, kUnchanged},
    {"NumberCompare", kCompare, kMin, kMax, 2, 0, kUnchanged},
    {"NumberCompare", kCompare, 2, 2, 3, 1, kUnchanged},
    {"NumberCompare", kCompare, -1, 0, 4, 0, kUnchanged},
    {"NumberCompare", kCompare, kMax, kMax, 5, 1, kUnchanged},
    {"NumberCompare", kCompare, kMax, kMin, 6, 1, kUnchanged},
    {"NumberCompare", kCompare, 1, 1, 7, 0, kUnchanged},
    {"NumberCompare", kCompare, 1, 1, 0, 0, kUnchanged},
};

// The first case variable follows the result register and the predefined numbers.
constexpr int kFirst = 8;

TEST_F(ScriptRun, NumberBuiltinsComputeTheirTable)
{
    const int n = static_cast<int>(std::size(kCases));
    std::string src = ".number nResult\n";
    for (int i = 1; i < kFirst; ++i) src += ".number\n";
    for (int i = 0; i < n; ++i) src += ".number v" + std::to_string(i) + "\n.number r" + std::to_string(i) + "\n";
    src += ".segment main\n";
    for (int i = 0; i < n; ++i) {
        const NumberCase& c = kCases[i];
        std::string v = "&%v" + std::to_string(i), a = std::to_string(c.a), b = std::to_string(c.b);
        src += "  NumberAssign &%nResult, " + std::to_string(kUnchanged) + "\n";
        switch (c.shape) {
        case kUpdate:
            src += "  NumberAssign " + v + ", " + a + "\n  " + c.op + " " + v + ", " + b + "\n";
            break;
        case kStore:
            src += std::string("  ") + c.op + " " + v + ", " + a + ", " + b + "\n";
            break;
        case kResultOf:
            src += std::string("  ") + c.op + " " + a + (std::string(c.op) == "NumberNot" ? "" : ", " + b) + "\n";
            src += "  NumberAssign " + v + ", %nResult\n";
            break;
        case kCompare:
            src += std::string("  ") + c.op + " " + v + ", " + a + ", " + std::to_string(c.c) + ", " + b + "\n";
            break;
        }
        src += "  NumberAssign &%r" + std::to_string(i) + ", %nResult\n";
    }
    // Operands read from variables as well as constants: v0 + v0.
    src += "  NumberAssign &%1, 21\n  NumberAdd &%1, %1\n";
    src += "  ScriptExit\n";

    RunOutcome out = Run(Assemble(src), {}, {{"Setup", 1}, {"Setup", 1}});
    ASSERT_TRUE(out.loaded);
    for (int i = 0; i < n; ++i) {
        const NumberCase& c = kCases[i];
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.a) + ", " + std::to_string(c.b) + ", " +
                     std::to_string(c.c));
        EXPECT_EQ(out.numbers[kFirst + 2 * i], c.value);
        if (c.shape != kResultOf) {
            EXPECT_EQ(out.numbers[kFirst + 2 * i + 1], c.result);
        }
    }
    EXPECT_EQ(out.numbers[1], 42);
    // Both divisions by zero warned with the message, captioned with the product title.
    ASSERT_EQ(out.boxes.size(), 2u);
    for (const DriveResult& box : out.boxes)
        EXPECT_NE(box.all_text().find("divided a number by zero"), std::string::npos) << box.all_text();
}

}  // namespace
}  // namespace kv::e2e

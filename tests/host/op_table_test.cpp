// The operation table: entries checked against the documented built-ins, the
// classes of the operation index, name lookup, and the generated reference.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/op_reference.h"
#include "formats/op_table.h"

using namespace kvfmt;

namespace {

// Numbers given as inclusive ranges, e.g. {{21, 22}, {25, 25}}.
std::set<int> Expand(std::initializer_list<std::pair<int, int>> ranges) {
    // For example, {{21, 22}, {25, 25}} gives {21, 22, 25}; a pair whose first number is above its
    // second adds nothing.
    std::set<int> out;
    for (auto [a, b] : ranges)
        for (int n = a; n <= b; ++n) out.insert(n);
    return out;
}

// Applies the predicate to every entry from 0 to kOpCount - 1 and relies on OpLookup never
// returning null in that range.
std::set<int> OpsWhere(bool (*pred)(const OpInfo&)) {
    std::set<int> out;
    for (int n = 0; n < kOpCount; ++n)
        if (pred(*OpLookup(n))) out.insert(n);
    return out;
}

struct Spot {
    int number;
    const char* name;
    // The reference rows show the layout of flags: the low four bits hold the operand count and
    // the bits above hold behaviour flags. 0xFF marks an invalid entry and 0xF0 an entry with its
    // own layout.
    uint8_t flags;
    bool hasHandler;
    // One letter per operand, separated by commas.
    const char* operands;
    const char* family;
};

// Entries as the built-in descriptions give them.
const Spot kSpots[] = {
    {0, "", kOpInvalid, false, "", "invalid"},
    {1, "FeatureEnable", 1, true, "n", "control"},
    {21, "Reserved021", 0, false, "", "unassigned"},
    {27, "Invalid027", kOpInvalid, false, "", "invalid"},
    {32, "AskOptions", kOpOwnLayout, true, "", "dialog"},
    {33, "NumberAssign", 2, true, "N,n", "control"},
    {34, "JumpIfCompare", 4, true, "r,r,n,n", "control"},
    {37, "IniStringWrite", kOpRefreshMeter | 4, true, "s,s,s,s", "ini"},
    {42, "MessageBox", kOpPrepareMedia | 2, true, "s,n", "dialog"},
    {43, "ScriptExit", 0, true, "", "control"},
    {121, "StringBytesCopy", 5, true, "S,n,S,n,n", "string"},
    {139, "DialogDefine", 8, true, "s,n,s,n,s,n,n,n", "custom-dialog"},
    {180, "LibraryCall", kOpOwnLayout, true, "", "control"},
    {181, "FunctionCall", kOpOwnLayout, true, "", "control"},
    {182, "FunctionEnter", kOpOwnLayout, true, "", "control"},
    {187, "VarAddressString187", 1, true, "S", "struct"},
    {208, "FolderItemReplace", 9, true, "s,s,s,s,s,s,n,s,n", "folder"},
    {239, "IniLineReplace", kOpRefreshMeter | 5, true, "s,s,s,s,s", "ini"},
    {259, "FormatString", kOpOwnLayout, true, "", "string"},
    {260, "FormatMessageBox", kOpOwnLayout, true, "", "string"},
    {280, "ReservedFail280", 2, true, "?,?", "control"},
    {312, "SetupType", kOpPrepareMedia | 5, true, "s,s,s,n,n", "dialog"},
    {335, "RebootListCommit", 0, true, "", "restart"},
    {340, "ActionRequest", 1, true, "n", "control"},
    {365, "Invalid365", kOpInvalid, false, "", "invalid"},
    {366, "ReservedNoOp", 2, true, "?,?", "control"},
    {377, "ComponentTransfer", 3, true, "s,N,n", "media"},
    {381, "Reserved381", 0, false, "", "unassigned"},
    {385, "StructGetById", 5, true, "S,n,s,N,S", "struct"},
    {397, "ComponentViewPropertyGet", 4, true, "n,n,N,S", "component-view"},
    {410, "RegApplyComponentEntries", 1, true, "s", "registry"},
};

}  // namespace

TEST(OpTable, EntriesMatchTheBuiltInDescriptions) {
    // Every listed entry is compared field by field, with its number in the trace.
    for (const Spot& s : kSpots) {
        SCOPED_TRACE(s.number);
        const OpInfo* op = OpLookup(s.number);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->number, s.number);
        EXPECT_STREQ(op->name, s.name);
        EXPECT_EQ(op->flags, s.flags);
        EXPECT_EQ(op->hasHandler, s.hasHandler);
        EXPECT_STREQ(op->operands, s.operands);
        EXPECT_STREQ(op->family, s.family);
    }
}

TEST(OpTable, LookupOutsideTheRangeGivesNothing) {
    // Numbers outside 0..kOpCount - 1 give null. Inside the range each entry's number equals its
    // index, so the table is dense and ordered.
    EXPECT_EQ(OpLookup(-1), nullptr);
    EXPECT_EQ(OpLookup(kOpCount), nullptr);
    EXPECT_EQ(OpLookup(65535), nullptr);
    for (int n = 0; n < kOpCount; ++n) EXPECT_EQ(OpLookup(n)->number, n);
}

// The classes of the operation index: which numbers do not load, which have
// their own layout, which load without a handler.
TEST(OpTable, ClassesMatchTheOperationIndex) {
    EXPECT_EQ(OpsWhere([](const OpInfo& op) { return OpIsInvalid(op); }),
              Expand({{0, 0}, {27, 27}, {45, 45}, {175, 177}, {192, 197}, {365, 365}}));
    EXPECT_EQ(OpsWhere([](const OpInfo& op) { return OpHasOwnLayout(op); }),
              (std::set<int>{32, 180, 181, 182, 259, 260}));
    const std::set<int> noHandler =
        Expand({{21, 22}, {25, 25}, {52, 52}, {56, 57}, {112, 113}, {210, 214}, {230, 233},
                {236, 237}, {243, 243}, {251, 252}, {263, 271}, {297, 303}, {306, 310},
                {319, 320}, {352, 353}, {355, 355}, {361, 361}, {374, 374}, {381, 381}});
    // Invalid entries also lack handlers, which is why they are excluded before comparing.
    EXPECT_EQ(OpsWhere([](const OpInfo& op) { return !op.hasHandler && !OpIsInvalid(op); }),
              noHandler);
    // Without a handler an entry takes no operands and carries no other flag.
    for (int n : noHandler) EXPECT_EQ(OpLookup(n)->flags, 0) << n;
}

TEST(OpTable, BehaviourFlagsOnlyWhereDocumented) {
    // Invalid and own-layout entries are skipped because their flags, 0xFF and 0xF0, have every
    // behaviour bit set.
    auto withBit = [](uint8_t bit) {
        std::set<int> out;
        for (int n = 0; n < kOpCount; ++n) {
            const OpInfo& op = *OpLookup(n);
            if (!OpIsInvalid(op) && !OpHasOwnLayout(op) && (op.flags & bit)) out.insert(n);
        }
        return out;
    };
    EXPECT_EQ(withBit(kOpRefreshMeter), (std::set<int>{37, 238, 239}));
    EXPECT_EQ(withBit(kOpPrepareMedia),
              (std::set<int>{13, 26, 30, 40, 42, 66, 311, 312, 313, 324, 329, 333, 344}));
    EXPECT_EQ(withBit(kOpRefuseExit), std::set<int>{});
    // The bit left between the count and the behaviour flags is never used.
    EXPECT_EQ(withBit(0x10), std::set<int>{});
}

TEST(OpTable, NamesAreUniqueCamelCaseIdentifiers) {
    std::set<std::string> seen;
    // The loop starts at 1 because entry 0 has an empty name.
    for (int n = 1; n < kOpCount; ++n) {
        const std::string name = OpLookup(n)->name;
        SCOPED_TRACE(n);
        ASSERT_FALSE(name.empty());
        // Digits are allowed after the leading capital, as in Reserved021.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0]))) << name;
        for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
    }
}

TEST(OpTable, FindByNameRoundTrips) {
    for (int n = 0; n < kOpCount; ++n) {
        // Entry 0 is included, so its empty name also finds entry 0. The returned pointer must be
        // the same table entry that OpLookup gives.
        const OpInfo* op = OpFind(OpLookup(n)->name);
        ASSERT_NE(op, nullptr) << n;
        EXPECT_EQ(op->number, n);
        EXPECT_EQ(op, OpLookup(n));
    }
    EXPECT_EQ(OpFind("numberassign"), nullptr);  // names are case-sensitive
    // Only exact matches count: a prefix, an extension, an unknown name, a single letter and null
    // all give nothing.
    EXPECT_EQ(OpFind("NumberAssig"), nullptr);
    EXPECT_EQ(OpFind("NumberAssignX"), nullptr);
    EXPECT_EQ(OpFind("ZZZ"), nullptr);
    EXPECT_EQ(OpFind("A"), nullptr);
    EXPECT_EQ(OpFind(nullptr), nullptr);
}

TEST(OpTable, OperandSignaturesAgreeWithOperandCounts) {
    for (int n = 0; n < kOpCount; ++n) {
        const OpInfo& op = *OpLookup(n);
        SCOPED_TRACE(n);
        const std::string sig = op.operands;
        if (OpIsInvalid(op) || OpHasOwnLayout(op)) {
            EXPECT_EQ(sig, "");
            continue;
        }
        // Letters separated by single commas, each a known form.
        int letters = 0;
        for (size_t i = 0; i < sig.size(); ++i) {
            // Commas sit at odd positions and letters at even ones. For example, "s,n" has length
            // 3 and 2 letters.
            if (i % 2 == 1) {
                EXPECT_EQ(sig[i], ',') << sig;
            } else {
                EXPECT_NE(std::strchr("nsNSrip?", sig[i]), nullptr) << sig;
                ++letters;
            }
        }
        // A nonempty signature must have odd length, which rejects a trailing comma such as "s,".
        EXPECT_TRUE(sig.empty() || sig.size() % 2 == 1) << sig;
        EXPECT_EQ(letters, OpOperandCount(op)) << sig;
    }
}

TEST(OpTable, EveryLoadableEntryHasAFamily) {
    // Entry 0 is covered by kSpots, where its family is "invalid".
    for (int n = 1; n < kOpCount; ++n) {
        const OpInfo& op = *OpLookup(n);
        SCOPED_TRACE(n);
        ASSERT_NE(op.family, nullptr);
        if (OpIsInvalid(op)) {
            EXPECT_STREQ(op.family, "invalid");
        } else if (!op.hasHandler) {
            EXPECT_STREQ(op.family, "unassigned");
        } else {
            EXPECT_STRNE(op.family, "");
            EXPECT_STRNE(op.family, "invalid");
            EXPECT_STRNE(op.family, "unassigned");
        }
    }
}

TEST(OpReference, FlagsMeaningInWords) {
    EXPECT_EQ(OpFlagsMeaning(kOpInvalid), "invalid: does not load");
    EXPECT_EQ(OpFlagsMeaning(kOpOwnLayout), "own operand layout");
    EXPECT_EQ(OpFlagsMeaning(0), "0 operands");
    EXPECT_EQ(OpFlagsMeaning(1), "1 operand");
    // The first example has 4 in the count bits plus the 0x80 bit. The second has 2 in the count
    // bits plus two behaviour bits, 0x40 and 0x20.
    EXPECT_EQ(OpFlagsMeaning(0x84), "4 operands, refresh meter");
    EXPECT_EQ(OpFlagsMeaning(0x62), "2 operands, prepare MEDIA, refuse exit");
}

TEST(OpReference, OneRowPerOperation) {
    // The set lists the implemented operations. It fills the last yes/no column, which is why 180
    // reads yes and 181 reads no there.
    const std::string md = OpReferenceMarkdown({1, 37, 180});
    EXPECT_EQ(md.rfind("Generated by `kvops` from `formats/op_table.cpp`", 0), 0u);
    std::istringstream in(md);
    std::vector<std::string> rows;
    // A table row starts with "|" and has a digit at position 2, which skips the heading and
    // separator rows. Rows are in number order, so rows[n] is operation n.
    for (std::string line; std::getline(in, line);)
        if (line.size() > 2 && line[0] == '|' && std::isdigit(static_cast<unsigned char>(line[2])))
            rows.push_back(line);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kOpCount));
    // An em dash stands for an empty name or operand list.
    EXPECT_EQ(rows[0], "| 0 | — | — | 0xFF | invalid: does not load | no | no | invalid |");
    EXPECT_EQ(rows[37],
              "| 37 | `IniStringWrite` | `s,s,s,s` | 0x84 | 4 operands, refresh meter | yes | yes | ini |");
    EXPECT_EQ(rows[180], "| 180 | `LibraryCall` | — | 0xF0 | own operand layout | yes | yes | control |");
    EXPECT_EQ(rows[181], "| 181 | `FunctionCall` | — | 0xF0 | own operand layout | yes | no | control |");
    EXPECT_EQ(rows[381], "| 381 | `Reserved381` | — | 0x00 | 0 operands | no | no | unassigned |");
    // The Implemented column reads back as it was written.
    EXPECT_EQ(OpReferenceImplemented(md), (std::set<int>{1, 37, 180}));
}

TEST(OpReference, NumberListsOfKvdispatch) {
    std::set<int> numbers;
    // LF and CRLF line ends are both accepted. 411, a negative number, trailing letters, commas
    // and leading zeros are refused.
    EXPECT_TRUE(OpParseNumberList("1\n2\r\n410\n", &numbers));
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 410}));
    for (const char* bad : {"411", "-1", "12a", "1,2", "0001"}) {
        std::set<int> out;
        EXPECT_FALSE(OpParseNumberList(bad, &out)) << bad;
    }
}

// docs/operations.md is committed; apart from its Implemented column (which
// the Windows tests check against the dispatch table) it must be what kvops
// prints from the operation table now.
TEST(OpReference, CommittedDocumentIsCurrent) {
    // KV_SOURCE_DIR is a macro naming the source tree.
    const std::string path = std::string(KV_SOURCE_DIR) + "/docs/operations.md";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << path;
    const std::string committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The Implemented column is read from the committed file and fed back, so only the other
    // columns can differ.
    EXPECT_TRUE(committed == OpReferenceMarkdown(OpReferenceImplemented(committed)))
        << path << " is out of date: regenerate it with make ops-docs";
}

// formats/op_numbers.h is committed; it must be what kvops --enum prints.
TEST(OpReference, CommittedOperationNamesAreCurrent) {
    const std::string path = std::string(KV_SOURCE_DIR) + "/formats/op_numbers.h";
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << path;
    const std::string committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Binary mode keeps the stored line ends, so the whole header must match byte for byte.
    EXPECT_TRUE(committed == OpNumbersHeader())
        << path << " is out of date: regenerate it with kvops --enum > formats/op_numbers.h";
}

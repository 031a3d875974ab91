// The update rules as a pure decision over the facts of the entry and the
// target: the always/never bits, the version rule (with its undecided and
// "keep unless the dates say otherwise" outcomes) and the date rule, with
// unsigned comparisons throughout.  Reading the facts of a real file is
// covered at the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "files/dos_time.h"
#include "files/transfer.h"
#include "win_test_support.h"

namespace {

// DOS dates pack the year since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day
// into bits 0 to 4, so 40 << 9 is 2020 and kDate2021 is 512 larger.
constexpr uint16_t kDate2020 = (40 << 9) | (1 << 5) | 1;   // 2020-01-01
constexpr uint16_t kDate2021 = (41 << 9) | (1 << 5) | 1;
// 70 << 9 is 0x8C00, so a signed 16-bit reading of this date would be negative; the "dates compare
// unsigned" row needs it to rank above kDate2021.
constexpr uint16_t kDate2050 = (70 << 9) | (1 << 5) | 1;   // top bit of the DOS date set
// DOS times keep the hour in bits 11 to 15, so this is 12:00:00 and kOneOClock, one hour later, is
// 2048 larger.
constexpr uint16_t kNoon = 12 << 11;
constexpr uint16_t kOneOClock = 13 << 11;

// hasVersion is derived from the halves: Entry(0, 0) stands for a file with no version, and any
// nonzero half counts as versioned; the file is always present with a readable date.
UpdateFacts Entry(uint32_t high, uint32_t low, uint16_t date = kDate2020, uint16_t time = kNoon)
{
    return UpdateFacts{true, high != 0 || low != 0, high, low, true, date, time};
}
// Built exactly as Entry is; only the name differs, so table rows read as entry against target.
UpdateFacts Target(uint32_t high, uint32_t low, uint16_t date = kDate2020, uint16_t time = kNoon)
{
    return UpdateFacts{true, high != 0 || low != 0, high, low, true, date, time};
}
// Default facts; the first table row uses them as a missing target and expects a write even under
// bit 0x2.
UpdateFacts Missing() { return UpdateFacts{}; }
// A versioned target whose date could not be read: hasDate is cleared after Target fills
// everything else.
UpdateFacts Undated(uint32_t high, uint32_t low)
{
    UpdateFacts f = Target(high, low);
    f.hasDate = false;
    return f;
}

// One row: the rule bits, both sets of facts and the expected UpdateRules result.
struct RuleCase {
    const char* what;
    uint32_t rules;
    UpdateFacts entry;
    UpdateFacts target;
    int expected;   // 1 replace, 0 keep
};

// Rows are grouped by bit family: 0x1 and 0x2 first, then the version bits 0x100, 0x200, 0x400,
// then the date bits 0x10, 0x20, 0x40. For example 0x410 on equal versions: 0x400 alone keeps, but
// adding 0x10 lets a newer entry date replace.
const RuleCase kCases[] = {
    {"missing target is always written", 0x2, Entry(1, 0), Missing(), 1},
    {"always", 0x1, Entry(1, 0), Target(2, 0, kDate2021), 1},
    {"always wins over never", 0x3, Entry(1, 0), Target(2, 0), 1},
    {"never", 0x2, Entry(9, 0, kDate2021), Target(1, 0), 0},
    {"no rules replace", 0x0, Entry(1, 0), Target(9, 0, kDate2021), 1},

    {"equal versions, 0x200, no date bits: replaced", 0x200, Entry(1, 2), Target(1, 2), 1},
    {"equal versions, 0x100: replaced", 0x100, Entry(1, 2), Target(1, 2), 1},
    {"equal versions, 0x400 alone: kept", 0x400, Entry(1, 2), Target(1, 2), 0},
    {"equal versions, 0x400|0x10, entry newer date: replaced", 0x410, Entry(1, 2, kDate2021), Target(1, 2), 1},
    {"equal versions, 0x400|0x10, entry older date: kept", 0x410, Entry(1, 2), Target(1, 2, kDate2021), 0},
    {"equal versions, 0x200|0x10, same date: replaced", 0x210, Entry(1, 2), Target(1, 2), 1},
    {"equal versions, 0x200|0x40, same date: kept", 0x240, Entry(1, 2), Target(1, 2), 0},

    {"newer version, 0x200", 0x200, Entry(2, 0), Target(1, 0, kDate2021), 1},
    {"newer in the low half, 0x100", 0x100, Entry(1, 5), Target(1, 4), 1},
    {"older version, 0x200", 0x200, Entry(1, 0, kDate2021), Target(2, 0), 0},
    {"older version, 0x400", 0x400, Entry(1, 0), Target(2, 0), 1},
    {"newer version, 0x400", 0x400, Entry(2, 0), Target(1, 0), 0},
    {"newer version decides before the dates", 0x210, Entry(2, 0), Target(1, 0, kDate2021), 1},
    {"versions compare unsigned", 0x200, Entry(0x80000000u, 0), Target(0x7FFFFFFF, 0), 1},
    {"low halves compare unsigned", 0x200, Entry(1, 0x80000000u), Target(1, 0x7FFFFFFF), 1},

    {"target without version, 0x400: replaced", 0x400, Entry(1, 0), Target(0, 0, kDate2021), 1},
    {"target without version, 0x200: replaced", 0x200, Entry(1, 0), Target(0, 0, kDate2021), 1},
    {"target without version, 0x100|0x10: replaced", 0x110, Entry(1, 0), Target(0, 0, kDate2021), 1},
    {"entry without version, 0x100: kept", 0x100, Entry(0, 0, kDate2021), Target(1, 0), 0},
    {"entry without version, 0x400: kept", 0x400, Entry(0, 0, kDate2021), Target(1, 0), 0},
    {"neither has a version, 0x200: replaced", 0x200, Entry(0, 0), Target(0, 0, kDate2021), 1},
    {"neither has a version, 0x200|0x10: dates decide", 0x210, Entry(0, 0), Target(0, 0, kDate2021), 0},

    {"0x10: newer date replaces", 0x10, Entry(0, 0, kDate2021), Target(0, 0), 1},
    {"0x20: newer time on the same date replaces", 0x20, Entry(0, 0, kDate2020, kOneOClock), Target(0, 0), 1},
    {"0x10: older date is kept", 0x10, Entry(0, 0), Target(0, 0, kDate2021), 0},
    {"0x10: same date and time replace", 0x10, Entry(0, 0), Target(0, 0), 1},
    {"0x40: newer date is kept", 0x40, Entry(0, 0, kDate2021), Target(0, 0), 0},
    {"0x40: older date replaces", 0x40, Entry(0, 0), Target(0, 0, kDate2021), 1},
    {"0x40: same date is kept", 0x40, Entry(0, 0), Target(0, 0), 0},
    {"dates compare unsigned", 0x10, Entry(0, 0, kDate2050), Target(0, 0, kDate2021), 1},
    {"unreadable target date replaces", 0x10, Entry(0, 0), Undated(0, 0), 1},
    {"unreadable date after an undecided version", 0x410, Entry(1, 0), Undated(1, 0), 1},
};

// The streamed text names the row and prints its bits in hex, so a failure points at a single row.
TEST(UpdateRules, DecisionTable)
{
    for (const RuleCase& c : kCases)
        EXPECT_EQ(UpdateRules(c.rules, c.entry, c.target), c.expected) << c.what << " (rules 0x" << std::hex << c.rules
                                                                      << ")";
}

TEST(UpdateRules, VersionRuleOutcomes)
{
    // 2: undecided (the dates or the default decide); 3: kept unless the dates decide.
    EXPECT_EQ(UpdateVersionRule(0x200, Entry(0, 0), Target(0, 0)), 2);
    // Equal versions under 0x200 leave the decision open (2), so the date bits or the default
    // replace decide.
    EXPECT_EQ(UpdateVersionRule(0x200, Entry(1, 0), Target(1, 0)), 2);
    // Equal versions under 0x400 give 3: keep, unless a date bit says to replace.
    EXPECT_EQ(UpdateVersionRule(0x400, Entry(1, 0), Target(1, 0)), 3);
    // Under 0x800 a newer entry leaves the decision open, while equal versions give 0, a plain
    // keep.
    EXPECT_EQ(UpdateVersionRule(0x800, Entry(2, 0), Target(1, 0)), 2);
    EXPECT_EQ(UpdateVersionRule(0x800, Entry(1, 0), Target(1, 0)), 0);
}

TEST(UpdateRules, TargetFactsComeFromTheFile)
{
    TempFolder temp("UpdateFacts");
    UpdateFacts facts;
    // The file was never created, so present comes back false.
    UpdateTargetFacts((temp / "missing.dll").c_str(), &facts);
    EXPECT_FALSE(facts.present);

    // This test program carries version 5.0.0.0.
    char self[MAX_PATH];
    // A null module handle gives the path of this test program; a copy is used so its timestamp
    // can be changed.
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string versioned = temp / "versioned.dll";
    ASSERT_TRUE(CopyFileA(self, versioned.c_str(), FALSE));
    // Sets a known DOS date and time on the copy, so the read-back below can be compared exactly.
    ASSERT_EQ(FileDosTimeSet(versioned.c_str(), kDate2021, kOneOClock), 1);
    UpdateTargetFacts(versioned.c_str(), &facts);
    EXPECT_TRUE(facts.present);
    EXPECT_TRUE(facts.hasVersion);
    EXPECT_EQ(facts.versionHigh, 0x00050000u);
    EXPECT_EQ(facts.versionLow, 0u);
    EXPECT_TRUE(facts.hasDate);
    EXPECT_EQ(facts.dosDate, kDate2021);
    EXPECT_EQ(facts.dosTime, kOneOClock);

    // A text file has no version resource but still has a readable date.
    WriteFileText(temp / "plain.txt", "no version here");
    UpdateTargetFacts((temp / "plain.txt").c_str(), &facts);
    EXPECT_TRUE(facts.present);
    EXPECT_FALSE(facts.hasVersion);
    EXPECT_TRUE(facts.hasDate);
}

}  // namespace

// String built-ins run by the real engine: a few scripts, each computing a
// table of cases (normal texts, empty texts, 1,023-character texts, refused
// results, path shapes, format errors), and the variables they end with are
// checked.  Shift-JIS cases need code page 932 and live in the Windows unit
// tests.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script_run.h"

namespace kv::e2e {
namespace {

// One case: `statement` with {S} for the case's string variable reference,
// {s} for its value and {N} for its number variable reference.  The string
// variable starts as `preset` (capacity `cap`), the number variable as 99.
struct StringCase {
    std::string statement;
    // An empty optional means CheckTable skips this check. Cases are brace-initialized by position
    // (statement, text, result, number, preset, cap, box, button), so a case that sets a later
    // field has to spell out the earlier ones, often as {} or "".
    std::optional<std::string> text;  // the string variable afterwards
    std::optional<long> result;       // the result register afterwards
    std::optional<long> number = {};  // the number variable afterwards
    // Written before the statement only when non-empty. An empty preset leaves the variable as it
    // was declared.
    std::string preset = "";
    // Emitted verbatim into the ".string sN <cap>" declaration. The default -1 is the same value
    // the placeholder strings get. In these tables, a capacity of 6 holds "abcde" but refuses
    // "abcdef".
    int cap = -1;
    // When set, RunTable queues (box, button) as an answer for Run, in case order. The button is
    // ignored when this is null.
    const char* box = nullptr;        // a caption the statement's box shows
    int button = 1;                   // the button pressed on it
};

// RunTable declares 25 placeholder strings first, so statements can still name $0, $3 and $10
// directly. Case string i therefore sits at out.strings index 25 + i.
constexpr int kPlaceholders = 25;  // the predefined string variables come first

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    // Each search resumes after the inserted text, so a replacement is never scanned again. For
    // example, Replace("{S}x{S}", "{S}", "&$s0") gives "&$s0x&$s0".
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

struct TableRun {
    RunOutcome out;
    // Set to cases.size() by RunTable.
    int count = 0;
};

// Runs every case in one script: string i is index 25 + i, number i is
// 8 + 2i and the result register after the statement is 9 + 2i.
TableRun RunTable(ScriptRun* t, const std::vector<StringCase>& cases, const std::string& tail = "")
{
    // nResult is number 0, the result register. Seven unnamed numbers pad indices 1..7, so n0 is
    // at index 8 and r0 at 9. Case 3 thus uses n3 at 14 and r3 at 15.
    std::string src = ".number nResult\n";
    for (int i = 1; i < 8; ++i) src += ".number\n";
    for (size_t i = 0; i < cases.size(); ++i) src += ".number n" + std::to_string(i) + "\n.number r" + std::to_string(i) + "\n";
    // These fill string indices 0..24, the range that kPlaceholders names, ahead of the case
    // strings.
    for (int i = 0; i < kPlaceholders; ++i) src += ".string -1\n";
    for (size_t i = 0; i < cases.size(); ++i) src += ".string s" + std::to_string(i) + " " + std::to_string(cases[i].cap) + "\n";
    src += ".segment main\n";
    std::vector<std::pair<std::string, int>> answers;
    for (size_t i = 0; i < cases.size(); ++i) {
        const StringCase& c = cases[i];
        std::string k = std::to_string(i);
        if (!c.preset.empty()) src += "  StringAssign &$s" + k + ", " + ScriptRun::Literal(c.preset) + "\n";
        // Both registers are reset before every statement. A number variable the statement does
        // not write reads 99 afterwards, as the refused StringToNumber cases expect. A statement
        // that does not set the result register leaves 777 in r_i.
        src += "  NumberAssign &%n" + k + ", 99\n  NumberAssign &%nResult, 777\n";
        // The substitutions run in this order. "&$s3" contains no "{s}" or "{N}", so later passes
        // cannot touch earlier output. For case 2, "StringAppend {S}, {s}" becomes "StringAppend
        // &$s2, $s2".
        std::string s = Replace(Replace(Replace(c.statement, "{S}", "&$s" + k), "{s}", "$s" + k), "{N}", "&%n" + k);
        // The result is copied straight away, because the next case overwrites nResult with 777.
        src += "  " + s + "\n  NumberAssign &%r" + k + ", %nResult\n";
        // Answers exist only for cases that name a box, so the order of answers follows the order
        // of those cases. Boxes shown by `tail` get no answer here.
        if (c.box) answers.push_back({c.box, c.button});
    }
    // `tail` runs after every case and before ScriptExit. It is empty by default.
    src += tail + "  ScriptExit\n";
    TableRun run;
    run.out = t->Run(t->Assemble(src), {}, answers);
    run.count = static_cast<int>(cases.size());
    return run;
}

void CheckTable(const TableRun& run, const std::vector<StringCase>& cases)
{
    // An ASSERT failure returns only from CheckTable. The calling test then goes on to its own
    // checks.
    ASSERT_TRUE(run.out.loaded);
    for (size_t i = 0; i < cases.size(); ++i) {
        const StringCase& c = cases[i];
        // The statement and preset are truncated, so traces for the 1,023-character literals stay
        // readable.
        SCOPED_TRACE(c.statement.substr(0, 120) + " (preset " + c.preset.substr(0, 40) + ")");
        if (c.text) {
            // at() throws if the run produced no string at that index, which fails the test
            // instead of reading a default.
            EXPECT_EQ(run.out.strings.at(kPlaceholders + static_cast<int>(i)), *c.text);
        }
        if (c.result) {
            EXPECT_EQ(run.out.numbers.at(9 + 2 * static_cast<int>(i)), *c.result);
        }
        if (c.number) {
            EXPECT_EQ(run.out.numbers.at(8 + 2 * static_cast<int>(i)), *c.number);
        }
    }
}

std::string Long(size_t n, char first = 'a')
{
    std::string s;
    // The letters cycle from `first` with period 26. In Long(1023) the first 'z' is at index 25,
    // which is what the StringFind "z" case expects.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
    return s;
}

// Expected inside the text of every box raised by a refused, too-long result.
const char kTooLong[] = "too long for the variable";
// Used both as the button to press and as the result register value the box statement leaves.
constexpr int kOk = 1, kCancel = 2;  // the OK and Cancel buttons of a message box

TEST_F(ScriptRun, StringCopyJoinCutSearchConvert)
{
    const std::string k1023 = Long(1023);
    // In the StringAssign and StringConcat cases that name box "Setup", the result is too long for
    // the variable. The text stays unchanged, the register still reads 0, and a box is expected. A
    // 1,023-character text plus "x" makes 1,024, which is refused for a capacity -1 variable.
    // Exactly 1,023 characters, joined from 1,000 + 23, is accepted.
    const std::vector<StringCase> cases = {
        // Copy and join; a result the variable cannot hold is refused and the old text stays.
        {"StringAssign {S}, \"hello\"", "hello", 0},
        {"StringAssign {S}, \"\"", "", 0, {}, "old"},
        {"StringAssign {S}, " + ScriptRun::Literal(k1023), k1023, 0},
        {"StringAssign {S}, \"abcdef\"", "abc", 0, {}, "abc", 6, "Setup"},
        {"StringAssign {S}, \"abcde\"", "abcde", 0, {}, "abc", 6},
        {"StringAppend {S}, \"bar\"", "foobar", 0, {}, "foo"},
        {"StringAppend {S}, \"\"", "foo", 0, {}, "foo"},
        {"StringAppend {S}, {s}", "abab", 0, {}, "ab"},
        // A growable variable holding 1,023 characters has grown to capacity 1,033.
        {"StringAppend {S}, \"x\"", k1023 + "x", 0, {}, k1023},
        {"StringConcat {S}, " + ScriptRun::Literal(k1023) + ", \"x\"", "old", 0, {}, "old", -1, "Setup"},
        {"StringConcat {S}, \"ab\", \"cd\"", "abcd", 0, {}, "old"},
        {"StringConcat {S}, \"\", \"\"", "", 0, {}, "old"},
        {"StringConcat {S}, " + ScriptRun::Literal(k1023.substr(0, 1000)) + ", " + ScriptRun::Literal(k1023.substr(1000)),
         k1023, 0},
        // Compare, length, cut, search.
        {"StringCompareNoCase \"abc\", \"ABC\"", {}, 0},
        {"StringCompareNoCase \"a\", \"b\"", {}, -1},
        {"StringCompareNoCase \"b\", \"A\"", {}, 1},
        {"StringLength \"\"", {}, 0},
        {"StringLength \"abc\"", {}, 3},
        {"StringLength " + ScriptRun::Literal(k1023), {}, 1023},
        {"StringSubstring {S}, \"abcdef\", 2, 3", "cde", 3},
        {"StringSubstring {S}, \"abcdef\", 6, 3", "", 0, {}, "old"},
        {"StringSubstring {S}, \"abcdef\", 4, 100", "ef", 2},
        {"StringSubstring {S}, \"abcdef\", -5, 2", "ab", 2},
        {"StringSubstring {S}, \"abcdef\", 1, -1", "", 0, {}, "old"},
        {"StringSubstring {S}, \"abcdef\", 0, 0", "", 0},
        {"StringFind \"MY SETUP.EXE\", \"Setup\"", {}, 3},
        {"StringFind \"abc\", \"x\"", {}, -1},
        {"StringFind \"abc\", \"\"", {}, 0},
        {"StringFind \"\", \"a\"", {}, -1},
        {"StringFind " + ScriptRun::Literal(k1023) + ", \"z\"", {}, 25},
        // Conversions.
        {"StringToNumber {N}, \"0\"", {}, 0, 0},
        {"StringToNumber {N}, \"abc\"", {}, -1, 99},
        {"StringToNumber {N}, \" 12x\"", {}, 0, 12},
        {"StringToNumber {N}, \"\\t -2147483648 \"", {}, 0, -2147483648L},
        {"StringToNumber {N}, \"+2147483647\"", {}, 0, 2147483647},
        {"StringToNumber {N}, \"\"", {}, -1, 99},
        {"StringToNumber {N}, \"-0\"", {}, -1, 99},
        {"NumberToString {S}, -2147483648", "-2147483648", 0},
        {"NumberToString {S}, 0", "0", 0},
        {"NumberToString {S}, 2147483647", "2147483647", 0},
        {"NumberToString {S}, -1", "-1", 0},
        {"StringToLower {S}, \"ABC def [Z]\\xC4\"", "abc def [z]\xC4", 0},
        {"StringToUpper {S}, \"abc DEF z\\xE9\"", "ABC DEF Z\xC9", 0},
        {"StringToUpper {S}, \"\"", "", 0, {}, "old"},
        // A list that is not a valid string list.
        {"StringTokenize 0, \"a,b\", \",\"", {}, -1},
        {"StringTokenize 12345, \"a,b\", \",\"", {}, -1},
    };
    // Every case runs in a single script, so the boxes and answers are shared across the whole
    // table.
    TableRun run = RunTable(this, cases);
    CheckTable(run, cases);
    // Exactly two cases name a box ("Setup" for the refused StringAssign and StringConcat). Both
    // boxes must carry the too-long message.
    ASSERT_EQ(run.out.boxes.size(), 2u);
    for (const DriveResult& box : run.out.boxes)
        EXPECT_NE(box.all_text().find(kTooLong), std::string::npos) << box.all_text();
}

TEST_F(ScriptRun, StringBytesPathsReservedAndEnvironment)
{
    // Byte values read as signed, so "\xE9" gives -23. StringByteSet keeps only the low byte, so
    // 0x161 stores 0x61 and "abc" is unchanged. StringBytesCopy accepts offset 8 with length 1 in
    // a capacity-10 buffer but refuses length 2. PathShortName on "C:\\Program Files\\" has no
    // fixed expected text; it is checked after the run.
    const std::vector<StringCase> cases = {
        // Byte access, checked against the capacity (10), not the text length.
        {"StringByteGet {N}, {S}, 0", {}, 0, 65, "AB", 10},
        {"StringByteGet {N}, {S}, 9", {}, 0, 0, "AB", 10},
        {"StringByteGet {N}, {S}, 10", {}, -1, 99, "AB", 10},
        {"StringByteGet {N}, {S}, -1", {}, -1, 99, "AB", 10},
        {"StringByteGet {N}, {S}, 0", {}, 0, -23, "\xE9", 10},
        {"StringByteSet {S}, 1, 90", "aZc", 0, {}, "abc", 10},
        {"StringByteSet {S}, 0, 0x161", "abc", 0, {}, "\x61" "bc", 10},
        {"StringByteSet {S}, 10, 65", "abc", -1, {}, "abc", 10},
        {"StringByteSet {S}, -1, 65", "abc", -1, {}, "abc", 10},
        {"StringBytesCopy {S}, 1, {S}, 3, 2", "xdede", 0, {}, "xxxde", 10},
        {"StringBytesCopy {S}, 8, {S}, 0, 1", "abc", 0, {}, "abc", 10},
        {"StringBytesCopy {S}, 8, {S}, 0, 2", "abc", -1, {}, "abc", 10},
        {"StringBytesCopy {S}, 0, {S}, 9, 1", "abc", -1, {}, "abc", 10},
        {"StringBytesCopy {S}, 0, {S}, 1, -1", "abc", -1, {}, "abc", 10},
        {"StringBytesCopy {S}, 2147483647, {S}, 0, 2147483647", "abc", -1, {}, "abc", 10},
        // Drives.
        {"PathDriveGet \"  C:\\\\dir \", {S}", "C:", 0},
        {"PathDriveGet \"C\", {S}", "old", -1, {}, "old"},
        {"PathDriveGet \"\\\\dir\", {S}", "old", -1, {}, "old"},
        {"PathDriveStrip \" C:\\\\dir\\\\f.txt\", {S}", "\\dir\\f.txt", 0},
        {"PathDriveStrip \"nodrive\", {S}", "old", -1, {}, "old"},
        // Joining.
        {"PathAppend {S}, \"Dir\"", "C:\\Dir", 0, {}, "C:"},
        {"PathAppend {S}, \"\\\\B\"", "C:\\B", 0, {}, "C:"},
        {"PathAppend {S}, \"\\\\B\"", "C:\\A\\B", 0, {}, "C:\\A"},
        {"PathAppend {S}, \"B\"", "C:\\A\\B", 0, {}, "C:\\A\\"},
        {"PathAppend {S}, \"x\"", "\\x", 0},
        {"PathJoin {S}, \"C:\", \"Dir\"", "C:\\Dir", 0},
        {"PathJoin {S}, \"C:\\\\A\\\\\", \"\\\\B\"", "C:\\A\\B", 0},
        {"PathJoin {S}, \"\\\\\\\\srv\\\\share\", \"f\"", "\\\\srv\\share\\f", 0},
        // Parts of a path.
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 0", "C:", 0},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 1", "C:\\Dir\\", 0},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 2", "\\Dir\\", 0},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 3", "File.Txt", 0},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 4", "File", 0},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 5", "Txt", 0},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", 6", "", -1, {}, "old"},
        {"PathPartGet {S}, \"C:\\\\Dir\\\\File.Txt\", -1", "", -1, {}, "old"},
        {"PathPartGet {S}, \" a\\\\b\\\\f.tar.gz\\t\", 1", ".\\a\\b\\", 0},
        {"PathPartGet {S}, \"a\\\\b\\\\f.tar.gz\", 2", "a\\b\\", 0},
        {"PathPartGet {S}, \"a\\\\b\\\\f.tar.gz\", 5", "gz", 0},
        {"PathPartGet {S}, \"name.\", 3", "name", 0},
        {"PathPartGet {S}, \"C:\\\\dir\\\\.\", 3", "", 0, {}, "old"},
        {"PathPartGet {S}, \"f.txt\", 1", "", 0, {}, "old"},
        {"PathPartGet {S}, \"\\\"C:\\\\My Dir\\\\f.txt\\\"\", 1", "\"C:\\My Dir\\\"", 0},
        // Trailing backslash, quotes.
        {"PathTrailingBackslashRemove {S}", "C:\\dir", 0, {}, "C:\\dir\\"},
        {"PathTrailingBackslashRemove {S}", "C:\\", 0, {}, "C:\\"},
        {"PathTrailingBackslashRemove {S}", "", 0, {}, "\\"},
        {"PathTrailingBackslashRemove {S}", "", 0},
        {"PathQuote {S}, 1", "\"C:\\My Dir\"", 0, {}, "C:\\My Dir"},
        {"PathQuote {S}, 1", "C:\\Dir", 0, {}, "C:\\Dir"},
        {"PathQuote {S}, 1", "\"C:\\My Dir\"", 0, {}, "\"C:\\My Dir\""},
        {"PathQuote {S}, 0", "C:\\My Dir", 0, {}, "\"C:\\My\" Dir\""},
        // Short and long forms, from the Wine drive.
        {"PathShortName {S}", {}, 0, {}, "C:\\Program Files\\"},
        {"PathShortName {S}", "C:\\windows", 0, {}, "C:\\windows\\"},
        {"PathShortName {S}", "", -1},
        {"PathShortName {S}", "C:\\no such dir", -1, {}, "C:\\no such dir"},
        {"PathLongName {S}", "C:\\windows\\system32\\", 0, {}, "C:\\WINDOWS\\SYSTEM32\\"},
        {"PathLongName {S}", "C:\\windows\\system32", 0, {}, "C:\\Windows\\System32"},
        {"PathLongName {S}", "C:\\", 0, {}, "C:\\"},
        {"PathLongName {S}", "C:\\WINDOWS\\nothing", -1, {}, "C:\\WINDOWS\\nothing"},
        {"PathLongName {S}", "C:\\WIN*", -1, {}, "C:\\WIN*"},
        {"PathLongName {S}", "", -1},
        // The environment.
        {"EnvironmentGet \"WINDIR\", {S}", "C:\\windows", 0},
        {"EnvironmentGet \"KV_SURELY_NOT_SET\", {S}", "old", -1, {}, "old"},
        {"EnvironmentGet \"\", {S}", "old", -1, {}, "old"},
        // The reserved texts: the selector tables and their ends.
        {"ReservedTextSet 1, \"t1\"", {}, 0},
        {"ReservedTextSet 5, \"t5\"", {}, 0},
        {"ReservedTextSet 6, \"t6\"", {}, 0},
        {"ReservedTextSet 14, \"t14\"", {}, 0},
        {"ReservedTextSet 15, \"t15\"", {}, -1},
        {"ReservedTextSet 0, \"t0\"", {}, -1},
        {"ReservedPairFirstSet 3, \"f3\"", {}, 0},
        {"ReservedPairFirstSet 9, \"f9\"", {}, 0},
        {"ReservedPairFirstSet 10, \"f10\"", {}, -1},
        {"ReservedPairSecondSet 1, \"p1\"", {}, 0},
        {"ReservedPairSecondSet 9, \"p9\"", {}, 0},
        {"ReservedPairSecondSet -1, \"p\"", {}, -1},
        // The directory stack keeps TARGETDIR ($3) and SRCDIR ($0) in pairs.
        {"StringAssign &$3, \"C:\\\\T1\"\n  StringAssign &$0, \"C:\\\\S1\"\n  DirectoriesPush 0x10000", {}, 1},
        {"StringAssign &$3, \"C:\\\\T2\"\n  DirectoriesPush 0x10000", {}, 2},
        {"StringAssign &$3, \"X\"\n  StringAssign &$0, \"Y\"\n  DirectoriesPop 0x10000\n  NumberAssign {N}, %nResult\n"
         "  StringConcat {S}, $3, $0",
         "C:\\T2C:\\S1", 0, 1},
        {"DirectoriesPop 0x10000\n  NumberAssign {N}, %nResult\n  StringConcat {S}, $3, $0", "C:\\T1C:\\S1", 0, 0},
        {"DirectoriesPop 0x10000", {}, -1},
        {"DirectoriesPush 1", {}, -2},
        {"DirectoriesPop 0", {}, -2},
    };
    // Errors in this table raise no box that the cases answer, since no case names one.
    TableRun run = RunTable(this, cases);
    CheckTable(run, cases);
    // This maps each accepted selector to the negative string index it lands at, as the run
    // reports it. The order is not monotonic: text selector 5 is at -6 while 6 is at -5.
    const std::map<int, std::string> reserved = {{-1, "t1"}, {-6, "t5"}, {-5, "t6"}, {-29, "t14"},
                                                 {-21, "f3"}, {-33, "f9"}, {-13, "p1"}, {-32, "p9"}};
    for (const auto& [index, text] : reserved) EXPECT_EQ(run.out.strings.at(index), text) << index;
    // Selectors outside the tables stored nothing.
    for (const auto& [index, text] : run.out.strings) {
        if (index < 0) {
            EXPECT_EQ(text.find("t15"), std::string::npos) << index;
        }
    }
    // The short form of a long name: 8.3 characters with the tail the file system chose.
    for (size_t i = 0; i < cases.size(); ++i) {
        // This case has no `text`, so CheckTable skipped it. It is found again by its statement
        // and preset.
        if (cases[i].statement == "PathShortName {S}" && cases[i].preset == "C:\\Program Files\\") {
            std::string shortName = run.out.strings.at(kPlaceholders + static_cast<int>(i));
            // rfind with position 0 is a prefix test. The size bound allows "C:\\" plus at most an
            // 8-character name: 3 + 8 = 11.
            EXPECT_EQ(shortName.rfind("C:\\PROG", 0), 0u) << shortName;
            EXPECT_NE(shortName.find('~'), std::string::npos) << shortName;
            EXPECT_EQ(shortName.find(' '), std::string::npos) << shortName;
            EXPECT_LE(shortName.size(), 11u) << shortName;
        }
    }
    // The untouched reserved texts keep their resource texts.
    EXPECT_EQ(run.out.strings.at(-2), "Setup Warning");
}

TEST_F(ScriptRun, FormatStringConversionsAndErrors)
{
    const std::string k1023 = Long(1023);
    // The error codes follow from the cases. -3 is an argument of the wrong kind for its
    // conversion, -4 is too few or too many arguments, and -2 is a conversion the format does not
    // know ("%x", "% d", "%q" or a trailing "%"). "%c" keeps the low byte, so 0x169 prints 'i'. A
    // width of 99999999999 is cut to 1,022 spaces plus "1", which is 1,023 bytes. FormatMessageBox
    // leaves the pressed button in the result register. Its empty caption shows as "Setup
    // Message".
    const std::vector<StringCase> cases = {
        {"FormatString {S}, \"%d of %s\", 3, \"ten\"", "3 of ten", 0},
        {"FormatString {S}, \"100%%\"", "100%", 0},
        {"FormatString {S}, \"%i|%ld|%u|%c%c\", -2147483648, 2147483647, -1, 72, 0x169", "-2147483648|2147483647|4294967295|Hi",
         0},
        {"FormatString {S}, \"[%5d][%-5d][%05d][%.3d][%05d]\", 7, 7, 7, 7, -7", "[    7][7    ][00007][007][-0007]", 0},
        {"FormatString {S}, \"[%6s][%-4s][%.2s][%s]\", \"ab\", \"ab\", \"abcdef\", \"\"", "[    ab][ab  ][ab][]", 0},
        {"FormatString {S}, \"%s/%d\", {s}, %1", "in/0", 0, {}, "in"},
        {"FormatString {S}, \"%l!\", 5", "5!", 0},
        // Errors leave the variable as it was.
        {"FormatString {S}, \"%d\", \"str\"", "old", -3, {}, "old"},
        {"FormatString {S}, \"%s %s\", \"a\", 5", "old", -3, {}, "old"},
        {"FormatString {S}, \"%d %d\", 1", "old", -4, {}, "old"},
        {"FormatString {S}, \"%s\"", "old", -4, {}, "old"},
        {"FormatString {S}, \"%d\", 1, 2", "old", -4, {}, "old"},
        {"FormatString {S}, \"no conversions\", \"extra\"", "old", -4, {}, "old"},
        {"FormatString {S}, \"%x\", 1", "old", -2, {}, "old"},
        {"FormatString {S}, \"50% done %d\", 1", "old", -2, {}, "old"},
        {"FormatString {S}, \"ends with %\"", "old", -2, {}, "old"},
        {"FormatString {S}, \"%d %q\", \"s\"", "old", -2, {}, "old"},
        // Widths and texts beyond the 1,024-byte result are bounded to 1,023 bytes.
        {"FormatString {S}, \"%99999999999d\", 1", std::string(1022, ' ') + "1", 0},
        {"FormatString {S}, \"%s%s\", " + ScriptRun::Literal(k1023) + ", \"tail\"", k1023, 0},
        {"FormatString {S}, \"%.99999s\", \"abc\"", "abc", 0},
        // Too long for its variable: refused, the format itself succeeded.
        {"FormatString {S}, \"%s\", \"abcdef\"", "abc", 0, {}, "abc", 6, "Setup"},
        // The message box: its text, caption and answer; format errors show none.
        {"FormatMessageBox 0x10001, \"Format Box One\", \"Copied %d files to %s\", 12, \"C:\\\\App\"", {}, kOk,
         {}, "", -1, "Format Box One"},
        {"FormatMessageBox 1, \"Format Box Two\", \"Cancel me %s\", \"now\"", {}, kCancel, {}, "", -1,
         "Format Box Two", kCancel},
        {"FormatMessageBox 0, \"\", \"No caption\"", {}, kOk, {}, "", -1, "Setup Message"},
        {"FormatMessageBox 0x10002, \"Format Box Three\", \"%d\"", {}, -4},
    };
    TableRun run = RunTable(this, cases);
    CheckTable(run, cases);
    // There are four boxes, in statement order: the refused "abcdef", then Format Box One, Format
    // Box Two and the uncaptioned one. The "%d" FormatMessageBox fails with -4 and adds none.
    ASSERT_EQ(run.out.boxes.size(), 4u);
    EXPECT_NE(run.out.boxes[0].all_text().find(kTooLong), std::string::npos) << run.out.boxes[0].all_text();
    EXPECT_NE(run.out.boxes[1].all_text().find("Copied 12 files to C:\\App"), std::string::npos)
        << run.out.boxes[1].all_text();
    EXPECT_NE(run.out.boxes[2].all_text().find("Cancel me now"), std::string::npos) << run.out.boxes[2].all_text();
    EXPECT_NE(run.out.boxes[3].all_text().find("No caption"), std::string::npos) << run.out.boxes[3].all_text();
}

}  // namespace
}  // namespace kv::e2e

namespace kv::e2e {
namespace {

// Gives these tests their own fixture name, with nothing added to ScriptRun.
class StringTableRun : public ScriptRun {};

TEST_F(StringTableRun, ValuesComeFromTheSupportDirectoryTable)
{
    write_file(work_ + "/value.shl", "[info]\r\nignored=1\r\n[data]\r\nProduct=Corvane Demo\r\nGreeting=Hello\\nWorld\r\n");
    std::string src;
    // Twenty-five strings of capacity 260 come first, so sProduct, sGreeting and sMissing land at
    // 25, 26 and 27. Unlike RunTable, no numbers are padded: nResult is 0 and n1..n3 are 1..3.
    for (int i = 0; i < 25; ++i) src += ".string 260\n";
    src += R"(
.string sProduct 260
.string sGreeting 260
.string sMissing 260
.number nResult
.number n1
.number n2
.number n3
.segment main
  StringTableGet "Product", &$sProduct
  NumberAssign &%n1, %nResult
  StringTableGet "Greeting", &$sGreeting
  NumberAssign &%n2, %nResult
  StringTableGet "NoSuchName", &$sMissing
  NumberAssign &%n3, %nResult
  ScriptExit
)";
    // The single queued answer, with an empty caption and button 1, is for the not-found box.
    RunOutcome out = Run(Assemble(src), {}, {{"", 1}});
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.strings[25], "Corvane Demo");
    EXPECT_EQ(out.numbers[1], 0);
    EXPECT_EQ(out.strings[26], "Hello\r\nWorld");
    EXPECT_EQ(out.numbers[2], 0);
    // A missing name sets -1 and raises the box checked below. sMissing's text is not checked.
    EXPECT_EQ(out.numbers[3], -1);
    ASSERT_EQ(out.boxes.size(), 1u);
    EXPECT_NE(out.boxes[0].all_text().find("NoSuchName - entry not found in the string table."), std::string::npos)
        << out.boxes[0].all_text();
}

}  // namespace
}  // namespace kv::e2e

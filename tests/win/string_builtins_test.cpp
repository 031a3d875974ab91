// String built-ins called directly: double-byte text under code page 932
// (where a trail byte can equal a backslash or a letter), string-list
// tokenizing, and the engine string table read from "value.shl".
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/engine_list.h"
#include "app/engine_setup.h"
#include "core/executor.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "files/support_files.h"
#include "slot_builder.h"
#include "win_test_support.h"

namespace {

constexpr int kVar = 1;  // a global string of capacity 80

// Shift-JIS characters whose trail byte is a backslash (0x5C) or a letter (0x41).
#define SJIS_BACKSLASH_TRAIL "\x95\x5C"
#define SJIS_LETTER_TRAIL "\x83\x41"

class StringBuiltins : public ::testing::Test {
protected:
    // Registers the built-in handlers before each test; the TestScript member has already built a
    // running script context and fresh variable tables.
    void SetUp() override { EngineRegisterAll(); }
    // Seeds the result with 777 so a handler that never sets one shows up as a mismatch, runs
    // operation op over the builder's slots, and returns number variable 0.
    int Call(int op, SlotBuilder& b)
    {
        SetResult(777);
        CallBuiltin(b.At(static_cast<uint16_t>(op)), &script_.context);
        return GetNumberVar(0);
    }
    TestScript script_;
};

class StringBuiltinsDbcs : public StringBuiltins {
protected:
    void SetUp() override
    {
        StringBuiltins::SetUp();
        // Code page 932 makes the text helpers treat lead bytes as starting two-byte characters;
        // TearDown passes 0 so later tests are not affected.
        TextSetCodePageForTest(932);
    }
    void TearDown() override { TextSetCodePageForTest(0); }
};

struct DbcsCase {
    const char* what;
    int op;
    const char* preset;  // the variable before the call
    void (*operands)(SlotBuilder&);
    const char* text;    // the variable afterwards
    int result;
};

TEST_F(StringBuiltinsDbcs, TrailBytesAreNeverSeparatorsOrLetters)
{
    // The op numbers go straight to CallBuiltin. Substring positions count characters from 0:
    // start 1, count 2 over two double-byte characters and "abc" takes the second character and
    // "a", three bytes, and the expected result equals that byte length, as it does (2) in the
    // next case, where start 1, count 1 after "a" takes the whole double-byte character.
    const DbcsCase cases[] = {
        {"substring counts characters", 48, "",
         [](SlotBuilder& b) { b.Index(kVar).Str("\x82\xA0\x82\xA2" "abc").Num(1).Num(2); }, "\x82\xA2" "a", 3},
        {"substring never splits a character", 48, "",
         [](SlotBuilder& b) { b.Index(kVar).Str("a" SJIS_BACKSLASH_TRAIL "b").Num(1).Num(1); }, SJIS_BACKSLASH_TRAIL, 2},
        {"lower case leaves trail bytes", 218, "",
         [](SlotBuilder& b) { b.Index(kVar).Str(SJIS_LETTER_TRAIL "B"); }, SJIS_LETTER_TRAIL "b", 0},
        {"a trail backslash is no trailing separator", 46, "C:\\" SJIS_BACKSLASH_TRAIL,
         [](SlotBuilder& b) { b.Index(kVar).Str("x"); }, "C:\\" SJIS_BACKSLASH_TRAIL "\\x", 0},
        {"joining after a real separator", 293, "",
         [](SlotBuilder& b) { b.Index(kVar).Str("C:\\" SJIS_BACKSLASH_TRAIL "\\").Str("\\x"); },
         "C:\\" SJIS_BACKSLASH_TRAIL "\\x", 0},
        {"a trail backslash is not removed", 339, "C:\\" SJIS_BACKSLASH_TRAIL,
         [](SlotBuilder& b) { b.Index(kVar); }, "C:\\" SJIS_BACKSLASH_TRAIL, 0},
        {"file name with a trail backslash", 217, "",
         [](SlotBuilder& b) { b.Index(kVar).Str("C:\\d\\" SJIS_BACKSLASH_TRAIL ".txt").Num(3); },
         SJIS_BACKSLASH_TRAIL ".txt", 0},
        {"directory ending in a trail backslash", 217, "",
         [](SlotBuilder& b) { b.Index(kVar).Str("C:\\" SJIS_BACKSLASH_TRAIL "\\f").Num(2); },
         "\\" SJIS_BACKSLASH_TRAIL "\\", 0},
        {"quotes are removed around double-byte text", 346, "\"" SJIS_BACKSLASH_TRAIL "\"",
         [](SlotBuilder& b) { b.Index(kVar).Num(0); }, SJIS_BACKSLASH_TRAIL, 0},
    };
    for (const DbcsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case shares kVar, so the preset is written anew each time; an empty preset clears
        // what the previous case left.
        SetStringVar(kVar, c.preset);
        SlotBuilder b;
        c.operands(b);
        EXPECT_EQ(Call(c.op, b), c.result);
        EXPECT_EQ(std::string(StringVarText(kVar)), c.text);
    }
}

TEST_F(StringBuiltinsDbcs, FindComparesDoubleByteCharactersAsPairs)
{
    // Find gives a character index from 0, compared without case: in the first text (a double-byte
    // character, a backslash, "x") the backslash is at index 1 although its byte offset is 2, and
    // "X" finds "x" at 2. A trail byte 0x41 never matches: the third case finds the real "a" at 1
    // and the last gives -1.
    struct {
        const char* text;
        const char* pattern;
        int position;
    } cases[] = {
        {SJIS_BACKSLASH_TRAIL "\\x", "\\", 1},
        {SJIS_BACKSLASH_TRAIL "\\x", "X", 2},
        {SJIS_LETTER_TRAIL "a", "a", 1},
        {"ab" SJIS_LETTER_TRAIL, SJIS_LETTER_TRAIL, 2},
        {SJIS_LETTER_TRAIL, "A", -1},
    };
    for (const auto& c : cases) {
        SlotBuilder b;
        b.Str(c.text).Str(c.pattern);
        EXPECT_EQ(Call(49, b), c.position) << c.pattern;
    }
}

// The tokens of the list, in order.
std::vector<std::string> Tokens(EngineList* list)
{
    std::vector<std::string> out;
    // Walks through ListFirst and ListNext, which keep the position inside the list, and reads
    // each element as a C string.
    for (void* e = ListFirst(list); e; e = ListNext(list)) out.push_back(static_cast<const char*>(e));
    return out;
}

TEST_F(StringBuiltinsDbcs, TokenizeKeepsDoubleByteCharactersWhole)
{
    EngineList* list = ListCreate(0);
    SlotBuilder b;
    // The target list goes in as a number operand holding its address; the backslash delimiter
    // splits only at the real backslash, never at the trail byte.
    b.Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(list))).Str(SJIS_BACKSLASH_TRAIL "\\a").Str("\\");
    EXPECT_EQ(Call(220, b), 0);
    EXPECT_EQ(Tokens(list), (std::vector<std::string>{SJIS_BACKSLASH_TRAIL, "a"}));
    ListDestroy(list);
}

TEST_F(StringBuiltins, TokenizeSplitsAsTheDelimitersSay)
{
    // Each list starts with "before" so the check shows tokens are appended. By the table, doubled
    // commas give an empty token and a trailing comma an empty last token, while a leading comma,
    // doubled spaces and the run ") (" give none; empty text adds nothing.
    struct {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a  b", " ", {"a", "b"}},
        {"a,", ",", {"a", ""}},
        {"a,,", ",", {"a", "", ""}},
        {",a", ",", {"a"}},
        {"(x) (y)\tz", "() \t", {"x", "y", "z"}},
        {"k=v;w", "=;", {"k", "v", "w"}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
    };
    for (const auto& c : cases) {
        EngineList* list = ListCreate(0);
        ListAppend(list, "before");
        SlotBuilder b;
        b.Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(list))).Str(c.text).Str(c.delimiters);
        EXPECT_EQ(Call(220, b), 0) << c.text;
        std::vector<std::string> expected{"before"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(Tokens(list), expected) << c.text << " with " << c.delimiters;
        ListDestroy(list);
    }
}

TEST_F(StringBuiltins, TokenizeWithoutDelimitersReadsZeroSeparatedStrings)
{
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(kVar, &capacity);
    ASSERT_GE(capacity, 12);
    // With an empty delimiter the text is read as zero-terminated strings ending at an empty one:
    // the 9 bytes "one", 0, "two", 0, 0 give two tokens. StrVar passes the variable itself, so the
    // embedded zeros reach the handler instead of being cut by a literal's length.
    std::memcpy(buffer, "one\0two\0\0", 9);
    EngineList* list = ListCreate(0);
    SlotBuilder b;
    b.Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(list))).StrVar(kVar).Str("");
    EXPECT_EQ(Call(220, b), 0);
    EXPECT_EQ(Tokens(list), (std::vector<std::string>{"one", "two"}));
    ListDestroy(list);
    // A list of records is not a string list.
    EngineList* records = ListCreate(8);
    SlotBuilder bad;
    bad.Num(static_cast<int32_t>(reinterpret_cast<uintptr_t>(records))).Str("a,b").Str(",");
    // A list made with 8-byte records is refused with -1 and left empty.
    EXPECT_EQ(Call(220, bad), -1);
    EXPECT_EQ(ListCount(records), 0);
    ListDestroy(records);
}

class StringTable : public StringBuiltins {
protected:
    void SetUp() override
    {
        // The table is unloaded before and after each test, so every test starts without one and
        // loads its own from folder_.
        StringBuiltins::SetUp();
        BindEngineResources();
        StringTableUnload();
    }
    void TearDown() override { StringTableUnload(); }
    // StringTableGet of `name` into the growable variable (preset "old").
    int Get(const char* name)
    {
        SetStringVar(kGrowable, "old");
        SlotBuilder b;
        b.Str(name).Index(kGrowable);
        return Call(274, b);
    }
    // Index 3 is the string variable TestScript creates with capacity -1, which holds the
    // 1022-character value below.
    static constexpr int kGrowable = 3;
    TempFolder folder_{"kv-string-table"};
};

TEST_F(StringTable, ReadsTheDataSectionOfValueShl)
{
    std::string value1022(1022, 'v'), value1023(1023, 'w');
    // Only lines after the [Data] header count, and the later [other] header does not end them, so
    // the second dup wins. In a value, backslash-n becomes CR LF, the name ends at the first "=",
    // lines without "=" are skipped, and the last line needs no line end. 1022 characters is the
    // longest value returned; 1023 gives -1 and an empty variable.
    WriteFileText(folder_ / "value.shl",
                  "early=before the section\r\n"
                  "[Data]\r\n"
                  "title=My Product\r\n"
                  "lines=one\\ntwo\\n\r\n"
                  " indented=ignored\r\n"
                  "dup=first\r\n"
                  "[other]\r\n"
                  "dup=second\r\n"
                  "empty=\r\n"
                  "eq=a=b\n"
                  "no equals sign\n"
                  "max=" + value1022 + "\n"
                  "over=" + value1023 + "\n"
                  "last=no line end");
    StringTableLoad(folder_.path().c_str());
    struct {
        const char* name;
        int result;
        std::string text;
    } cases[] = {
        {"title", 0, "My Product"},
        {"lines", 0, "one\r\ntwo\r\n"},
        {"dup", 0, "second"},
        {"empty", 0, ""},
        {"eq", 0, "a=b"},
        {"max", 0, value1022},
        {"over", -1, ""},
        {"last", 0, "no line end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.name), c.result) << c.name;
        EXPECT_EQ(std::string(StringVarText(kGrowable)), c.text) << c.name;
    }
    // Names before the data section, indented lines and names in another case are missing:
    // each shows message 11342 with the name and gives -1 with the variable emptied.
    const char* missing[] = {"early", "indented", " indented", "Title"};
    // Answers the "Setup" boxes with IDOK so no message blocks the test; answered() counts them, 4
    // for the four names.
    DialogAnswerer answer("Setup", IDOK);
    for (const char* name : missing) {
        EXPECT_EQ(Get(name), -1) << name;
        EXPECT_STREQ(StringVarText(kGrowable), "") << name;
    }
    EXPECT_EQ(answer.answered(), 4);
    EXPECT_NE(answer.seen().find("early - entry not found in the string table."), std::string::npos)
        << answer.seen();
    EXPECT_NE(answer.seen().find("Title - entry not found"), std::string::npos) << answer.seen();
}

TEST_F(StringTable, WithoutATableEveryNameFailsQuietly)
{
    // No "value.shl" in the folder: no table, no error.
    // (A box here would block the test: no table means no message.)
    StringTableLoad(folder_.path().c_str());
    EXPECT_EQ(Get("title"), -1);
    EXPECT_STREQ(StringVarText(kGrowable), "");
    // Without a table the lookup reports kStringTableNoTable, while a loaded file with no data
    // section gives kStringTableNotFound.
    EXPECT_EQ(StringTableLookup("title", nullptr, 0), kStringTableNoTable);
    // A file without a data section is a table in which nothing is found.
    WriteFileText(folder_ / "value.shl", "[other]\r\ntitle=x\r\n");
    StringTableLoad(folder_.path().c_str());
    char buffer[16];
    EXPECT_EQ(StringTableLookup("title", buffer, sizeof buffer), kStringTableNotFound);
}

TEST_F(StringTable, LookupSizesAndDoubleByteValues)
{
    TextSetCodePageForTest(932);
    // The lower-case "[data]" header is accepted as the data section.
    WriteFileText(folder_ / "value.shl", "[data]\r\nkey=ab\\ncd\r\nsjis=" SJIS_BACKSLASH_TRAIL "n\r\n");
    StringTableLoad(folder_.path().c_str());
    // Without a buffer the lookup returns the size needed: "ab", CR, LF, "cd" are six characters
    // plus the terminator, 7; a 6-byte buffer is too small and a 7-byte one exact.
    EXPECT_EQ(StringTableLookup("key", nullptr, 0), 7);
    char small[6], exact[7];
    EXPECT_EQ(StringTableLookup("key", small, sizeof small), kStringTableTooSmall);
    EXPECT_EQ(StringTableLookup("key", exact, sizeof exact), 0);
    EXPECT_STREQ(exact, "ab\r\ncd");
    // The trail byte 0x5C followed by "n" is a character and a letter, not a line break.
    char sjis[8];
    EXPECT_EQ(StringTableLookup("sjis", sjis, sizeof sjis), 0);
    EXPECT_STREQ(sjis, SJIS_BACKSLASH_TRAIL "n");
    // This fixture's TearDown does not reset the code page, so the test resets it itself.
    TextSetCodePageForTest(0);
}

}  // namespace

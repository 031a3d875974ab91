// Double-byte aware text routines and the small text services.  Shift-JIS
// (code page 932) cases switch the lead-byte test with the test hook; the
// pairs used: "\x95\x5C" (trail byte '\\'), "\x82\x41" (trail byte 'A'),
// "\x82\xA0" and "\x82\xA2".
#include <gtest/gtest.h>
#include <windows.h>
#include <stdint.h>
#include <string.h>
#include <string>

#include "core/heap.h"
#include "core/text_dbcs.h"

namespace {

// Fixture for every test in this file; the code page chosen through the test hook is global to the
// text routines, so tests that depend on lead bytes set it themselves.
class TextDbcsTest : public ::testing::Test {
protected:
    // Passing 0 to the hook after each test keeps a code page forced by one test from reaching the
    // next one.
    void TearDown() override { TextSetCodePageForTest(0); }
    void UseShiftJis()
    {
        CPINFO info;
        // The fatal assertion only leaves this helper, so a machine without code page 932 reports
        // the missing code page first and the calling test then goes on.
        ASSERT_TRUE(GetCPInfo(932, &info)) << "code page 932 must be available";
        TextSetCodePageForTest(932);
    }
};

// The true samples sit at the edges of the Shift-JIS lead ranges 0x81–0x9F and 0xE0–0xFC, and the
// false ones just outside them; under 1252 the same high bytes are plain characters.
TEST_F(TextDbcsTest, LeadBytesFollowTheCodePage)
{
    TextSetCodePageForTest(1252);
    for (int b : {0x41, 0x5C, 0x81, 0x95, 0xE0, 0xFC})
        EXPECT_FALSE(TextIsLeadByte(static_cast<unsigned char>(b))) << b;
    UseShiftJis();
    for (int b : {0x81, 0x95, 0x9F, 0xE0, 0xFC})
        EXPECT_TRUE(TextIsLeadByte(static_cast<unsigned char>(b))) << b;
    for (int b : {0x00, 0x41, 0x5C, 0x7F, 0x80, 0xA0, 0xB1, 0xDF, 0xFD})
        EXPECT_FALSE(TextIsLeadByte(static_cast<unsigned char>(b))) << b;
}

TEST_F(TextDbcsTest, StepsNeverLandOnTrailBytes)
{
    UseShiftJis();
    const char text[] = "a\x95\x5C" "b\x82\x41";  // a, pair, b, pair
    // Only offsets at character starts are looped over, so entries 2 and 5 are never read; from
    // offset 1 the lead byte 0x95 makes the step 2, landing on 3.
    const int next[] = {1, 3, 3, 4, 6, 6, 6};     // from each offset (2 and 5 are trail bytes)
    for (int at : {0, 1, 3, 4, 6})
        EXPECT_EQ(TextNext(text + at) - text, next[at]) << at;
    struct Back {
        int from, to;
    };
    // Stepping back from 6 must stop at 4, the start of the pair, although 0x41 alone would be a
    // valid character; from 0 there is nothing before, so it stays at 0.
    for (Back b : {Back{6, 4}, Back{4, 3}, Back{3, 1}, Back{1, 0}, Back{0, 0}})
        EXPECT_EQ(TextPrev(text, text + b.from) - text, b.to) << b.from;
    // A lead byte at the very end is one character of its own.
    const char dangling[] = "a\x95";
    // The lone lead byte advances one byte to the terminator; a two-byte step would skip past it.
    EXPECT_EQ(TextNext(dangling + 1), dangling + 2);
    EXPECT_EQ(TextPrev(dangling, dangling + 2), dangling + 1);

    // Under 1252, 0x95 is an ordinary byte, so both directions move one byte, and the trail byte
    // at offset 2 becomes a character start.
    TextSetCodePageForTest(1252);
    EXPECT_EQ(TextNext(text + 1) - text, 2);
    EXPECT_EQ(TextPrev(text, text + 3) - text, 2);
}

TEST_F(TextDbcsTest, CopyCharTakesTheTrailByte)
{
    UseShiftJis();
    char out[4];
    // The return value is the number of bytes copied: 2 for the pair, and the 'z' after it is left
    // alone.
    EXPECT_EQ(TextCopyChar(out, sizeof out, "\x95\x5Cz"), 2u);
    EXPECT_STREQ(out, "\x95\x5C");
    // A single byte is copied alone even when a lead byte follows it.
    EXPECT_EQ(TextCopyChar(out, sizeof out, "z\x95"), 1u);
    EXPECT_STREQ(out, "z");
    // With only 2 bytes of room nothing is copied, yet out is still terminated, as the next check
    // shows.
    EXPECT_EQ(TextCopyChar(out, 2, "\x95\x5C"), 0u) << "a pair and its terminator need 3 bytes";
    EXPECT_STREQ(out, "");
    // An empty source and a null source both copy nothing and return 0.
    EXPECT_EQ(TextCopyChar(out, sizeof out, ""), 0u);
    EXPECT_EQ(TextCopyChar(out, sizeof out, nullptr), 0u);
}

TEST_F(TextDbcsTest, SafeCopyIsBoundedAndKeepsPairsWhole)
{
    UseShiftJis();
    struct Case {
        const char* src;
        size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"hello", 6, "hello"},
        {"hello", 5, "hell"},
        {"hello", 1, ""},
        {"", 4, ""},
        {"ab\x95\x5C", 5, "ab\x95\x5C"},
        {"ab\x95\x5C", 4, "ab"},        // the pair does not fit: not split
        {"ab\x95\x5C" "c", 5, "ab\x95\x5C"},
    };
    // The buffer is filled with '#' first so that any byte written at or beyond the given size
    // shows up in the loop below.
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, '#', sizeof buffer);
        // The return value is the length copied, without the terminator. With size 4 and "ab"
        // followed by the pair, 3 bytes of text fit: "ab" takes 2 and the pair would need 2 more,
        // so the copy ends at "ab".
        size_t copied = SafeCopy(buffer, c.size, c.src);
        EXPECT_STREQ(buffer, c.expected) << c.src << " into " << c.size;
        EXPECT_EQ(copied, strlen(c.expected)) << c.src << " into " << c.size;
        // This loop stops the test at the first byte written past the limit.
        for (size_t i = c.size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << "wrote past " << c.size << " bytes";
    }
    char untouched[2] = {'#', '#'};
    // A size of 0 writes nothing at all, not even a terminator.
    EXPECT_EQ(SafeCopy(untouched, 0, "x"), 0u);
    EXPECT_EQ(untouched[0], '#');
    // A null source still leaves an empty, terminated string.
    EXPECT_EQ(SafeCopy(untouched, sizeof untouched, nullptr), 0u);
    EXPECT_STREQ(untouched, "");
}

// This test does not set a code page, so only plain ASCII is appended.
TEST_F(TextDbcsTest, SafeAppendIsBounded)
{
    char buffer[8] = "abc";
    // Size 7 leaves room for 6 characters: "abc" plus "def" fills it exactly, and the return value
    // is the new total length.
    EXPECT_EQ(SafeAppend(buffer, 7, "def"), 6u);
    EXPECT_STREQ(buffer, "abcdef");
    // With the buffer full, nothing is appended and the length stays 6.
    EXPECT_EQ(SafeAppend(buffer, 7, "ghi"), 6u);
    EXPECT_STREQ(buffer, "abcdef");
    char small[6] = "abc";
    // Only 2 of the 5 bytes fit into the 6-byte buffer, so the result is "abcde" with length 5.
    EXPECT_EQ(SafeAppend(small, sizeof small, "defgh"), 5u);
    EXPECT_STREQ(small, "abcde");
    char unterminated[4] = {'w', 'x', 'y', 'z'};
    // The test expects a destination without a terminator to be cut to size - 1 bytes, "wxy", with
    // nothing appended.
    EXPECT_EQ(SafeAppend(unterminated, sizeof unterminated, "q"), 3u);
    EXPECT_STREQ(unterminated, "wxy");
}

// After an optional 0x or 0X prefix each byte adds (byte - '0') to the value times 16, except that
// a-f and A-F count 10–15. Only a space ends the digits. For "1G": 1 * 16 + ('G' - '0') = 16 + 23
// = 39; for "1!": 16 + (33 - 48) = 1; for "\xFF": 255 - 48 = 207.
TEST_F(TextDbcsTest, ParseHex)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"0x", 0},
        {"FF", 255},
        {"ff", 255},
        {"0x1A", 26},
        {"0X1a", 26},
        {"7fffffff", INT32_MAX},
        {"FFFFFFFF", -1},
        {"0x80000000", INT32_MIN},
        {"100000000", 0},                   // wraps at 32 bits
        {"12 34", 0x12},                    // a blank ends the digits
        {" 12", 0},                         // leading blanks are not skipped
        {"G", 'G' - '0'},                   // other characters add their value minus '0'
        {"1G", 16 + ('G' - '0')},
        {"!", '!' - '0'},                   // below '0': negative contribution
        {"1!", 16 + ('!' - '0')},
        {"12\t", 0x12 * 16 + ('\t' - '0')}, // a tab is not a blank
        {"\xFF", 0xFF - '0'},               // bytes count unsigned
    };
    // "100000000" is 16 to the 8th, which is 0 modulo 2^32.
    for (const Case& c : cases)
        EXPECT_EQ(TextParseHex(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(TextParseHex(nullptr), 0);
    // 300 'f' digits wrap repeatedly and leave all 32 bits set, which reads as -1.
    EXPECT_EQ(TextParseHex(std::string(300, 'f').c_str()), -1) << "long input wraps, no overflow";
}

// Spaces, tabs and line feeds are skipped, then one optional sign, then digits up to the first
// non-digit, with the sum wrapping modulo 2^32. "4294967297" is 2^32 + 1, so it gives 1; "- 5"
// gives 0 because the sign must touch the digits.
TEST_F(TextDbcsTest, ParseDecimal)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"42", 42},
        {"-12", -12},
        {"+7", 7},
        {"  \t\n42", 42},
        {"\n-0", 0},
        {"", 0},
        {"abc", 0},
        {"12abc", 12},
        {"- 5", 0},
        {"\r5", 0},  // only blanks, tabs and line feeds are skipped
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN},          // wraps at 32 bits
        {"4294967297", 1},
        {"99999999999999999999", 1661992959},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextParseDecimal(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(TextParseDecimal(nullptr), 0);
}

// TextFromNumber returns the length written without the terminator.
TEST_F(TextDbcsTest, DecimalText)
{
    struct Case {
        int32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {-12, "-12"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(TextFromNumber(c.value, out, sizeof out), strlen(c.expected));
        EXPECT_STREQ(out, c.expected);
        // Exactly enough room, then one byte short.
        char exact[16];
        // need counts the terminator; for INT32_MIN, "-2147483648" has 11 characters, so need is
        // 12.
        size_t need = strlen(c.expected) + 1;
        EXPECT_EQ(TextFromNumber(c.value, exact, need), need - 1);
        EXPECT_STREQ(exact, c.expected);
        memset(exact, '#', sizeof exact);
        // One byte short returns 0 and leaves only an empty string: out[0] is set, and the byte at
        // need - 1 keeps its '#'.
        EXPECT_EQ(TextFromNumber(c.value, exact, need - 1), 0u) << c.expected;
        EXPECT_EQ(exact[0], '\0');
        EXPECT_EQ(exact[need - 1], '#');
    }
}

// The return value is the position of the first match, -1 when there is none. Matching is
// case-sensitive, an empty pattern matches at 0, and a pattern longer than the text never matches.
TEST_F(TextDbcsTest, FindSingleByteText)
{
    TextSetCodePageForTest(1252);
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    };
    const Case cases[] = {
        {"hello", "ll", 2},   {"hello", "lo", 3}, {"hello", "hello", 0}, {"hello", "", 0},
        {"hello", "x", -1},   {"", "a", -1},      {"abc", "abcd", -1},   {"Hello", "h", -1},
        {"abab", "ab", 0},    {"xabab", "bab", 2},
        {"\x95\x5C", "\x5C", 1},  // no lead bytes in this code page
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFind(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    // A null text or a null pattern gives -1.
    EXPECT_EQ(TextFind(nullptr, "a"), -1);
    EXPECT_EQ(TextFind("a", nullptr), -1);
}

// Under 932 the result counts characters, not bytes: in "a" + pair + "\\" the match is at byte 3
// but the result is 2. A match must also start and end on character boundaries.
TEST_F(TextDbcsTest, FindMatchesWholeCharactersOnly)
{
    UseShiftJis();
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    };
    // Searching "\xA0\x82" would begin on a trail byte; searching "\x95" alone would end halfway
    // through the pair.
    const Case cases[] = {
        {"\x95\x5C", "\\", -1},                    // '\\' is only a trail byte here
        {"a\x95\x5C\\", "\\", 2},                  // a pair counts as one character
        {"\x82\xA0\x82\xA2", "\x82\xA2", 1},
        {"\x82\xA0\x82\xA2", "\xA0\x82", -1},      // straddles two characters
        {"\x95\x5C", "\x95", -1},                  // a lone lead byte is no match for a pair
        {"\x82\xA0x\x82\xA2y", "\x82\xA2y", 2},
        {"\x82\x41" "A", "A", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFind(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
}

// The result is again a character index; letters are folded only where they stand as whole
// single-byte characters.
TEST_F(TextDbcsTest, FindNoCase)
{
    UseShiftJis();
    struct Case {
        const char* text;
        const char* pattern;
        int expected;
    };
    // For "x" + pair + "A", searching "a" gives 2: x is 0, the pair is 1, A is 2.
    const Case cases[] = {
        {"Hello World", "WORLD", 6},
        {"ABC", "b", 1},
        {"abc", "ABC", 0},
        {"x\x82\x41", "\x82\x61", -1},  // a trail byte 'A' is not lower-cased
        {"x\x82\x41" "A", "a", 2},
        {"\x95\x5C" "A\\", "a\\", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFindNoCase(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;

    // 1,023 bytes is the longest text accepted; the 'Z' in the last place is found at 1022.
    std::string longest(1023, 'a');
    longest.back() = 'Z';
    EXPECT_EQ(TextFindNoCase(longest.c_str(), "z"), 1022);
    // A 1,023-byte pattern is accepted but is longer than the text, so there is no match.
    EXPECT_EQ(TextFindNoCase("z", std::string(1023, 'z').c_str()), -1);
    std::string tooLong = longest + "z";
    // At 1,024 bytes the call returns -1 even though 'a' is at 0, the same result as for no match.
    EXPECT_EQ(TextFindNoCase(tooLong.c_str(), "a"), -1) << "1,024 bytes is refused";
    EXPECT_EQ(TextFindNoCase("a", std::string(1024, 'a').c_str()), -1);
    EXPECT_EQ(TextFindNoCase(nullptr, "a"), -1);
}

// Lower-casing without the window system gives what the window system's
// lower-casing gives: every single byte of the system code page, a mixed
// name, and a text longer than a path.
TEST_F(TextDbcsTest, LowerCaseMatchesTheWindowSystem)
{
    // No test hook is set here, so both sides use the system code page; byte 0 is skipped because
    // it would end the one-byte string.
    for (int b = 1; b < 256; ++b) {
        char ours[2] = {static_cast<char>(b), '\0'};
        char theirs[2] = {static_cast<char>(b), '\0'};
        TextLowerCase(ours, 1);
        // CharLowerBuffA is given an explicit length of 1, matching the count passed to
        // TextLowerCase.
        CharLowerBuffA(theirs, 1);
        EXPECT_EQ(static_cast<unsigned char>(ours[0]), static_cast<unsigned char>(theirs[0])) << b;
    }
    std::string mixed = "Setup\\\xC0\xC9\xCE Data\\README.TXT";
    std::string longText;
    // The repeated piece is appended until the text is at least twice MAX_PATH long.
    while (longText.size() < 2 * MAX_PATH)
        longText += "ABC\xD6\xDC-xyz\\";
    for (const std::string& text : {mixed, longText}) {
        std::string ours = text, theirs = text;
        TextLowerCase(&ours[0], ours.size());
        // CharLowerA lowers up to the terminator, which for a std::string is the end of the text.
        CharLowerA(&theirs[0]);
        EXPECT_EQ(ours, theirs);
        // This check keeps a routine that changes nothing from passing just because both sides are
        // equal.
        EXPECT_NE(ours, text) << "upper-case letters were lowered";
    }
    char untouched[] = "ABC";
    // A count of 0 leaves every byte as it was.
    TextLowerCase(untouched, 0);
    EXPECT_STREQ(untouched, "ABC");
}

TEST_F(TextDbcsTest, IntegerArrays)
{
    const int32_t values[] = {5, -1, 7, 5};
    // Find returns the first index holding the value, so the second 5 at index 3 is never
    // reported.
    EXPECT_EQ(IntArrayFind(values, 4, 5), 0);
    EXPECT_EQ(IntArrayFind(values, 4, 7), 2);
    EXPECT_EQ(IntArrayFind(values, 4, -1), 1);
    EXPECT_EQ(IntArrayFind(values, 4, 9), -1);
    EXPECT_EQ(IntArrayFind(values, 2, 7), -1) << "only the first count values are searched";
    // A null array gives -1 whatever the count.
    EXPECT_EQ(IntArrayFind(nullptr, 4, 5), -1);

    struct Case {
        int index;
        int count;
        int32_t after[4];
    };
    // RemoveAt moves the later elements down one place, zeroes the freed last slot and returns the
    // new count; index 4 or -1 is out of range, so the array and the count of 4 are unchanged.
    const Case byIndex[] = {
        {0, 3, {-1, 7, 5, 0}},
        {2, 3, {5, -1, 5, 0}},
        {3, 3, {5, -1, 7, 0}},
        {4, 4, {5, -1, 7, 5}},
        {-1, 4, {5, -1, 7, 5}},
    };
    for (const Case& c : byIndex) {
        int32_t a[4] = {5, -1, 7, 5};
        EXPECT_EQ(IntArrayRemoveAt(a, 4, c.index), c.count) << c.index;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a[i], c.after[i]) << "index " << c.index << " element " << i;
    }

    // Trace: removing 5 from {5, -1, 7, 5} leaves {-1, 7, 5, 0} with count 3; 9 is absent, so the
    // count stays 3; removing 5 again leaves {-1, 7} with count 2.
    int32_t a[4] = {5, -1, 7, 5};
    EXPECT_EQ(IntArrayRemoveValue(a, 4, 5), 3) << "the first match goes";
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(a[2], 5);
    EXPECT_EQ(IntArrayRemoveValue(a, 3, 9), 3);
    EXPECT_EQ(IntArrayRemoveValue(a, 3, 5), 2);
    EXPECT_EQ(IntArrayFind(a, 2, 5), -1);
    // With a count of 0 nothing is removed and 0 is returned.
    EXPECT_EQ(IntArrayRemoveAt(a, 0, 0), 0);
}

TEST_F(TextDbcsTest, CountedStrings)
{
    // Each string is a two-byte little-endian length followed by that many bytes, with no
    // terminator in the data.
    const unsigned char data[] = {3, 0, 'a', 'b', 'c', 0, 0, 2, 0, 'x', 'y', 9, 0, 'z'};
    const unsigned char* pos = data;
    const unsigned char* end = data + sizeof data;
    char out[8];
    // On success the length is returned, out is terminated and pos moves past the length and the
    // bytes.
    EXPECT_EQ(TextReadCounted(&pos, end, out, sizeof out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(pos, data + 5);
    EXPECT_EQ(TextReadCounted(&pos, end, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pos, data + 7);
    // On failure -1 is returned and pos stays where it was, so the same string can be read again
    // with a larger buffer.
    EXPECT_EQ(TextReadCounted(&pos, end, out, 2), -1) << "no room for 2 bytes and the terminator";
    EXPECT_EQ(pos, data + 7);
    EXPECT_EQ(TextReadCounted(&pos, end, out, 3), 2);
    EXPECT_STREQ(out, "xy");
    EXPECT_EQ(pos, data + 11);
    EXPECT_EQ(TextReadCounted(&pos, end, out, sizeof out), -1) << "9 bytes announced, 1 present";
    EXPECT_EQ(pos, data + 11);
    const unsigned char* oneByte = end - 1;
    // Only one byte is left, which is not enough for the two-byte length.
    EXPECT_EQ(TextReadCounted(&oneByte, end, out, sizeof out), -1) << "half a length";
    EXPECT_EQ(TextReadCounted(&end, end, out, sizeof out), -1);
    EXPECT_EQ(TextReadCounted(nullptr, end, out, sizeof out), -1);

    // The length is little-endian: 0x0101 = 257 bytes.
    unsigned char big[2 + 257 + 1];
    big[0] = 1;
    big[1] = 1;
    // 258 bytes are filled, one more than announced, so reading must stop at 2 + 257 = 259 and
    // leave the last byte.
    memset(big + 2, 'q', 258);
    const unsigned char* at = big;
    char wide[300];
    EXPECT_EQ(TextReadCounted(&at, big + sizeof big, wide, sizeof wide), 257);
    EXPECT_EQ(strlen(wide), 257u);
    EXPECT_EQ(at, big + 259);
}

TEST_F(TextDbcsTest, DuplicateIntoAnEngineHeap)
{
    // This heap is 64 bytes, which limits the longest text that can be duplicated.
    int heap = EngHeapCreate(64, kEngineHeapFlags);
    ASSERT_GE(heap, kHeapFirstHandle);
    struct Case {
        const char* text;
        int length;
        const char* expected;
    };
    // A length of 0 or -1 copies the whole text; a positive length copies at most that many bytes
    // and stops at the terminator.
    const Case cases[] = {
        {"abcdef", 0, "abcdef"},
        {"abcdef", -1, "abcdef"},
        {"abcdef", 3, "abc"},
        {"ab", 10, "ab"},  // never reads past the terminator
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        char* copy = TextDuplicate(heap, c.text, c.length);
        ASSERT_NE(copy, nullptr) << c.text << " " << c.length;
        EXPECT_STREQ(copy, c.expected);
        EXPECT_NE(copy, c.text);
        // Each copy must be a live block of this heap and be freed there.
        EXPECT_TRUE(EngHeapIsLiveBlock(heap, copy));
        EXPECT_TRUE(EngHeapFree(heap, copy));
    }

    // The calls expected to fail run with reporting switched off; it is switched back on before
    // the heap is destroyed.
    EngHeapSetReporting(false);
    EXPECT_EQ(TextDuplicate(heap, "abc", -2), nullptr);
    EXPECT_EQ(TextDuplicate(heap, nullptr, 0), nullptr);
    // A 100-byte text needs more than the 64-byte heap holds, so the call returns null.
    EXPECT_EQ(TextDuplicate(heap, std::string(100, 'x').c_str(), 0), nullptr) << "above the block size";
    // A handle 100 past the last one names no heap.
    EXPECT_EQ(TextDuplicate(kHeapLastHandle + 100, "abc", 0), nullptr) << "no such heap";
    EngHeapSetReporting(true);
    EXPECT_TRUE(EngHeapDestroy(heap));
}

} // namespace

// Reading response-file values over a profile reader backed by a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/response_values.h"

namespace {

using Profile = std::map<std::string, std::string>;  // "section/key" -> value

// Looks up "section/key" in the table passed as context and uses the fallback text when no entry
// exists. It copies at most size - 1 bytes and always ends with a terminator, so with an 8-byte
// buffer a value is cut to its first 7 characters.
void Get(void* context, const char* section, const char* key, const char* fallback, char* out, size_t size)
{
    const Profile& p = *static_cast<const Profile*>(context);
    auto it = p.find(std::string(section) + "/" + key);
    std::string v = it == p.end() ? fallback : it->second;
    size_t n = std::min(v.size(), size - 1);
    std::memcpy(out, v.data(), n);
    out[n] = '\0';
}

// Records each item as "text:number", so one string shows both the text the reader gave and the
// number read alongside it. Returning true lets the reader go on to the next item.
bool Collect(void* context, const char* text, int32_t number)
{
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(text) + ":" + std::to_string(number));
    return true;
}

TEST(ResponseValues, ListsReadTheirTypeCountAndItems)
{
    // The texts flag picks a string list or a number list, and result is the expected return.
    // Items are the entries collected before the read stopped, so a failing case can still expect
    // partial output.
    struct Case {
        const char* what;
        Profile profile;
        bool texts;
        int result;
        std::vector<std::string> items;
    };
    // These cases pin down what the reader does. "12x" yields 12 while "Program" yields 0, and the
    // type matches in any case. A count of " 1" with a leading space is accepted. A type mismatch
    // gives -9, a missing type or item gives -3, and a count below 0 or above 10000 gives -1.
    // Items read before a missing one are still delivered.
    const Case cases[] = {
        {"texts", {{"D/L-type", "string"}, {"D/L-count", "2"}, {"D/L-0", "Program"}, {"D/L-1", "12x"}}, true, 0,
         {"Program:0", "12x:12"}},
        {"numbers, type in any case", {{"D/L-type", "NUMBER"}, {"D/L-count", " 1"}, {"D/L-0", "-7"}}, false, 0,
         {"-7:-7"}},
        {"empty list", {{"D/L-type", "string"}, {"D/L-count", "0"}}, true, 0, {}},
        {"the other type", {{"D/L-type", "number"}, {"D/L-count", "1"}, {"D/L-0", "1"}}, true, -9, {}},
        {"no type", {{"D/L-count", "1"}, {"D/L-0", "1"}}, true, -3, {}},
        {"negative count", {{"D/L-type", "string"}, {"D/L-count", "-1"}}, true, -1, {}},
        {"count beyond the largest list", {{"D/L-type", "string"}, {"D/L-count", "10001"}}, true, -1, {}},
        {"an item missing", {{"D/L-type", "string"}, {"D/L-count", "2"}, {"D/L-0", "a"}}, true, -3, {"a:0"}},
        {"an item the recording could not give",
         {{"D/L-type", "string"}, {"D/L-count", "1"}, {"D/L-0", "silentnotpossiblevalue"}}, true, -3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The const_cast is needed only because the reader's context is a plain void pointer, and
        // Get never writes through it.
        kvfmt::ProfileReader reader{const_cast<Profile*>(&c.profile), Get, nullptr};
        std::vector<std::string> items;
        EXPECT_EQ(kvfmt::ResponseReadList(reader, "D", "L", c.texts, Collect, &items), c.result);
        EXPECT_EQ(items, c.items);
    }
}

TEST(ResponseValues, TheDialogOrderNeedsHeaderCountAndEveryName)
{
    // This is the smallest profile that passes. It has the version key, a count of 2 and one name
    // key for each index from 0 to count - 1.
    const Profile good{{"Corvane Silent/Version", "v5.00.000"}, {"DlgOrder/Count", "2"},
                       {"DlgOrder/Dlg0", "SdWelcome-0"}, {"DlgOrder/Dlg1", "AskText-0"}};
    struct Case {
        const char* what;
        const char* dropKey;
        const char* setKey;
        const char* setValue;
        int result;
    };
    const Case cases[] = {
        {"whole", nullptr, nullptr, nullptr, 0},
        {"no version", "Corvane Silent/Version", nullptr, nullptr, -8},
        {"no count", "DlgOrder/Count", nullptr, nullptr, -8},
        {"a name missing", "DlgOrder/Dlg1", nullptr, nullptr, -8},
        {"count out of range", nullptr, "DlgOrder/Count", "10001", -8},
        {"negative count", nullptr, "DlgOrder/Count", "-2", -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the good profile, so exactly one key is dropped or
        // overwritten per case.
        Profile p = good;
        if (c.dropKey) p.erase(c.dropKey);
        if (c.setKey) p[c.setKey] = c.setValue;
        kvfmt::ProfileReader reader{&p, Get, nullptr};
        std::vector<std::string> names;
        // The count starts at -1 so the failure branch can show that the reader overwrote it with
        // 0, rather than leaving it untouched.
        int32_t count = -1;
        EXPECT_EQ(kvfmt::ResponseReadOrder(reader, Collect, &names, &count), c.result);
        if (c.result == 0) {
            EXPECT_EQ(count, 2);
            EXPECT_EQ(names, (std::vector<std::string>{"SdWelcome-0:0", "AskText-0:0"}));
        } else {
            EXPECT_EQ(count, 0);
        }
    }
}

TEST(ResponseValues, NumbersWrapAndTextsAreCutToTheirBuffer)
{
    // Number parsing skips leading whitespace and stops at the first non-digit. It wraps in 32
    // bits, so 4294967297 (2^32 + 1) becomes 1, and text with no leading digits gives 0.
    EXPECT_EQ(kvfmt::ResponseParseNumber(" \t\n-12ab"), -12);
    EXPECT_EQ(kvfmt::ResponseParseNumber("4294967297"), 1);
    EXPECT_EQ(kvfmt::ResponseParseNumber("x1"), 0);
    Profile p{{"D/szDir", "C:\\Program Files\\Corvane"}, {"D/Empty", ""}};
    kvfmt::ProfileReader reader{&p, Get, nullptr};
    char small[8];
    EXPECT_EQ(kvfmt::ResponseReadText(reader, "D", "szDir", small, sizeof small), 0);
    EXPECT_STREQ(small, "C:\\Prog");
    // A key whose value is empty is reported as missing (-3), the same as an absent key.
    EXPECT_EQ(kvfmt::ResponseReadText(reader, "D", "Empty", small, sizeof small), -3);
    int32_t n = 5;
    EXPECT_EQ(kvfmt::ResponseReadNumber(reader, "D", "Missing", &n), -3);
    // A failed number read leaves the output variable as it was.
    EXPECT_EQ(n, 5);
}

}  // namespace

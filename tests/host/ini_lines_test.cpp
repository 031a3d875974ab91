// The own line editor and the line rules on text in memory.
#include <gtest/gtest.h>

#include <string>

#include "formats/ini_lines.h"

namespace {

// Checks the INI line editor and the line rules on text held in memory. IniEditLines reads a whole
// file, applies one IniEdit (add a key, or replace or drop the line whose value matches), and
// passes the output to a writer callback, here Append, which collects it into a string. The rules
// argument chooses plain bytes or Shift-JIS lead bytes, and this changes where a path's file name
// begins in IniLineMatches. The IniEntries functions work on a list of NUL-ended "key=value"
// entries in a fixed buffer and refuse changes that do not fit.
bool Append(void* context, const char* bytes, size_t count)
{
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }

// The result codes come from the rows: 0 means edited, 1 means the section was not found, and -1
// means no line matched. after is compared only when the result is 0.
struct EditCase {
    const char* what;
    const char* section;
    const char* key;
    const char* oldValue;  // null: add
    const char* newValue;
    std::string before;
    int result;
    std::string after;  // when edited
};

TEST(IniEditLines, AddsReplacesAndDropsOneLine)
{
    const std::string longLine = "note=" + std::string(3000, 'x');
    // The rows show that output lines always end in CR LF, even when the input used LF alone, and
    // that an added key goes straight after the first matching section header.
    const EditCase cases[] = {
        {"add after the first header, even with the key present", "windows", "load", nullptr, "b.exe",
         "[Windows]\r\nload=a.exe\r\n", 0, "[Windows]\r\nload=b.exe\r\nload=a.exe\r\n"},
        {"add: a header inside a comment does not count", "windows", "load", nullptr, "b.exe",
         ";[windows]\r\nx=1\r\n  [windows] \r\n", 0, ";[windows]\r\nx=1\r\n  [windows] \r\nload=b.exe\r\n"},
        {"add: no section", "windows", "load", nullptr, "b.exe", "[other]\r\nload=a.exe\r\n", 1, ""},
        {"replace the first matching line only", "windows", "load", "a.exe", "c.exe",
         "[windows]\nrun=a.exe\nload=a.exe\nload=a.exe\n", 0,
         "[windows]\r\nrun=a.exe\r\nload=c.exe\r\nload=a.exe\r\n"},
        {"replace matches the file name of a path value", "windows", "load", "a.exe", "c.exe",
         "[windows]\r\nload=C:\\bin\\A.EXE\r\n", 0, "[windows]\r\nload=c.exe\r\n"},
        {"replace: an empty value drops the line", "windows", "load", "a.exe", "",
         "[windows]\r\nload=a.exe\r\nrun=x\r\n", 0, "[windows]\r\nrun=x\r\n"},
        {"replace: a commented line and the next section are not searched", "windows", "load", "a.exe", "c.exe",
         "[windows]\r\n;load=a.exe\r\n[next]\r\nload=a.exe\r\n", -1, ""},
        {"Ctrl-Z ends the file, CR bytes inside lines go", "s", "key", nullptr, "v",
         "[s]\r\nx=1\r\r\n\x1atrailing\r\n", 0, "[s]\r\nkey=v\r\nx=1\r\n"},
        {"a last line without its end gets one", "s", "key", nullptr, "v", "[s]", 0, "[s]\r\nkey=v\r\n"},
        {"a line longer than an editor line is kept whole", "s", "key", nullptr, "v",
         "[s]\r\n" + longLine + "\r\n", 0, "[s]\r\nkey=v\r\n" + longLine + "\r\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        bool removed = false;
        kvfmt::IniEdit edit{c.section, c.key, c.oldValue, c.newValue};
        int r = kvfmt::IniEditLines(c.before.data(), c.before.size(), edit, Append, &out, &removed,
                                    kvfmt::IniPlainRules());
        EXPECT_EQ(r, c.result);
        if (c.result == 0) {
            EXPECT_EQ(out, c.after);
            // removed must be set exactly when an old value was given, including when the new
            // value is empty and the line is dropped.
            EXPECT_EQ(removed, c.oldValue != nullptr);
        }
    }
}

TEST(IniEditLines, AWriteFailureStopsTheEdit)
{
    const std::string text = "[s]\r\nk=1\r\n";
    kvfmt::IniEdit edit{"s", "k", nullptr, "2"};
    bool removed = false;
    // The writer refuses every write, so the edit must stop with kIniEditFailed. The context is
    // null because this writer never reads it.
    auto refuse = [](void*, const char*, size_t) { return false; };
    EXPECT_EQ(kvfmt::IniEditLines(text.data(), text.size(), edit, refuse, nullptr, &removed, kvfmt::IniPlainRules()),
              kvfmt::kIniEditFailed);
}

TEST(IniLineMatches, PathTailsRespectDoubleByteCharacters)
{
    // 0x83 0x5C is one character whose second byte is a backslash: it does not
    // start the file name.
    const char line[] = "key=\x83\x5cval";
    kvfmt::IniTextRules dbcs{ShiftJisLead, nullptr};
    EXPECT_TRUE(kvfmt::IniLineMatches(line, "key", "val", kvfmt::IniPlainRules()));
    // Under the plain rules the 0x5C byte is a separator, so the file name is "val" and it
    // matches. Under the Shift-JIS rules it is a trail byte and nothing matches.
    EXPECT_FALSE(kvfmt::IniLineMatches(line, "key", "val", dbcs));
    EXPECT_TRUE(kvfmt::IniLineMatches("  KEY=Val,x", "key", "val", dbcs));
    EXPECT_FALSE(kvfmt::IniLineMatches("; key=val", "key", "val", dbcs));
}

TEST(IniEntries, ReplaceRefusesWhatDoesNotFit)
{
    // The list holds two entries, 8 bytes in all. The replaced entry comes out at the end of the
    // list, after "b=2".
    char entries[32] = "a=1\0b=2\0";
    char out[32];
    bool removed = false;
    ASSERT_TRUE(kvfmt::IniEntriesReplace(entries, out, sizeof out, "a", "1", "9", &removed, kvfmt::IniPlainRules()));
    EXPECT_TRUE(removed);
    EXPECT_EQ(std::string(out, kvfmt::IniEntriesLength(out)), std::string("b=2\0a=9\0", 8));
    char small[9];
    // "a=long-value" and its terminator need 13 bytes, more than the 9 in small, so the replace
    // must fail.
    EXPECT_FALSE(kvfmt::IniEntriesReplace(entries, small, sizeof small, "a", "x", "long-value", &removed,
                                          kvfmt::IniPlainRules()));
    // The append must fail within 12 bytes and leave the list at its 8 bytes.
    EXPECT_FALSE(kvfmt::IniEntriesAppend(entries, 12, "c", "3"));
    EXPECT_EQ(kvfmt::IniEntriesLength(entries), 8u);
}

}  // namespace

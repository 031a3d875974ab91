// Hot-key texts of program-folder items: what parses to which number, what
// is refused, and the display text of a number parsing back to it.
#include <gtest/gtest.h>

#include <string>

#include "formats/hotkey_text.h"

namespace {

// Checks the text form of program-folder hot keys both ways. HotKeyParse turns text into a number
// and returns -1 for anything it refuses, such as a modifier missing, repeated or out of order, an
// unknown key name, or text left after the key. HotKeyDisplay turns a number back into text. The
// rows show that case and extra spaces are ignored and that SHIFT and ALT may come in either order
// after CTRL. Each row of the display test is parsed again, so the two functions must agree. A key
// with no name is shown as empty text.
TEST(HotKeyText, ParsesTheDocumentedFormsAndRefusesTheRest)
{
    struct Case {
        const char* text;
        int number;
    } cases[] = {
        {"CTRL+ALT+F5", 1652},
        {"ctrl + alt + f5", 1652},
        {"CTRL+SHIFT+NUM 5", 869},
        {"CTRL+ALT+SHIFT+HOME", 1828},
        {"CTRL+SHIFT+ALT+HOME", 1828},
        {"CTRL+ALT+A", 0x600 | 'A'},
        {"CTRL+ALT+7", 0x600 | '7'},
        {"CTRL+ALT+NUM +", 0x600 | 0x6B},
        {"CTRL+ALT+NUM -", 0x600 | 0x6D},
        {"CTRL+ALT+PAGE  DOWN", 0x600 | 0x22},
        {"CTRL+ALT+F16", 0x600 | 0x7F},
        {"CTRL+ALT+;", 0x600 | 0xBA},
        {"CTRL+ALT+INSERT", 0x600 | 0x2D},
        // Refused.
        {"CTRL+F5", -1},
        {"ALT+F5", -1},
        {"ALT+CTRL+F5", -1},
        {"CTRL+ALT+ALT+F5", -1},
        {"CTRL+CTRL+F5", -1},
        {"CTRL+ALT+SHIFT+CTRL+A", -1},
        {"CTRL+ALT+F17", -1},
        {"CTRL+ALT+F0", -1},
        {"CTRL+ALT+!", -1},
        {"CTRL+ALT+:", -1},
        {"CTRL+ALT+NUM /", -1},
        {"CTRL+ALT+", -1},
        {"CTRL+ALT+SHIFT", -1},
        {"CTRL+ALT+AB", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(kvfmt::HotKeyParse(c.text), c.number) << c.text;
}

TEST(HotKeyText, DisplayTextParsesBackToTheSameNumber)
{
    struct Case {
        int number;
        const char* shown;
    } cases[] = {
        {1652, "Ctrl + Alt + F5"},
        {0x300 | 'A', "Ctrl + Shift + A"},
        {869, "Ctrl + Shift + Num 5"},
        {1828, "Ctrl + Shift + Alt + Home"},
        {0x600 | 0x22, "Ctrl + Alt + Page Down"},
        {0x600 | 0x6A, "Ctrl + Alt + Num *"},
    };
    for (const Case& c : cases) {
        char text[64];
        kvfmt::HotKeyDisplay(c.number, text, sizeof text);
        EXPECT_EQ(std::string(text), c.shown);
        // The display text goes back through the parser, so "Ctrl + Shift + Num 5" must parse to
        // 869, the number it came from.
        EXPECT_EQ(kvfmt::HotKeyParse(text), c.number) << text;
    }
    char text[64] = "x";
    // The buffer starts out holding "x", so that the expected empty result shows the function
    // writes a terminator even when the key has no name.
    kvfmt::HotKeyDisplay(0x600 | 0x90, text, sizeof text);  // NumLock: no name
    EXPECT_EQ(std::string(text), "");
}

}  // namespace

// Hot-key texts: parsing and display (see hotkey_text.h).
#include "formats/hotkey_text.h"

#include <cstdio>
#include <cstring>

namespace kvfmt {
namespace {

struct NamedKey {
    const char* name;     // upper case, as parsed
    const char* display;  // as shown
    int vk;
};

// Searched both ways: KeyOf matches the parsed name to get the virtual key, and HotKeyDisplay
// matches the virtual key to get the shown text.
constexpr NamedKey kNamedKeys[] = {
    {"LEFT", "Left", 0x25},       {"UP", "Up", 0x26},         {"RIGHT", "Right", 0x27},
    {"DOWN", "Down", 0x28},       {"HOME", "Home", 0x24},     {"END", "End", 0x23},
    {"INSERT", "Insert", 0x2D},   {"PAGE UP", "Page Up", 0x21}, {"PAGE DOWN", "Page Down", 0x22},
};

// Characters that need no Shift on the keyboard and their virtual keys.
struct CharKey {
    char c;
    int vk;
};
// Only KeyOf reads this table; HotKeyDisplay has no branch for these keys, so it leaves the text
// empty for them.
constexpr CharKey kCharKeys[] = {
    {';', 0xBA}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
    {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE},
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool Blank(char c) { return c == ' ' || c == '\t'; }

// Copies text[from, to) trimmed and upper-cased into out (64 bytes); false
// when it does not fit.
bool Part(const char* from, const char* to, char* out)
{
    while (from < to && Blank(*from)) ++from;
    while (to > from && Blank(to[-1])) --to;
    // At most 63 characters are kept, so the terminator always fits in the 64 bytes.
    if (to - from >= 64) return false;
    size_t n = 0;
    for (; from < to; ++from) out[n++] = Upper(*from);
    out[n] = '\0';
    return true;
}

// Returns 0 for any other word, which callers read as "not a modifier".
int Modifier(const char* part)
{
    if (!std::strcmp(part, "CTRL")) return kHotKeyCtrl;
    if (!std::strcmp(part, "ALT")) return kHotKeyAlt;
    if (!std::strcmp(part, "SHIFT")) return kHotKeyShift;
    return 0;
}

// The virtual key of a key part, or -1.
int KeyOf(const char* key)
{
    size_t n = std::strlen(key);
    if (n == 1) {
        char c = key[0];
        // Letters and digits are their own virtual keys; the text is already upper case from Part.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
        for (const CharKey& k : kCharKeys)
            if (k.c == c) return k.vk;
        return -1;
    }
    // Names of two or three characters from F1 to F16, e.g. "F12" gives 0x70 + 11 = 0x7B; a
    // leading zero such as "F01" is rejected.
    if (key[0] == 'F' && n <= 3) {
        int number = 0;
        for (size_t i = 1; i < n; ++i) {
            if (key[i] < '0' || key[i] > '9') return -1;
            number = number * 10 + (key[i] - '0');
        }
        if (key[1] == '0' || number < 1 || number > 16) return -1;
        return 0x70 + number - 1;
    }
    // Zero or more blanks may follow "NUM", then exactly one character, e.g. "NUM 5" gives 0x65.
    if (!std::strncmp(key, "NUM", 3)) {
        const char* rest = key + 3;
        while (Blank(*rest)) ++rest;
        if (std::strlen(rest) != 1) return -1;
        if (*rest >= '0' && *rest <= '9') return 0x60 + (*rest - '0');
        if (*rest == '*') return 0x6A;
        if (*rest == '+') return 0x6B;
        if (*rest == '-') return 0x6D;
        return -1;
    }
    // "PAGE UP" may be written with more than one blank between its words.
    char single[64];
    size_t m = 0;
    for (size_t i = 0; i < n; ++i)
        if (!(Blank(key[i]) && m && Blank(single[m - 1]))) single[m++] = Blank(key[i]) ? ' ' : key[i];
    single[m] = '\0';
    for (const NamedKey& k : kNamedKeys)
        if (!std::strcmp(single, k.name)) return k.vk;
    return -1;
}

}  // namespace

// Returns the modifier flags shifted left by 8 and ORed with the virtual key, or -1 for any text
// it rejects.
int HotKeyParse(const char* text)
{
    if (!text) return -1;
    int modifiers = 0;
    int count = 0;
    const char* p = text;
    for (;;) {
        const char* plus = std::strchr(p, '+');
        char part[64];
        // A word counts as a modifier only when a plus follows it; otherwise the whole rest of the
        // text is taken as the key.
        if (plus && Part(p, plus, part) && Modifier(part)) {
            int m = Modifier(part);
            // CTRL first, then ALT or SHIFT, then the other of those two.
            if (count == 0 && m != kHotKeyCtrl) return -1;
            if (count > 0 && (m == kHotKeyCtrl || (modifiers & m))) return -1;
            if (count >= 3) return -1;
            modifiers |= m;
            ++count;
            p = plus + 1;
            continue;
        }
        // The key: everything after the last modifier ("NUM +" keeps its plus).
        if (!Part(p, p + std::strlen(p), part) || count < 2) return -1;
        // Rejects a text ending in a modifier word, such as "Ctrl+Alt+Shift".
        if (Modifier(part)) return -1;
        int vk = KeyOf(part);
        if (vk < 0) return -1;
        return modifiers << 8 | vk;
    }
}

void HotKeyDisplay(int number, char* out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    int vk = number & 0xFF;
    int modifiers = (number >> 8) & 0xFF;
    char key[16] = "";
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        key[0] = static_cast<char>(vk);
        key[1] = '\0';
    } else if (vk >= 0x60 && vk <= 0x69) {
        std::snprintf(key, sizeof key, "Num %d", vk - 0x60);
    } else if (vk == 0x6A || vk == 0x6B || vk == 0x6D) {
        std::snprintf(key, sizeof key, "Num %c", vk == 0x6A ? '*' : vk == 0x6B ? '+' : '-');
    } else if (vk >= 0x70 && vk <= 0x7F) {
        std::snprintf(key, sizeof key, "F%d", vk - 0x70 + 1);
    } else {
        for (const NamedKey& k : kNamedKeys)
            if (k.vk == vk) std::snprintf(key, sizeof key, "%s", k.display);
    }
    // An unknown virtual key leaves `out` empty.
    if (!key[0]) return;
    // The order is fixed as Ctrl, Shift, Alt, so the parsed "Ctrl+Alt+Shift+A" shows as "Ctrl +
    // Shift + Alt + A".
    std::snprintf(out, size, "%s%s%s%s", modifiers & kHotKeyCtrl ? "Ctrl + " : "",
                  modifiers & kHotKeyShift ? "Shift + " : "", modifiers & kHotKeyAlt ? "Alt + " : "", key);
}

}  // namespace kvfmt

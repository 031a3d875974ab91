// The startup-file keyword tables, read from the engine's own string table.
#include <windows.h>
#include <cstring>

#include "core/heap.h"
#include "core/script_loader.h"
#include "core/text_dbcs.h"

namespace {

// One keyword, and the OR of the hex values listed after its comma.
struct Keyword {
    char name[48];
    unsigned flags;
};

struct KeywordTable {
    Keyword* entries;
    int count;
    bool loaded;
};

KeywordTable g_tables[2];  // 0: CONFIG.SYS, 1: AUTOEXEC.BAT

// Reads table `base`: string base holds the count, base+1.. the entries
// "KEYWORD,0x0001|0x0002".  An entry without a comma fails the load.
bool LoadTable(unsigned base, KeywordTable* t)
{
    HINSTANCE self = GetModuleHandleA(nullptr);
    char text[256];
    if (LoadStringA(self, base, text, sizeof text) <= 0) return false;
    int count = TextParseDecimal(text);
    if (count < 0 || count > 1000) return false;
    // At least one entry is allocated, so a count of 0 never asks for a zero-byte block and still
    // loads an empty table.
    t->entries = static_cast<Keyword*>(EngHeapAlloc(kHeapGlobalMemory, sizeof(Keyword) * (count ? count : 1)));
    if (!t->entries) return false;
    for (int i = 0; i < count; ++i) {
        // A failure from here on leaves `entries` allocated with `loaded` false;
        // KeywordTablesLoad's cleanup frees it.
        if (LoadStringA(self, base + 1 + i, text, sizeof text) <= 0) return false;
        char* comma = std::strchr(text, ',');
        if (!comma) return false;
        *comma = '\0';
        SafeCopy(t->entries[i].name, sizeof t->entries[i].name, text);
        unsigned flags = 0;
        // Each bar-separated piece is parsed as hex and ORed in, so "0x0001|0x0002" gives 0x0003;
        // nothing after the comma gives 0.
        for (char* p = comma + 1; *p;) {
            char* bar = std::strchr(p, '|');
            if (bar) *bar = '\0';
            flags |= static_cast<unsigned>(TextParseHex(p));
            if (!bar) break;
            p = bar + 1;
        }
        t->entries[i].flags = flags;
    }
    t->count = count;
    t->loaded = true;
    return true;
}

void FreeTable(KeywordTable* t)
{
    if (t->entries) EngHeapFree(kHeapGlobalMemory, t->entries);
    *t = KeywordTable{};
}

}  // namespace

bool KeywordTablesLoad()
{
    // Freeing first lets a reload replace old tables, and on failure both are freed so neither
    // stays half-loaded.
    KeywordTablesFree();
    if (LoadTable(12000, &g_tables[0]) && LoadTable(13000, &g_tables[1])) return true;
    KeywordTablesFree();
    return false;
}

void KeywordTablesFree()
{
    FreeTable(&g_tables[0]);
    FreeTable(&g_tables[1]);
}

// 0 with the flags (when `flags` is non-null) on a case-insensitive match, -1 when that table is
// not loaded, -2 when the keyword is absent.
int KeywordLookup(bool autoexec, const char* keyword, unsigned* flags)
{
    const KeywordTable& t = g_tables[autoexec ? 1 : 0];
    if (!t.loaded) return -1;
    for (int i = 0; i < t.count; ++i) {
        if (lstrcmpiA(t.entries[i].name, keyword) == 0) {
            if (flags) *flags = t.entries[i].flags;
            return 0;
        }
    }
    return -2;
}

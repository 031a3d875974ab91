// The platform table ("os.dat"): parsed by the shared reader, stored per
// section in two small chained tables in the media pool.
#include "files/platform_table.h"

#include <windows.h>
#include <cstring>

#include "core/heap.h"
#include "core/string_hash.h"
#include "files/file_io.h"
#include "files/media_db.h"
#include "formats/media_format.h"

namespace {

// Each section keeps two arrays of this many chains, one keyed by name and one by key, and
// StringHashBucket picks the chain for a string in both.
constexpr unsigned kBuckets = 11;

// One entry is linked into two chains at once, by name and by key, so both lookups reach the same
// node and its pool strings.
struct PlatformName {
    const char* name;
    const char* code;      // as written
    // This points inside `code` rather than at a separate copy; for a code "0x1A" it points two
    // bytes in, at "1A".
    const char* key;       // the code without "0x"
    PlatformName* nextByName;
    PlatformName* nextByKey;
};

struct PlatformSection {
    uint32_t number;
    PlatformName* byName[kBuckets];
    PlatformName* byKey[kBuckets];
    PlatformSection* next;
};

// Sections are chained in file order; g_first is the current section and g_last is where the next
// one is appended.
PlatformSection* g_first = nullptr;
PlatformSection* g_last = nullptr;
unsigned g_count = 0;

// The source need not be terminated: exactly `length` bytes are copied and a terminator is added.
char* PoolText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(MediaPoolAlloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

bool AddSection(void*, uint32_t number)
{
    PlatformSection* s = static_cast<PlatformSection*>(MediaPoolAlloc(sizeof(PlatformSection)));
    if (!s) return false;
    // Zeroing leaves every bucket chain and `next` empty.
    std::memset(s, 0, sizeof *s);
    s->number = number;
    (g_last ? g_last->next : g_first) = s;
    g_last = s;
    ++g_count;
    return true;
}

bool AddEntry(void*, const kvfmt::PlatformEntry& e)
{
    // Entries that come before any section are skipped and count as success.
    if (!g_last) return true;   // the reader reports entries only inside a section
    PlatformName* n = static_cast<PlatformName*>(MediaPoolAlloc(sizeof(PlatformName)));
    if (!n) return false;
    n->name = PoolText(e.name, e.nameLength);
    n->code = PoolText(e.code, e.codeLength);
    // The key keeps the same offset into the copied code that the parser gave it within its own
    // text.
    n->key = n->code ? n->code + (e.key - e.code) : nullptr;
    if (!n->name || !n->code) return false;
    const unsigned nb = StringHashBucket(n->name, kBuckets);
    const unsigned kb = StringHashBucket(n->key, kBuckets);
    // New entries are pushed at the chain head, so for a repeated name or key the lookups find the
    // entry added last.
    n->nextByName = g_last->byName[nb];
    g_last->byName[nb] = n;
    n->nextByKey = g_last->byKey[kb];
    g_last->byKey[kb] = n;
    return true;
}

}  // namespace

void PlatformTableReset()
{
    g_first = g_last = nullptr;
    g_count = 0;
}

int MediaPlatformTableLoad(const char* path)
{
    if (!MediaSystemStarted()) return kMeInternal;
    // Pointers are dropped before parsing, so the sections of an earlier load never mix with the
    // new ones.
    PlatformTableReset();
    HANDLE h = INVALID_HANDLE_VALUE;
    {
        QuietErrors quiet;
        h = CreateFileA(path ? path : "", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) return kvfmt::kPlatformErrRead;
    LARGE_INTEGER size{};
    // A file over 0x10000000 bytes is refused, which keeps n + 1 within a DWORD and lets a single
    // ReadFile read it all.
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0 || size.QuadPart > 0x10000000) {
        CloseHandle(h);
        return kvfmt::kPlatformErrRead;
    }
    const DWORD n = static_cast<DWORD>(size.QuadPart);
    char* text = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, n + 1));
    if (!text) {
        CloseHandle(h);
        return kvfmt::kPlatformErrMemory;
    }
    DWORD got = 0;
    // A short read counts as a read error.
    const bool read = ReadFile(h, text, n, &got, nullptr) && got == n;
    CloseHandle(h);
    int result = kvfmt::kPlatformErrRead;
    if (read) {
        const kvfmt::PlatformSink sink{nullptr, AddSection, AddEntry};
        result = kvfmt::ParsePlatformTable(text, n, sink);
        // On a parse error the sections added before it are forgotten, so no partial table is left
        // visible.
        if (result != kvfmt::kMediaOk) PlatformTableReset();
    }
    EngHeapFree(kHeapGlobalMemory, text);
    return result;
}

unsigned PlatformSectionCount() { return g_count; }

uint32_t PlatformCurrentSection() { return g_first ? g_first->number : 0; }

const char* PlatformCodeOfName(const char* name)
{
    // Both lookups search only the first section.
    if (!g_first || !name) return nullptr;
    for (const PlatformName* n = g_first->byName[StringHashBucket(name, kBuckets)]; n; n = n->nextByName)
        if (std::strcmp(n->name, name) == 0) return n->code;
    return nullptr;
}

const char* PlatformNameOfCode(const char* code)
{
    if (!g_first || !code) return nullptr;
    // `code` must come without "0x", because the keys were stored without it.
    for (const PlatformName* n = g_first->byKey[StringHashBucket(code, kBuckets)]; n; n = n->nextByKey)
        if (std::strcmp(n->key, code) == 0) return n->name;
    return nullptr;
}

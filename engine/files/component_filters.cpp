// The platform and language filters of a media and the test every file
// group passes before it counts in sizes and takes part in a transfer.
#include <cstring>

#include "core/text_dbcs.h"
#include "files/component_select.h"
#include "files/component_tree.h"

namespace comptree {

namespace {

// The order in which a platform code falls apart into single bits.
constexpr uint32_t kPlatformBitOrder[kPlatformBitCount] = {
    0x1000000,  0x1,    0x2,     0x8,        0x10,   0x20,   0x40,       0x80,
    0x10000000, 0x100,  0x1000,  0x20000000, 0x200,  0x2000, 0x40000000, 0x400,
    0x4000,     0x80000000, 0x800, 0x8000,   0x10000, 0x20000, 0x40000,  0x80000,
};

// Maps one hexadecimal digit of either case to 0..15. Any other character gives -1, which
// NextLanguageCode takes to mean the whole item is invalid.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Splits a platform code into single bits for filter matching. The bits come out in
// kPlatformBitOrder's order, not in ascending order, so out needs room for kPlatformBitCount
// entries. Only the low 32 bits are examined, and a set bit that is not in the table is dropped.
// For example, 0x1000003 yields 0x1000000, 0x1, 0x2 and returns 3.
unsigned ExpandPlatform(uint64_t code, uint32_t* out)
{
    // A zero code gives the single entry 0 and a count of 1, not an empty result.
    if (code == 0) {
        out[0] = 0;
        return 1;
    }
    const uint32_t low = static_cast<uint32_t>(code);
    unsigned n = 0;
    for (uint32_t bit : kPlatformBitOrder)
        if (low & bit) out[n++] = bit;
    return n;
}

// Parses the group's platform text with the format's parser. A false result means the text is not
// a valid code, and PlatformExcludes then leaves the decision to the filter default.
bool GroupPlatform(const MdFileGroup* group, uint64_t* code)
{
    const char* text = Text(group->platform);
    return kvfmt::ParsePlatformCode(text, std::strlen(text), code);
}

// Reads the next valid code from a semicolon-separated list of hex numbers, each with an optional
// 0x and surrounding spaces or tabs, and moves *cursor past it. Empty, non-hex and over-long items
// are skipped. For example, " 0x0409 ; zz; 0C" gives 0x409, then 0xC, then false with the cursor
// on the terminator.
bool NextLanguageCode(const char** cursor, uint32_t* code)
{
    const char* p = *cursor;
    while (*p) {
        const char* end = p;
        while (*end && *end != ';') ++end;
        const char* q = p;
        while (q < end && (*q == ' ' || *q == '\t')) ++q;
        const char* last = end;
        while (last > q && (last[-1] == ' ' || last[-1] == '\t')) --last;
        // The prefix is stripped before the length check, so "0x" followed by eight digits still
        // counts as a full 32-bit value.
        if (last - q >= 2 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
        bool valid = q < last && last - q <= 8;
        uint32_t value = 0;
        for (const char* d = q; valid && d < last; ++d) {
            const int digit = HexDigit(*d);
            if (digit < 0) valid = false;
            else value = value << 4 | static_cast<uint32_t>(digit);
        }
        // Steps past the semicolon, or stays on the terminator, so the outer loop ends after the
        // last item whether or not it was valid.
        p = *end ? end + 1 : end;
        if (valid) {
            *cursor = p;
            *code = value;
            return true;
        }
    }
    *cursor = p;
    return false;
}

}  // namespace comptree

namespace {

using comptree::Fail;

// How the filter lists `value`: -1 not at all, else its flag (0 includes).
template <class Entry>
int Listed(const Entry* entries, unsigned count, uint64_t value)
{
    for (unsigned i = 0; i < count; ++i)
        if (entries[i].code == value) return entries[i].excluded != 0 ? 1 : 0;
    return -1;
}

// Collects the verdict over a group's values: any value listed with flag 0
// includes; all listed with nonzero flags excludes; an unlisted value (or
// no value at all) leaves it to the default.
struct Verdict {
    bool included = false;
    bool any = false;
    bool unlisted = false;
    // One value listed with flag 0 settles the verdict as included. An unlisted value keeps the
    // verdict open for the default.
    void Add(int listed)
    {
        any = true;
        if (listed == 0) included = true;
        else if (listed < 0) unlisted = true;
    }
    // Example: bit A is listed with a nonzero flag and bit B is unlisted, so the default decides.
    // When both are listed with nonzero flags, the group is excluded even if the default includes.
    bool Excludes(int defaultFlag) const
    {
        if (included) return false;
        if (any && !unlisted) return true;
        return defaultFlag != 0;
    }
};

bool PlatformExcludes(const Media* media, const MdFileGroup* group)
{
    // With no platform entries, the default alone decides and the group's code is never parsed.
    if (media->platformCount == 0) return media->platformDefault != 0;
    uint64_t code;
    if (!comptree::GroupPlatform(group, &code)) return media->platformDefault != 0;
    // A group whose platform code is 0 is never excluded by platform, whatever the filter holds.
    if (code == 0) return false;
    uint32_t bits[comptree::kPlatformBitCount];
    const unsigned n = comptree::ExpandPlatform(code, bits);
    Verdict verdict;
    for (unsigned i = 0; i < n; ++i) verdict.Add(Listed(media->platform, media->platformCount, bits[i]));
    return verdict.Excludes(media->platformDefault);
}

bool LanguageExcludes(const Media* media, const MdFileGroup* group)
{
    const char* text = comptree::Text(group->languages);
    // A group with no language text, or with "0", is never excluded by language, even under an
    // excluding default.
    if (text[0] == '\0' || std::strcmp(text, "0") == 0) return false;
    if (media->languageCount == 0) return media->languageDefault != 0;
    Verdict verdict;
    const char* cursor = text;
    uint32_t code;
    // Text that yields no valid code leaves the verdict empty, so the default decides.
    while (comptree::NextLanguageCode(&cursor, &code))
        verdict.Add(Listed(media->language, media->languageCount, code));
    return verdict.Excludes(media->languageDefault);
}

}  // namespace

// A group counts only when neither filter excludes it. A null media or group never passes.
bool FileGroupPassesFilters(const Media* media, const MdFileGroup* group)
{
    if (!media || !group) return false;
    return !PlatformExcludes(media, group) && !LanguageExcludes(media, group);
}

int MediaPlatformFilter(const char* media, uint32_t codeHigh, uint32_t codeLow, int flag)
{
    Media* m = comptree::OpenMedia(media, nullptr);
    if (!m) return kMeNoMedia;
    if (m->descriptorOnly) return Fail(media, nullptr, kMeDescriptorOnly);
    // A zero code sets the flag on every listed entry and on the default, so listed and unlisted
    // platforms all end up with the same flag.
    if (codeHigh == 0 && codeLow == 0) {
        for (unsigned i = 0; i < m->platformCount; ++i) m->platform[i].excluded = flag;
        m->platformDefault = flag;
        return 0;
    }
    uint32_t bits[comptree::kPlatformBitCount];
    const unsigned n = comptree::ExpandPlatform(static_cast<uint64_t>(codeHigh) << 32 | codeLow, bits);
    for (unsigned b = 0; b < n; ++b) {
        unsigned i = 0;
        while (i < m->platformCount && m->platform[i].code != bits[b]) ++i;
        // A bit not yet listed is appended. When the table already holds kFilterMaxEntries, that
        // bit is skipped and the call still returns 0. After an append, i equals the new entry's
        // index, so the flag below lands on the new entry.
        if (i == m->platformCount) {
            if (m->platformCount == kFilterMaxEntries) continue;
            m->platform[m->platformCount++].code = bits[b];
        }
        m->platform[i].excluded = flag;
    }
    return 0;
}

int MediaLanguageFilter(const char* media, uint32_t code, int flag)
{
    Media* m = comptree::OpenMedia(media, nullptr);
    if (!m) return kMeNoMedia;
    if (m->descriptorOnly) return Fail(media, nullptr, kMeDescriptorOnly);
    // As with platforms, a zero code applies the flag to every listed language and to the default.
    if (code == 0) {
        for (unsigned i = 0; i < m->languageCount; ++i) m->language[i].excluded = flag;
        m->languageDefault = flag;
        return 0;
    }
    unsigned i = 0;
    while (i < m->languageCount && m->language[i].code != code) ++i;
    if (i == m->languageCount) {
        // A full table ignores a new code but still reports success.
        if (m->languageCount == kFilterMaxEntries) return 0;
        m->language[m->languageCount++].code = code;
    }
    m->language[i].excluded = flag;
    return 0;
}

// Double-byte aware text routines.  Every routine that steps through text
// takes its lead-byte test from one table, so a trail byte is never mistaken
// for a character of its own (in Shift-JIS a trail byte can be '\\' or 'A').
#include "core/text_dbcs.h"

#include <string.h>

#include "core/heap.h"

namespace {

// Changed only by TextSetCodePageForTest; 0 makes BuildLeadTable use CP_ACP.
UINT g_codePage = 0;            // 0: the system ANSI code page
bool g_leadTableReady = false;
// Filled on the first TextIsLeadByte call, then read without further system calls.
bool g_leadTable[256];

void BuildLeadTable()
{
    UINT cp = g_codePage != 0 ? g_codePage : CP_ACP;
    for (int b = 0; b < 256; ++b)
        g_leadTable[b] = b >= 0x80 && IsDBCSLeadByteEx(cp, static_cast<BYTE>(b));
    g_leadTableReady = true;
}

size_t Bounded(const char* text, size_t limit)
{
    size_t n = 0;
    // Never reads more than `limit` bytes, so an unterminated buffer of that size is safe to
    // measure.
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

// True when the characters of `pattern` follow at `at`, compared one
// character (one byte or one pair) at a time.
bool MatchesAt(const char* at, const char* pattern)
{
    while (*pattern != '\0') {
        const char* nextAt = TextNext(at);
        const char* nextPattern = TextNext(pattern);
        size_t length = static_cast<size_t>(nextPattern - pattern);
        // Comparing character lengths first keeps a two-byte character from matching two one-byte
        // pattern characters; at the text's end TextNext does not move, length 0 differs and the
        // match fails.
        if (static_cast<size_t>(nextAt - at) != length || memcmp(at, pattern, length) != 0)
            return false;
        at = nextAt;
        pattern = nextPattern;
    }
    return true;
}

// Copies `src` (shorter than the destination) with A to Z lower-cased,
// leaving both bytes of two-byte characters alone.
void LowerLatin(char* dst, const char* src)
{
    while (*src != '\0') {
        const char* next = TextNext(src);
        // Only one-byte characters A to Z change; other letters, and both bytes of a pair, are
        // copied as they are.
        if (next - src == 1) {
            char c = *src;
            *dst++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            *dst++ = src[0];
            *dst++ = src[1];
        }
        src = next;
    }
    *dst = '\0';
}

} // namespace

void TextSetCodePageForTest(UINT cp)
{
    g_codePage = cp;
    // Rebuilds at once so lookups after the switch use the new code page.
    BuildLeadTable();
}

bool TextIsLeadByte(unsigned char c)
{
    if (!g_leadTableReady)
        BuildLeadTable();
    return g_leadTable[c];
}

const char* TextNext(const char* p)
{
    // Returns the same pointer at the terminator, which callers such as TextPrev use to detect
    // that no progress is possible.
    if (p == nullptr || *p == '\0')
        return p;
    // A lead byte directly before the terminator counts as a single byte, so a broken pair never
    // steps past the end.
    if (TextIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0')
        return p + 2;
    return p + 1;
}

const char* TextPrev(const char* start, const char* p)
{
    if (start == nullptr || p == nullptr || p <= start)
        return start;
    // Walk forward from the start: only that finds the character boundaries.
    const char* at = start;
    // Costs a walk from `start` per call. With "a" followed by a two-byte pair and `p` at byte 3:
    // `at` goes 0, then 1, where `next` is 3, so 1 is returned.
    for (;;) {
        const char* next = TextNext(at);
        // `next == at` stops at a terminator met before `p`.
        if (next >= p || next == at)
            return at;
        at = next;
    }
}

void TextLowerCase(char* text, size_t length)
{
    if (text == nullptr || length == 0 || length > 0x7fffffff)
        return;
    const int bytes = static_cast<int>(length);
    WCHAR local[MAX_PATH + 1];
    WCHAR* wide = local;
    // A first call with no buffer measures the wide length.
    int units = MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
    if (units <= 0)
        return;
    // Texts longer than MAX_PATH + 1 UTF-16 units use the process heap instead of the stack
    // buffer.
    if (units > static_cast<int>(sizeof local / sizeof local[0])) {
        wide = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(units) * sizeof(WCHAR)));
        if (wide == nullptr)
            return;
    }
    MultiByteToWideChar(CP_ACP, 0, text, bytes, wide, units);
    // Lower-cases in place in the wide buffer under the user's locale, not only A to Z.
    LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_LOWERCASE, wide, units, wide, units);
    // Writes back at most the original `bytes` bytes and adds no terminator of its own.
    WideCharToMultiByte(CP_ACP, 0, wide, units, text, bytes, nullptr, nullptr);
    if (wide != local)
        HeapFree(GetProcessHeap(), 0, wide);
}

size_t TextCopyChar(char* dst, size_t dstSize, const char* src)
{
    if (dst == nullptr || dstSize == 0)
        return 0;
    dst[0] = '\0';
    if (src == nullptr || *src == '\0')
        return 0;
    size_t length = static_cast<size_t>(TextNext(src) - src);
    // A character that does not fit with its terminator is not split; `dst` stays empty and 0 is
    // returned.
    if (length + 1 > dstSize)
        return 0;
    memcpy(dst, src, length);
    dst[length] = '\0';
    return length;
}

size_t SafeCopy(char* dst, size_t dstSize, const char* src)
{
    if (dst == nullptr || dstSize == 0)
        return 0;
    if (src == nullptr) {
        dst[0] = '\0';
        return 0;
    }
    // Bounding by dstSize means a source without a terminator inside that range is never read
    // further.
    size_t length = Bounded(src, dstSize);
    if (length >= dstSize) {
        // Too long: keep whole characters up to dstSize - 1 bytes.  src has at
        // least dstSize bytes before its terminator, so every byte read here
        // lies inside it.
        const size_t limit = dstSize - 1;
        // With dstSize 4 and "ab" followed by a two-byte pair, the limit is 3: the pair would end
        // at 4, so only "ab" is kept, length 2.
        const char* at = src;
        while (static_cast<size_t>(at - src) < limit) {
            const char* next = TextNext(at);
            if (static_cast<size_t>(next - src) > limit)
                break;
            at = next;
        }
        length = static_cast<size_t>(at - src);
    }
    // memmove so that overlapping source and destination still copy correctly.
    memmove(dst, src, length);
    dst[length] = '\0';
    return length;
}

size_t SafeAppend(char* dst, size_t dstSize, const char* src)
{
    if (dst == nullptr || dstSize == 0)
        return 0;
    size_t length = Bounded(dst, dstSize);
    if (length == dstSize) {
        // An unterminated destination: terminate it in place.
        length = dstSize - 1;
        dst[length] = '\0';
    }
    // Returns the length of the whole result, not only the appended part.
    return length + SafeCopy(dst + length, dstSize - length, src);
}

int32_t TextParseHex(const char* text)
{
    if (text == nullptr)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // "0x1F" skips the prefix and gives 31; parsing stops at the terminator or a space.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint32_t value = 0;
    for (; *p != '\0' && *p != ' '; ++p) {
        uint32_t c = *p;
        uint32_t digit;
        if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            digit = c - '0';  // any other byte counts as its value minus '0' (wraps below '0')
        // Wraps modulo 2^32: "FFFFFFFF" returns -1.
        value = value * 16u + digit;
    }
    return static_cast<int32_t>(value);
}

int32_t TextParseDecimal(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    // Only spaces, tabs and line feeds are skipped; a carriage return stops the number.
    while (*p == ' ' || *p == '\t' || *p == '\n')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    // Unsigned negation: "-5" gives 0 - 5, read back as -5; overflow wraps instead of failing.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

size_t TextFromNumber(int32_t value, char* dst, size_t dstSize)
{
    if (dst == nullptr || dstSize == 0)
        return 0;
    // Unsigned negation makes the magnitude of INT32_MIN 2147483648, which still fits the ten
    // digit slots.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    size_t length = count + (value < 0 ? 1 : 0);
    // -42 has two digits plus the sign, length 3, so dstSize must be at least 4; otherwise `dst`
    // is left empty and 0 is returned.
    if (length + 1 > dstSize) {
        dst[0] = '\0';
        return 0;
    }
    char* out = dst;
    if (value < 0)
        *out++ = '-';
    while (count > 0)
        *out++ = digits[--count];
    *out = '\0';
    return length;
}

int TextFind(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr)
        return -1;
    int position = 0;
    // The position counts characters, not bytes; a match is tested before the end check, so an
    // empty pattern is found at 0 even in empty text.
    for (const char* at = text;; at = TextNext(at), ++position) {
        if (MatchesAt(at, pattern))
            return position;
        if (*at == '\0')
            return -1;
    }
}

int TextFindNoCase(const char* text, const char* pattern)
{
    constexpr size_t kLimit = 1024;
    if (text == nullptr || pattern == nullptr)
        return -1;
    // Texts or patterns of 1024 bytes or more return -1 as if not found, since the lower-case
    // copies live in fixed buffers.
    if (Bounded(text, kLimit) >= kLimit || Bounded(pattern, kLimit) >= kLimit)
        return -1;
    char lowText[kLimit];
    char lowPattern[kLimit];
    LowerLatin(lowText, text);
    LowerLatin(lowPattern, pattern);
    return TextFind(lowText, lowPattern);
}

int IntArrayFind(const int32_t* values, int count, int32_t value)
{
    if (values == nullptr)
        return -1;
    for (int i = 0; i < count; ++i)
        if (values[i] == value)
            return i;
    return -1;
}

int IntArrayRemoveAt(int32_t* values, int count, int index)
{
    // A negative count comes back as 0.
    if (values == nullptr || count <= 0)
        return count < 0 ? 0 : count;
    if (index < 0 || index >= count)
        return count;
    // Shifts the tail down one slot and zeroes the freed last one: [5, 7, 9] without index 0
    // becomes [7, 9, 0] and 2 is returned.
    memmove(values + index, values + index + 1,
            static_cast<size_t>(count - index - 1) * sizeof values[0]);
    values[count - 1] = 0;
    return count - 1;
}

int IntArrayRemoveValue(int32_t* values, int count, int32_t value)
{
    // An absent value gives index -1, which leaves the array and count unchanged.
    return IntArrayRemoveAt(values, count, IntArrayFind(values, count, value));
}

char* TextDuplicate(int heap, const char* text, int length)
{
    if (text == nullptr || length < -1)
        return nullptr;
    // A length of 0 or -1 copies the whole text; a positive length copies at most that many bytes,
    // fewer at an earlier terminator.
    size_t size = length <= 0 ? strlen(text) : Bounded(text, static_cast<size_t>(length));
    // The copy belongs to the caller's heap and must be freed there.
    char* copy = static_cast<char*>(EngHeapAlloc(heap, size + 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, text, size);
    copy[size] = '\0';
    return copy;
}

int TextReadCounted(const unsigned char** pos, const unsigned char* end, char* dst, size_t dstSize)
{
    if (dst == nullptr || dstSize == 0)
        return -1;
    dst[0] = '\0';
    if (pos == nullptr || *pos == nullptr || end == nullptr || end < *pos || end - *pos < 2)
        return -1;
    const unsigned char* p = *pos;
    // A 16-bit little-endian length precedes the bytes: 03 00 then "abc" gives "abc" and moves
    // `*pos` forward by 5.
    size_t length = static_cast<size_t>(p[0]) | (static_cast<size_t>(p[1]) << 8);
    // On failure `*pos` stays where it was and `dst` holds an empty text.
    if (static_cast<size_t>(end - p - 2) < length || length + 1 > dstSize)
        return -1;
    memcpy(dst, p + 2, length);
    dst[length] = '\0';
    *pos = p + 2 + length;
    return static_cast<int>(length);
}

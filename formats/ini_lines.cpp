// INI line rules and the own line editor over text in memory.
#include "formats/ini_lines.h"

#include <cstring>

namespace kvfmt {
namespace {

// Compares two byte ranges of equal length, folding only A to Z. Bytes of 0x80 and above must
// match exactly, so "KEY" equals "key" but lengths 3 and 4 never match.
bool PlainSame(const char* a, size_t an, const char* b, size_t bn)
{
    if (an != bn) return false;
    for (size_t i = 0; i < an; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// With no isLeadByte function every byte counts as a whole character. Next, Copy, LowerLatin and
// the line walks then never step two bytes.
bool Lead(const IniTextRules& rules, char c) { return rules.isLeadByte && rules.isLeadByte(static_cast<unsigned char>(c)); }

// Uses the system comparer when the rules supply one, otherwise PlainSame.
bool Same(const IniTextRules& rules, const char* a, size_t an, const char* b, size_t bn)
{
    return rules.sameNoCase ? rules.sameNoCase(a, an, b, bn) : PlainSame(a, an, b, bn);
}

// The character after `p`; a lead byte before the terminator counts as one byte.
const char* Next(const IniTextRules& rules, const char* p)
{
    // At the terminator the pointer stays put, so loops that call Next must test for the
    // terminator themselves.
    if (!*p) return p;
    // A lead byte followed by the terminator advances one byte only, so the terminator is never
    // skipped.
    if (Lead(rules, *p) && p[1]) return p + 2;
    return p + 1;
}

// Bounded copy that never splits a two-byte character.
void Copy(char* dst, size_t size, const char* src, const IniTextRules& rules)
{
    // A zero-sized destination gets nothing, not even a terminator.
    if (!size) return;
    size_t n = 0;
    for (const char* p = src; *p;) {
        const char* q = Next(rules, p);
        size_t step = static_cast<size_t>(q - p);
        // Stops one byte early to leave room for the terminator, and never writes half a
        // character. With size 4 and "ab" followed by a two-byte character, n reaches 2, 2+2 >= 4
        // breaks the loop, and the result is "ab".
        if (n + step >= size) break;
        std::memcpy(dst + n, p, step);
        n += step;
        p = q;
    }
    dst[n] = '\0';
}

bool StartsWithNoCase(const char* text, const char* prefix, const IniTextRules& rules)
{
    size_t n = std::strlen(prefix);
    // The length test comes first, so Same compares only the prefix's n bytes of text.
    return std::strlen(text) >= n && Same(rules, text, n, prefix, n);
}

// Lower-cases A to Z outside two-byte characters.
void LowerLatin(char* dst, const char* src, const IniTextRules& rules)
{
    while (*src) {
        const char* next = Next(rules, src);
        // Only single-byte characters are folded; both bytes of a two-byte character are copied as
        // they are.
        if (next - src == 1) *dst++ = (*src >= 'A' && *src <= 'Z') ? static_cast<char>(*src - 'A' + 'a') : *src;
        else {
            *dst++ = src[0];
            *dst++ = src[1];
        }
        src = next;
    }
    *dst = '\0';
}

// True when `pattern` occurs in `text` on a character boundary after A to Z
// are lower-cased in both; false also when either is 1,024 bytes or longer.
bool ContainsNoCase(const char* text, const char* pattern, const IniTextRules& rules)
{
    constexpr size_t kLimit = 1024;
    // Both texts must fit the 1,024-byte buffers with their terminators before LowerLatin writes
    // into them.
    if (strnlen(text, kLimit) >= kLimit || strnlen(pattern, kLimit) >= kLimit) return false;
    char t[kLimit], p[kLimit];
    LowerLatin(t, text, rules);
    LowerLatin(p, pattern, rules);
    size_t pl = std::strlen(p);
    // The scan advances a character at a time, so a match can start only on a character boundary.
    // The match test comes before the end test, so an empty pattern matches at once.
    for (const char* at = t;; at = Next(rules, at)) {
        if (std::strncmp(at, p, pl) == 0) return true;
        if (!*at) return false;
    }
}

const char* SkipBlanks(const char* line)
{
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

// Writes `bytes` without its CR bytes, then CR LF.
bool PutLine(IniWriteFn write, void* context, const char* bytes, size_t count)
{
    // Writes the runs between CR bytes and skips empty runs. "a\rb" of count 3 is written as "a",
    // then "b", then CR LF.
    size_t start = 0;
    for (size_t i = 0; i <= count; ++i) {
        if (i == count || bytes[i] == '\r') {
            if (i > start && !write(context, bytes + start, i - start)) return false;
            start = i + 1;
        }
    }
    return write(context, "\r\n", 2);
}

// Stops at the first write that fails and reports it.
bool PutEntry(IniWriteFn write, void* context, const char* key, const char* value)
{
    return write(context, key, std::strlen(key)) && write(context, "=", 1) &&
           write(context, value, std::strlen(value)) && write(context, "\r\n", 2);
}

// Splits the file text into lines: the bytes up to LF, up to a Ctrl-Z or the
// end; `compare` receives the line's first bytes without CR, terminated.
struct Lines {
    const char* at;
    const char* end;

    bool Next(const char** start, size_t* count, char* compare, size_t compareSize)
    {
        // Byte 26 (Ctrl-Z) ends the text just like its end.
        if (at >= end || *at == 26) return false;
        const char* s = at;
        size_t n = 0;
        while (at < end && *at != '\n' && *at != 26) {
            // The compare copy is cut off at compareSize-1 bytes without CR, but `at` still runs
            // to the end of the line, so a long line is passed on whole.
            if (*at != '\r' && n + 1 < compareSize) compare[n++] = *at;
            ++at;
        }
        compare[n] = '\0';
        *start = s;
        *count = static_cast<size_t>(at - s);
        // Consumes the LF so the next call starts on the following line.
        if (at < end && *at == '\n') ++at;
        return true;
    }
};

}  // namespace

const IniTextRules& IniPlainRules()
{
    // Both hooks are null, which selects PlainSame and single-byte stepping.
    static const IniTextRules rules{nullptr, nullptr};
    return rules;
}

bool IniLineMatches(const char* line, const char* key, const char* value, const IniTextRules& rules)
{
    line = SkipBlanks(line);
    // A comment line never matches, even when it holds key=value.
    if (*line == ';') return false;
    // Copy is bounded one byte short of the buffer, so strcat has room for '='.
    char keyEq[kIniValueSize + 2];
    Copy(keyEq, sizeof keyEq - 1, key, rules);
    std::strcat(keyEq, "=");
    if (!StartsWithNoCase(line, keyEq, rules)) return false;
    char full[2 * kIniValueSize + 4];
    std::strcpy(full, keyEq);
    Copy(full + std::strlen(full), sizeof full - std::strlen(full), value, rules);
    // A prefix match: with value "ab", the line "key=abc" matches here.
    if (StartsWithNoCase(line, full, rules)) return true;
    const char* tail = line;
    // The walk goes by characters, so a trail byte equal to '\' is not taken as a separator. For
    // "dll=C:\x\f.dll" with value "f.dll", the tail becomes "f.dll".
    for (const char* p = line; *p; p = Next(rules, p)) {
        if (*p == '=' || *p == '\\') tail = p + 1;
    }
    return Same(rules, tail, std::strlen(tail), value, std::strlen(value));
}

bool IniLineIsHeader(const char* line, const char* header, bool anywhere, const IniTextRules& rules)
{
    line = SkipBlanks(line);
    // With `anywhere` the header may sit anywhere on a non-comment line; otherwise it must open
    // the line.
    if (anywhere) return *line != ';' && ContainsNoCase(line, header, rules);
    return StartsWithNoCase(line, header, rules);
}

void IniReplacementRecord(const char* n, const char* o, bool lineRemoved, char* out, size_t size, int32_t* number,
                          const IniTextRules& rules)
{
    *number = kIniWholeValue;
    // Nothing is written when size is zero, although *number is already set.
    if (!size) return;
    // The whole new value is recorded when the old value is empty, absent from the new one, or no
    // line was removed.
    if (!*o || !ContainsNoCase(n, o, rules) || !lineRemoved) {
        Copy(out, size, n, rules);
        return;
    }
    size_t nl = std::strlen(n), ol = std::strlen(o);
    // Old value at the front: one ',' or ';' after it is dropped. "a.dll,b.dll" with "a.dll"
    // records "b.dll" with number kIniWholeValue. Any other following byte makes the record
    // partial.
    if (StartsWithNoCase(n, o, rules)) {
        const char* rest = n + ol;
        if (*rest == ',' || *rest == ';') ++rest;
        else *number = kIniPartialValue;
        Copy(out, size, rest, rules);
        return;
    }
    // Otherwise the last strlen(o) bytes are cut off, along with one separator. "b.dll;a.dll" with
    // "a.dll" keeps 11-5=6 bytes, drops the ';', and records "b.dll".
    size_t keep = nl >= ol ? nl - ol : 0;
    if (keep > 0 && (n[keep - 1] == ',' || n[keep - 1] == ';')) --keep;
    else *number = kIniPartialValue;
    if (keep >= size) keep = size - 1;
    std::memcpy(out, n, keep);
    out[keep] = '\0';
}

// "a=1\0b=2\0\0" gives 8, the offset of the closing empty text.
size_t IniEntriesLength(const char* entries)
{
    const char* p = entries;
    while (*p) p += std::strlen(p) + 1;
    return static_cast<size_t>(p - entries);
}

bool IniEntriesAppend(char* entries, size_t size, const char* key, const char* value)
{
    size_t used = IniEntriesLength(entries);
    size_t kl = std::strlen(key), vl = std::strlen(value);
    size_t need = kl + 1 + vl + 1;
    // The extra byte is the new closing empty text. If it does not fit, the entries stay
    // untouched.
    if (used + need + 1 > size) return false;
    char* p = entries + used;
    std::memcpy(p, key, kl);
    p[kl] = '=';
    std::memcpy(p + kl + 1, value, vl);
    p[need - 1] = '\0';
    p[need] = '\0';
    return true;
}

bool IniEntriesReplace(const char* entries, char* out, size_t size, const char* key, const char* oldValue,
                       const char* newValue, bool* removed, const IniTextRules& rules)
{
    *removed = false;
    // Two bytes are needed so out is an empty list even on failure.
    if (size < 2) return false;
    out[0] = out[1] = '\0';
    size_t used = 0;
    for (const char* p = entries; *p; p += std::strlen(p) + 1) {
        // Only the first matching line is dropped; later duplicates are copied.
        if (!*removed && IniLineMatches(p, key, oldValue, rules)) {
            *removed = true;
            continue;
        }
        size_t n = std::strlen(p) + 1;
        // A copied text also needs room for the closing empty text written after it.
        if (used + n + 1 > size) return false;
        std::memcpy(out + used, p, n);
        used += n;
        out[used] = '\0';
    }
    // An empty newValue only removes. A failed append leaves out a valid list but returns false.
    return !*newValue || IniEntriesAppend(out, size, key, newValue);
}

int IniEditLines(const char* text, size_t size, const IniEdit& edit, IniWriteFn write, void* context,
                 bool* lineRemoved, const IniTextRules& rules)
{
    // Copy leaves room for ']', building "[section]".
    char header[kIniValueSize + 4] = "[";
    Copy(header + 1, sizeof header - 2, edit.section, rules);
    std::strcat(header, "]");
    Lines lines{text, text + size};
    const char* start = nullptr;
    size_t count = 0;
    char line[kIniLineSize];
    bool found = false;
    // Lines are passed on up to and including the header line.
    while (lines.Next(&start, &count, line, sizeof line)) {
        if (!PutLine(write, context, start, count)) return kIniEditFailed;
        if (IniLineIsHeader(line, header, edit.oldValue == nullptr, rules)) {
            found = true;
            break;
        }
    }
    // Here the output holds the whole text and no edit.
    if (!found) return kIniNoSection;
    if (!edit.oldValue) {
        // When adding, the new entry goes right after the header.
        if (!PutEntry(write, context, edit.key, edit.newValue)) return kIniEditFailed;
    } else {
        bool matched = false;
        while (lines.Next(&start, &count, line, sizeof line)) {
            // A line opening with '[' after blanks ends the section, which makes the replacement
            // fail.
            if (*SkipBlanks(line) == '[') break;
            // The matched line is not written; it is dropped or replaced.
            if (IniLineMatches(line, edit.key, edit.oldValue, rules)) {
                matched = true;
                break;
            }
            if (!PutLine(write, context, start, count)) return kIniEditFailed;
        }
        if (!matched) return kIniEditFailed;
        *lineRemoved = true;
        if (*edit.newValue && !PutEntry(write, context, edit.key, edit.newValue)) return kIniEditFailed;
    }
    // Every line after the edit is copied unchanged.
    while (lines.Next(&start, &count, line, sizeof line)) {
        if (!PutLine(write, context, start, count)) return kIniEditFailed;
    }
    return kIniEdited;
}

}  // namespace kvfmt

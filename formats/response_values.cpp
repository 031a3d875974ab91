// Response-file values over a profile reader.
#include "formats/response_values.h"

#include <cstdio>
#include <cstring>

namespace kvfmt {
namespace {

// Compares two NUL-terminated texts, folding only the ASCII letters A to Z to lower case, so
// "String" and "STRING" are equal. Texts of different length differ at the shorter one's
// terminator, because that terminator is compared with a letter.
bool PlainSame(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

bool Same(const ProfileReader& reader, const char* a, const char* b)
{
    // Uses the reader's own comparison when one is given; a null sameNoCase falls back to the
    // A-to-Z folding above.
    return reader.sameNoCase ? reader.sameNoCase(a, b) : PlainSame(a, b);
}

// `key` + `suffix` into `out` of kResponseKeySize bytes; false when it does not fit.
bool ListKey(char* out, const char* key, const char* suffix)
{
    // snprintf returns the length the full text would have. Any length of kResponseKeySize or more
    // means the text was cut; for example, a 295-character key plus "-count" gives 301 and is
    // refused.
    int n = std::snprintf(out, kResponseKeySize, "%s%s", key, suffix);
    return n > 0 && static_cast<size_t>(n) < kResponseKeySize;
}

}  // namespace

int32_t ResponseParseNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t value = 0;
    // The value is accumulated in uint32_t so that overflow wraps instead of being undefined; for
    // example, "4294967297" reads as 1.
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    // The negation is done in unsigned arithmetic and then cast back, so "-5" becomes 0xFFFFFFFB,
    // which is -5 as int32_t.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

int ResponseReadText(const ProfileReader& reader, const char* section, const char* key, char* out, size_t size)
{
    char v[kResponseValueSize];
    // The marker is passed as the fallback, so a missing key and a key recorded as the marker
    // (compared without case) both end as kResponseMissing, as does an empty value.
    reader.get(reader.context, section, key, kResponseMissingMarker, v, sizeof v);
    if (!v[0] || Same(reader, v, kResponseMissingMarker)) return kResponseMissing;
    // A null out or a zero size only tests whether the value exists; otherwise the value is cut to
    // size - 1 bytes and terminated.
    if (out && size) {
        size_t n = std::strlen(v);
        if (n >= size) n = size - 1;
        std::memcpy(out, v, n);
        out[n] = '\0';
    }
    return kResponseOk;
}

int ResponseReadNumber(const ProfileReader& reader, const char* section, const char* key, int32_t* out)
{
    char v[kResponseValueSize];
    int r = ResponseReadText(reader, section, key, v, sizeof v);
    if (r == kResponseOk && out) *out = ResponseParseNumber(v);
    return r;
}

int ResponseReadList(const ProfileReader& reader, const char* section, const char* key, bool texts,
                     ResponseItemFn add, void* context)
{
    char k[kResponseKeySize], v[kResponseValueSize];
    if (!ListKey(k, key, "-type")) return kResponseGeneral;
    int r = ResponseReadText(reader, section, k, v, sizeof v);
    if (r) return r;
    // Only the opposite type is refused; a type text other than "string" or "number" passes, and
    // the items are read.
    if ((Same(reader, v, "string") && !texts) || (Same(reader, v, "number") && texts)) return kResponseWrongType;
    int32_t count = 0;
    if (!ListKey(k, key, "-count")) return kResponseGeneral;
    r = ResponseReadNumber(reader, section, k, &count);
    if (r) return r;
    // The count is bounded before the loop, so a recorded count such as 1000000 fails with
    // kResponseGeneral before any item is handed on.
    if (count < 0 || count > kResponseMaxListCount) return kResponseGeneral;
    for (int32_t i = 0; i < count; ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "-%ld", static_cast<long>(i));
        if (!ListKey(k, key, suffix)) return kResponseGeneral;
        r = ResponseReadText(reader, section, k, v, sizeof v);
        if (r) return r;
        // Each item goes to the callback both as text and as a parsed number, so the list "7"
        // yields ("7", 7).
        if (!add(context, v, ResponseParseNumber(v))) return kResponseGeneral;
    }
    return kResponseOk;
}

int ResponseReadOrder(const ProfileReader& reader, ResponseItemFn add, void* context, int32_t* count)
{
    *count = 0;
    char v[kResponseValueSize];
    // The header's Version is only checked for being non-empty; its value is not interpreted.
    reader.get(reader.context, kResponseHeaderSection, "Version", "", v, sizeof v);
    if (!v[0]) return kResponseInvalidFile;
    reader.get(reader.context, kResponseOrderSection, "Count", "", v, sizeof v);
    int32_t n = ResponseParseNumber(v);
    // An empty Count fails, but a non-empty one that holds no digits, such as "abc", parses as 0
    // and is accepted as zero dialogs.
    if (!v[0] || n < 0 || n > kResponseMaxListCount) return kResponseInvalidFile;
    // `*count` was zeroed on entry and is set only after every name has been read, so on any
    // failure the caller sees 0. The names are read from keys Dlg0 to Dlg(n-1).
    for (int32_t i = 0; i < n; ++i) {
        char key[24], name[kResponseOrderNameSize];
        std::snprintf(key, sizeof key, "Dlg%ld", static_cast<long>(i));
        reader.get(reader.context, kResponseOrderSection, key, "", name, sizeof name);
        if (!name[0]) return kResponseInvalidFile;
        if (!add(context, name, 0)) return kResponseGeneral;
    }
    *count = n;
    return kResponseOk;
}

}  // namespace kvfmt

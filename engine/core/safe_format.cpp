/*
 * Fills one argument into a format text without handing that text to printf. Format copies the
 * text through a bounded Writer and turns "%%" into "%". The first conversion recognised by the
 * caller's accept callback goes to its emit callback. Any later or unrecognised conversion keeps
 * its "%" and the characters after it as they stand. The two public functions differ only in these
 * two callbacks.
 */
#include "core/safe_format.h"

#include <cstdio>
#include <cstring>

namespace {

struct Writer {
    char* out;
    size_t size;
    size_t n;
    void Put(char c)
    {
        // One byte is always held back for the terminator; characters beyond that are dropped, and
        // n stops growing.
        if (n + 1 < size) out[n++] = c;
    }
    void Put(const char* s)
    {
        while (*s) Put(*s++);
    }
    void Finish()
    {
        // With a zero size nothing is written at all.
        if (size) out[n < size ? n : size - 1] = '\0';
    }
};

// Walks `format`; at the first conversion accepted by `accept` calls `emit`.
template <typename Accept, typename Emit>
void Format(char* out, size_t outSize, const char* format, Accept accept, Emit emit)
{
    Writer w{out, outSize, 0};
    bool filled = false;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') {
            w.Put(*p);
            continue;
        }
        if (p[1] == '%') {
            w.Put('%');
            ++p;
            continue;
        }
        // accept returns the length of the conversion after the "%", e.g. 2 for "ld". p[len] is
        // then its last letter, and p moves onto it.
        size_t len = filled ? 0 : accept(p + 1);
        if (len) {
            emit(w, p[len]);
            filled = true;
            p += len;
        } else {
            w.Put('%');
        }
    }
    w.Finish();
}

}  // namespace

void FormatWithString(char* out, size_t outSize, const char* format, const char* arg)
{
    Format(out, outSize, format,
           [](const char* c) -> size_t { return *c == 's' ? 1 : 0; },
           [arg](Writer& w, char) { w.Put(arg ? arg : ""); });
}

void FormatWithNumber(char* out, size_t outSize, const char* format, long value)
{
    Format(out, outSize, format,
           [](const char* c) -> size_t {
               size_t l = (*c == 'l') ? 1 : 0;
               char k = c[l];
               // Flags, widths and precisions are not accepted: in "%5d" accept sees '5' and
               // returns 0, so "%5d" is copied literally.
               return (k == 'd' || k == 'i' || k == 'u' || k == 'x' || k == 'X') ? l + 1 : 0;
           },
           [value](Writer& w, char kind) {
               char digits[24];
               if (kind == 'x' || kind == 'X')
                   std::snprintf(digits, sizeof digits, kind == 'x' ? "%lx" : "%lX", static_cast<unsigned long>(value));
               else if (kind == 'u')
                   std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
               else
                   std::snprintf(digits, sizeof digits, "%ld", value);
               w.Put(digits);
           });
}

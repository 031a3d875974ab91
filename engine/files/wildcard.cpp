// DOS wildcard patterns, double-byte aware: a two-byte character is compared
// whole and a trail byte never counts as "*", "?" or ".".
#include "files/wildcard.h"

#include <windows.h>
#include <string.h>

#include "core/text_dbcs.h"
#include "files/path_string.h"

namespace {

bool Single(const char* p) { return *p && TextNext(p) == p + 1; }

// The first single-byte `c` of `text`, or null.
const char* FindFirst(const char* text, char c)
{
    for (const char* p = text; *p; p = TextNext(p))
        if (*p == c && Single(p)) return p;
    return nullptr;
}

const char* FindLast(const char* text, char c)
{
    const char* last = nullptr;
    for (const char* p = text; *p; p = TextNext(p))
        if (*p == c && Single(p)) last = p;
    return last;
}

char Upper(char c)
{
    return static_cast<char>(reinterpret_cast<UINT_PTR>(
        CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(c))))));
}

// The DOS match.  `budget` bounds the work a pattern of many "?" can cause:
// each "?" may try two ways, so a long run of them against a long name would
// otherwise take exponential time.
int Match(const char* name, const char* pattern, int* budget)
{
    if (--*budget < 0) return 0;
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*' && Single(pattern)) {
        const char* p = FindFirst(pattern, '.');
        const char* n = FindLast(name, '.');
        if (!p && !n) return 1;
        if (p && !n) {
            for (const char* c = p + 1; *c; c = TextNext(c))
                if (!Single(c) || (*c != '?' && *c != '*')) return 0;
            return 1;
        }
        if (!p) return 0;  // a name with an extension against a pattern without "."
        return Match(n, p, budget);
    }
    if (*pattern == '?' && Single(pattern)) {
        if (Match(name, pattern + 1, budget)) return 1;
        if (*name && !(*name == '.' && Single(name))) return Match(TextNext(name), pattern + 1, budget);
        return 0;
    }
    if (*pattern == '.' && Single(pattern) && *name == '\0') return Match(name, pattern + 1, budget);
    const char* nextPattern = TextNext(pattern);
    const char* nextName = TextNext(name);
    size_t width = static_cast<size_t>(nextPattern - pattern);
    if (static_cast<size_t>(nextName - name) != width) return 0;
    if (width == 1) {
        if (Upper(*name) != Upper(*pattern)) return 0;
    } else if (memcmp(name, pattern, width) != 0) {
        return 0;
    }
    return Match(nextName, nextPattern, budget);
}

}  // namespace

int PathHasWildcards(const char* path)
{
    return path && (FindFirst(path, '*') || FindFirst(path, '?'));
}

int PathWildNormalize(char* path)
{
    if (!path) return 0;
    const char* sep = nullptr;
    for (const char* p = path; *p; p = TextNext(p))
        if ((*p == '\\' || *p == ':') && Single(p)) sep = p;
    char* last = sep ? path + (sep - path) + 1 : path;
    char* dot = const_cast<char*>(FindLast(last, '.'));
    char ext[kPathBufferSize] = "";
    if (dot) {
        SafeCopy(ext, sizeof ext, dot + 1);
        *dot = '\0';
    }
    if (char* star = const_cast<char*>(FindFirst(last, '*'))) star[1] = '\0';
    if (char* star = const_cast<char*>(FindFirst(ext, '*'))) star[1] = '\0';
    // The result is never longer than the input.
    if (dot) {
        size_t n = strlen(path);
        path[n] = '.';
        strcpy(path + n + 1, ext);
    }
    return PathHasWildcards(path);
}

int NameMatchesPattern(const char* name, const char* pattern)
{
    if (!name || !pattern) return 0;
    int budget = 100000;
    return Match(name, pattern, &budget);
}

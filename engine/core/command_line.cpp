// The engine's command-line parser.  It walks the text one character at a
// time (a double-byte character moves two bytes), recognises switches that
// start the text or follow a blank, and copies everything before the first
// recognised switch into the pass-through text the script sees as CMDLINE.
#include "core/command_line.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies [begin, end) into a field; a value that does not fit is dropped.
void StoreValue(const char* begin, const char* end, char* field, size_t fieldSize, bool* tooLong)
{
    size_t n = static_cast<size_t>(end - begin);
    if (n >= fieldSize) {
        field[0] = '\0';
        *tooLong = true;
        return;
    }
    std::memcpy(field, begin, n);
    field[n] = '\0';
}

// Reads a switch value starting at `p`: a quoted value runs to the next double
// quote (which is consumed), any other value to the next blank.  Returns where
// parsing goes on; the value is [*begin, *end).
const char* ReadValue(const char* p, LeadByteTest isLead, const char** begin, const char** end)
{
    if (*p == '"') {
        *begin = ++p;
        while (*p && *p != '"') p += (isLead(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1;
        *end = p;
        return *p ? p + 1 : p;
    }
    *begin = p;
    while (*p && !IsBlank(*p)) p += (isLead(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1;
    *end = p;
    return p;
}

const char* ReadInto(const char* p, LeadByteTest isLead, char* field, size_t size, bool* tooLong,
                     bool* given)
{
    const char* b;
    const char* e;
    p = ReadValue(p, isLead, &b, &e);
    StoreValue(b, e, field, size, tooLong);
    if (given) *given = field[0] != '\0';
    return p;
}

void EnsureTrailingBackslash(char* dir, size_t size, bool* tooLong)
{
    size_t n = std::strlen(dir);
    if (n == 0 || dir[n - 1] == '\\') return;
    if (n + 1 >= size) {
        dir[0] = '\0';
        *tooLong = true;
        return;
    }
    dir[n] = '\\';
    dir[n + 1] = '\0';
}

// Tries the switch whose "-" or "/" is at `s`.  Returns the position after the
// switch and its value, or nullptr when no switch is recognised there.
// `stopsCopy` tells whether the switch ends the pass-through text.
const char* TrySwitch(const char* s, LeadByteTest isLead, CommandLineOptions* o, bool* stopsCopy)
{
    const char* p = s + 2;
    *stopsCopy = true;
    switch (Lower(s[1])) {
    case 'c':
        o->cleanupCopy = true;
        if (*p && Lower(*p) != 'x') ++p;
        return p;
    case 'd':
        o->debug = true;
        if (*p && !IsBlank(*p)) p = ReadInto(p, isLead, o->debuggerArgument, sizeof o->debuggerArgument, &o->valueTooLong, nullptr);
        return p;
    case 'f':
        if (*p == '1') return ReadInto(p + 1, isLead, o->responsePath, sizeof o->responsePath, &o->valueTooLong, &o->responsePathGiven);
        if (*p == '2') return ReadInto(p + 1, isLead, o->logPath, sizeof o->logPath, &o->valueTooLong, &o->logPathGiven);
        if (*p == '3') {
            const char* b;
            const char* e;
            return ReadValue(p + 1, isLead, &b, &e);
        }
        return ReadInto(p, isLead, o->scriptPath, sizeof o->scriptPath, &o->valueTooLong, &o->scriptPathGiven);
    case 'm':
        if (*p == '1') return ReadInto(p + 1, isLead, o->mifSerial, sizeof o->mifSerial, &o->valueTooLong, nullptr);
        if (*p == '2') return ReadInto(p + 1, isLead, o->mifLocale, sizeof o->mifLocale, &o->valueTooLong, nullptr);
        o->mifWanted = true;
        if (*p == '\0' || IsBlank(*p)) {
            std::strcpy(o->mifName, "status.mif");
            return p;
        }
        p = ReadInto(p, isLead, o->mifName, sizeof o->mifName, &o->valueTooLong, nullptr);
        if (o->mifName[0] == '\0') std::strcpy(o->mifName, "status.mif");
        return p;
    case 'q':
        if (*p == '1') return ReadInto(p + 1, isLead, o->selectorHex, sizeof o->selectorHex, &o->valueTooLong, &o->selectorGiven);
        return ReadInto(p, isLead, o->resourceOverride, sizeof o->resourceOverride, &o->valueTooLong, &o->resourceOverrideGiven);
    case 'r':
        o->record = true;
        return p;
    case 's':
        if (Lower(*p) == 'o') {
            o->noAutoShow = true;
            return p + 1;
        }
        if (IsBlank(*p)) {
            o->silent = true;
            return p;
        }
        return nullptr;
    case 't':
        if (Lower(*p) == 'd') {
            o->errorTrace = true;
            return p + 1;
        }
        o->trialRun = true;
        return p;
    case 'x':
        if (*p == '1') return ReadInto(p + 1, isLead, o->sourceDirectory, sizeof o->sourceDirectory, &o->valueTooLong, &o->sourceDirectoryGiven);
        p = ReadInto(p, isLead, o->supportDirectory, sizeof o->supportDirectory, &o->valueTooLong, &o->supportDirectoryGiven);
        EnsureTrailingBackslash(o->supportDirectory, sizeof o->supportDirectory, &o->valueTooLong);
        o->supportDirectoryGiven = o->supportDirectory[0] != '\0';
        return p;
    case 'z':
        if (Lower(*p) == 'i') {
            o->webMode = true;
            return p + 1;
        }
        // -z and -z1 are accepted and ignored; they do not end the pass-through text.
        *stopsCopy = false;
        return *p == '1' ? p + 1 : p;
    default:
        return nullptr;
    }
}

}  // namespace

void ParseCommandLine(const char* text, LeadByteTest isLead, CommandLineOptions* o)
{
    std::memset(o, 0, sizeof *o);
    if (!text) return;
    size_t len = std::strlen(text);
    o->endedInBlank = len > 0 && IsBlank(text[len - 1]);

    bool copying = true;
    size_t out = 0;
    const char* p = text;
    while (*p) {
        if ((*p == '-' || *p == '/') && (p == text || IsBlank(p[-1])) && p[1]) {
            bool stopsCopy = false;
            const char* next = TrySwitch(p, isLead, o, &stopsCopy);
            if (next) {
                if (stopsCopy) {
                    copying = false;
                    o->switchSeen = true;
                }
                p = next;
                continue;
            }
        }
        size_t n = (isLead(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1;
        if (copying && out + n < sizeof o->passThrough) {
            std::memcpy(o->passThrough + out, p, n);
            out += n;
        }
        p += n;
    }
    o->passThrough[out] = '\0';
}

void FinishPassThrough(CommandLineOptions* o)
{
    char* t = o->passThrough;
    if (o->switchSeen) {
        size_t start = 0;
        while (IsBlank(t[start])) ++start;
        size_t n = std::strlen(t + start);
        std::memmove(t, t + start, n + 1);
        while (n > 0 && IsBlank(t[n - 1])) t[--n] = '\0';
    }
    // A command line that ended in a blank leaves that blank behind; only a
    // text that still ends in a blank is cut, so no word is ever lost.
    size_t n = std::strlen(t);
    if (o->endedInBlank && n > 0 && t[n - 1] == ' ') {
        char* last = std::strrchr(t, ' ');
        *last = '\0';
    }
}

void DirectoryOf(const char* path, LeadByteTest isLead, char* out, size_t outSize)
{
    const char* cut = nullptr;
    for (const char* p = path; *p; p += (isLead(static_cast<unsigned char>(*p)) && p[1]) ? 2 : 1) {
        if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
    }
    size_t n = cut ? static_cast<size_t>(cut - path) : 0;
    if (n >= outSize) n = 0;
    std::memcpy(out, path, n);
    out[n] = '\0';
}

// String built-ins: copying, joining, cutting, searching, converting and
// formatting strings, byte access to string buffers, the path-string
// helpers, the reserved texts, the environment, the directory stack and the
// engine string table.
//
// Text is byte-oriented ANSI; every scan steps over whole characters, so a
// double-byte character is never split and its trail byte is never taken for
// a backslash, a colon or a letter.  Operands are read into 1,024-byte
// buffers and results are stored with SetStringVar, which refuses a text the
// target cannot hold (the built-in still reports success).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/core_hooks.h"
#include "core/engine_list.h"
#include "core/builtins.h"
#include "core/executor.h"
#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/safe_format.h"
#include "core/script_context.h"
#include "core/startup_settings.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

constexpr size_t kBuf = kStringBufferSize;   // 1,024
constexpr size_t kJoinBuf = 2 * kBuf + 2;    // two texts and a separator, never truncated
constexpr int kTargetDir = 3;
constexpr int kSourceDir = 0;
constexpr int kDirectoriesSelector = 0x10000;

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }
void Str(SlotReader& r, char* buffer) { FetchStringOperand(r.String(), buffer, kBuf); }

// Stores a built-in's string result; writing TARGETDIR refreshes the meter
// window (its disk meter depends on the target).
void StoreRefreshing(int index, const char* text)
{
    SetStringVar(index, text);
    if (index == kTargetDir) g_coreHooks.refreshMeter();
}

bool IsSingle(const char* p) { return *p && TextNext(p) == p + 1; }

// Whether the last character of `text` is the single byte `c`.
bool EndsWithChar(const char* text, char c)
{
    size_t n = std::strlen(text);
    if (n == 0) return false;
    const char* last = TextPrev(text, text + n);
    return last + 1 == text + n && *last == c;
}

// Removes blanks and tabs at both ends, in place.
void TrimBlanks(char* text)
{
    char* start = text;
    while (*start == ' ' || *start == '\t') ++start;
    char* end = start;  // just after the last character that is not a blank
    for (char* p = start; *p; p = const_cast<char*>(TextNext(p)))
        if (*p != ' ' && *p != '\t') end = const_cast<char*>(TextNext(p));
    size_t length = static_cast<size_t>(end - start);
    std::memmove(text, start, length);
    text[length] = '\0';
}

// The first occurrence of the single byte `c` on a character boundary, or null.
const char* FindChar(const char* text, char c)
{
    for (const char* p = text; *p; p = TextNext(p))
        if (*p == c && IsSingle(p)) return p;
    return nullptr;
}

// The last occurrence of the single byte `c` on a character boundary, or null.
const char* FindLastChar(const char* text, char c)
{
    const char* found = nullptr;
    for (const char* p = text; *p; p = TextNext(p))
        if (*p == c && IsSingle(p)) found = p;
    return found;
}

// Joins the path parts p and q into `out` (kJoinBuf bytes): a bare drive
// gets a backslash unless q starts with one; otherwise p gets a trailing
// backslash and q loses one leading backslash.
void JoinPath(char* out, const char* p, const char* q)
{
    SafeCopy(out, kJoinBuf, p);
    bool bareDrive = std::strlen(p) == 2 && p[1] == ':' && IsSingle(p);
    if (bareDrive) {
        if (*q != '\\') SafeAppend(out, kJoinBuf, "\\");
        SafeAppend(out, kJoinBuf, q);
        return;
    }
    if (!EndsWithChar(out, '\\')) SafeAppend(out, kJoinBuf, "\\");
    SafeAppend(out, kJoinBuf, *q == '\\' ? q + 1 : q);
}

// ---- Copy, join, cut and convert ------------------------------------------

// svar := s.
BuiltinResult StringAssign(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    Str(r, s);
    StoreRefreshing(index, s);
    return Result(0);
}

// svar := svar followed by s.
BuiltinResult StringAppend(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    Str(r, s);
    char out[kJoinBuf];
    GetStringVar(index, out, kBuf);
    SafeAppend(out, sizeof out, s);
    StoreRefreshing(index, out);
    return Result(0);
}

// svar := s followed by t.
BuiltinResult StringConcat(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf], t[kBuf];
    Str(r, s);
    Str(r, t);
    char out[kJoinBuf];
    SafeCopy(out, sizeof out, s);
    SafeAppend(out, sizeof out, t);
    StoreRefreshing(index, out);
    return Result(0);
}

// Result := lstrcmpiA(s, t).
BuiltinResult StringCompareNoCase(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char s[kBuf], t[kBuf];
    Str(r, s);
    Str(r, t);
    return Result(lstrcmpiA(s, t));
}

// Result := the length of s in bytes.
BuiltinResult StringLength(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char s[kBuf];
    Str(r, s);
    return Result(static_cast<int32_t>(std::strlen(s)));
}

// svar := at most `count` characters of s from character `start`; result: its length in bytes.
BuiltinResult StringSubstring(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    Str(r, s);
    int32_t start = Num(r);
    int32_t count = Num(r);
    // A negative start counts from the first character; a negative count takes nothing.
    const char* from = s;
    for (int32_t i = 0; i < start && *from; ++i) from = TextNext(from);
    const char* to = from;
    for (int32_t i = 0; i < count && *to; ++i) to = TextNext(to);
    char part[kBuf];
    size_t length = static_cast<size_t>(to - from);
    std::memcpy(part, from, length);
    part[length] = '\0';
    SetStringVar(index, part);
    return Result(static_cast<int32_t>(length));
}

// Result := the character position of t in s ignoring case, or -1.
BuiltinResult StringFind(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const char* s = StringOperandText(r.String());
    const char* t = StringOperandText(r.String());
    return Result(TextFindNoCase(s ? s : "", t ? t : ""));
}

// var := s read as a signed decimal number; -1 (var unchanged) when s holds none.
BuiltinResult StringToNumber(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    Str(r, s);
    TrimBlanks(s);
    int32_t value = TextParseDecimal(s);
    if (value != 0 || s[0] == '0') {
        SetNumberVar(index, value);
        return Result(0);
    }
    return Result(-1);
}

// svar := a in decimal.
BuiltinResult NumberToString(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char text[16];
    TextFromNumber(Num(r), text, sizeof text);
    SetStringVar(index, text);
    return Result(0);
}

// svar := s with A to Z lower-cased (trail bytes untouched).
BuiltinResult StringToLower(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    Str(r, s);
    for (char* p = s; *p; p = const_cast<char*>(TextNext(p)))
        if (IsSingle(p) && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    SetStringVar(index, s);
    return Result(0);
}

// svar := s upper-cased by the system (CharUpperBuffA).
BuiltinResult StringToUpper(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    Str(r, s);
    CharUpperBuffA(s, static_cast<DWORD>(std::strlen(s)));
    SetStringVar(index, s);
    return Result(0);
}

// Whether the character at `p` occurs in `delimiters` (a two-byte character as a pair).
bool IsDelimiter(const char* p, const char* delimiters)
{
    size_t width = static_cast<size_t>(TextNext(p) - p);
    for (const char* d = delimiters; *d; d = TextNext(d))
        if (static_cast<size_t>(TextNext(d) - d) == width && std::memcmp(d, p, width) == 0) return true;
    return false;
}

bool Collapses(char c) { return c == ' ' || c == '\t' || c == '(' || c == ')'; }

// Appends the tokens of s to a string list (blank, tab and parentheses collapse); -1 for an invalid list.
BuiltinResult StringTokenize(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t handle = Num(r);
    StringOperand* source = r.String();
    char delimiters[kBuf];
    Str(r, delimiters);
    EngineList* list = reinterpret_cast<EngineList*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    if (!ListIsValid(list, 0)) {
        return Result(-1);
    }
    if (!*delimiters) {
        // The text is a sequence of zero-terminated strings ending in an
        // empty one, read no further than the operand's own buffer.
        const char* p = StringOperandText(source);
        int32_t size = StringOperandSize(source);
        if (p && size > 0) {
            const char* end = p + size;
            while (p < end && *p) {
                size_t n = strnlen(p, static_cast<size_t>(end - p));
                if (p + n >= end) break;  // unterminated inside the buffer
                ListAppend(list, p);
                p += n + 1;
            }
        }
        return Result(0);
    }
    char s[kBuf];
    FetchStringOperand(source, s, sizeof s);
    char token[kBuf];
    size_t length = 0;
    bool afterPlainDelimiter = false;  // the last character was a non-collapsing delimiter
    for (const char* p = s; *p; p = TextNext(p)) {
        size_t width = static_cast<size_t>(TextNext(p) - p);
        if (!IsDelimiter(p, delimiters)) {
            std::memcpy(token + length, p, width);
            length += width;
            afterPlainDelimiter = false;
            continue;
        }
        bool collapsing = width == 1 && Collapses(*p);
        token[length] = '\0';
        if (length > 0) ListAppend(list, token);
        else if (!collapsing && afterPlainDelimiter) ListAppend(list, "");
        length = 0;
        afterPlainDelimiter = !collapsing;
    }
    token[length] = '\0';
    if (length > 0 || afterPlainDelimiter) ListAppend(list, token);
    return Result(0);
}

// ---- Byte access ----------------------------------------------------------

// The number variable := the byte at a position of a string buffer (sign-extended).
BuiltinResult StringByteGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int numberIndex = r.VarIndex();
    int stringIndex = r.VarIndex();
    int32_t position = Num(r);
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(stringIndex, &capacity);
    if (!buffer || position < 0 || position >= capacity) {
        return Result(-1);
    }
    SetNumberVar(numberIndex, static_cast<int32_t>(static_cast<signed char>(buffer[position])));
    return Result(0);
}

// Stores the low byte of a value at a position of a string buffer.
BuiltinResult StringByteSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int stringIndex = r.VarIndex();
    int32_t position = Num(r);
    int32_t value = Num(r);
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(stringIndex, &capacity);
    if (!buffer || position < 0 || position >= capacity) {
        return Result(-1);
    }
    buffer[position] = static_cast<char>(value & 0xFF);
    return Result(0);
}

// Copies count bytes between two string buffers, both ranges ending below their capacities.
BuiltinResult StringBytesCopy(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int targetIndex = r.VarIndex();
    int32_t targetPos = Num(r);
    int sourceIndex = r.VarIndex();
    int32_t sourcePos = Num(r);
    int32_t count = Num(r);
    int32_t targetCap = 0, sourceCap = 0;
    char* target = StringVarBuffer(targetIndex, &targetCap);
    char* source = StringVarBuffer(sourceIndex, &sourceCap);
    // Negative positions or counts are refused; the sums are taken in 64 bits.
    bool ok = target && source && targetPos >= 0 && sourcePos >= 0 && count >= 0 &&
              int64_t{targetPos} + count < targetCap && int64_t{sourcePos} + count < sourceCap;
    if (!ok) {
        return Result(-1);
    }
    std::memmove(target + targetPos, source + sourcePos, static_cast<size_t>(count));
    return Result(0);
}

// ---- Paths ----------------------------------------------------------------

// svar := the drive ("X:") of s; -1 when s has none.
BuiltinResult PathDriveGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char s[kBuf];
    Str(r, s);
    int index = r.VarIndex();
    TrimBlanks(s);
    if (std::strlen(s) > 1 && IsSingle(s) && s[1] == ':') {
        s[2] = '\0';
        SetStringVar(index, s);
        return Result(0);
    }
    return Result(-1);
}

// svar := s after its first colon; -1 when it has none.
BuiltinResult PathDriveStrip(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char s[kBuf];
    Str(r, s);
    int index = r.VarIndex();
    TrimBlanks(s);
    const char* colon = FindChar(s, ':');
    if (!colon) {
        return Result(-1);
    }
    SetStringVar(index, colon + 1);
    return Result(0);
}

// svar := svar joined with s as a path.
BuiltinResult PathAppend(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf], p[kBuf];
    Str(r, s);
    GetStringVar(index, p, sizeof p);
    char out[kJoinBuf];
    JoinPath(out, p, s);
    StoreRefreshing(index, out);
    return Result(0);
}

// svar := s joined with t as a path.
BuiltinResult PathJoin(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf], t[kBuf];
    Str(r, s);
    Str(r, t);
    char out[kJoinBuf];
    JoinPath(out, s, t);
    StoreRefreshing(index, out);
    return Result(0);
}

// svar := part 0 to 5 of a path (drive, drive and directory, directory, name and extension, name, extension).
BuiltinResult PathPartGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char path[kBuf];
    Str(r, path);
    int32_t part = Num(r);
    if (part < 0 || part > 5) {
        SetStringVar(index, "");
        return Result(-1);
    }
    TrimBlanks(path);
    bool endsWithQuote = EndsWithChar(path, '"');
    char drive[3] = "";
    const char* rest = path;
    if (IsSingle(path) && path[1] == ':') {
        drive[0] = path[0];
        drive[1] = ':';
        drive[2] = '\0';
        rest = path + 2;
    }
    // The directory runs to the last backslash; the name and extension follow.
    const char* slash = FindLastChar(rest, '\\');
    const char* name = slash ? slash + 1 : rest;
    char directory[kBuf + 2] = "";
    if (name > rest) {
        // A relative directory is written with a leading ".\"; a quoted path
        // keeps its opening quote first.
        if (*rest != '\\' && *rest != '"') SafeCopy(directory, sizeof directory, ".\\");
        size_t have = std::strlen(directory);
        size_t n = static_cast<size_t>(name - rest);
        std::memcpy(directory + have, rest, n);
        directory[have + n] = '\0';
    }
    const char* dot = FindLastChar(name, '.');
    char fileName[kBuf];
    size_t nameLength = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    std::memcpy(fileName, name, nameLength);
    fileName[nameLength] = '\0';
    const char* extension = dot ? dot : "";

    char out[kJoinBuf] = "";
    switch (part) {
    case 0:
        SafeCopy(out, sizeof out, drive);
        break;
    case 1:
        SafeCopy(out, sizeof out, drive);
        SafeAppend(out, sizeof out, directory);
        if (endsWithQuote) SafeAppend(out, sizeof out, "\"");
        break;
    case 2:
        SafeCopy(out, sizeof out, directory[0] == '.' ? directory + 2 : directory);
        break;
    case 3:
        SafeCopy(out, sizeof out, fileName);
        if (std::strcmp(extension, ".") != 0) SafeAppend(out, sizeof out, extension);
        break;
    case 4:
        SafeCopy(out, sizeof out, fileName);
        break;
    case 5:
        SafeCopy(out, sizeof out, *extension ? extension + 1 : "");
        break;
    }
    SetStringVar(index, out);
    return Result(0);
}

// Removes a final backslash unless it directly follows a colon.
BuiltinResult PathTrailingBackslashRemove(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    GetStringVar(index, s, sizeof s);
    size_t n = std::strlen(s);
    if (EndsWithChar(s, '\\')) {
        const char* before = TextPrev(s, s + n - 1);
        bool afterColon = n >= 2 && before + 1 == s + n - 1 && *before == ':';
        if (!afterColon) {
            s[n - 1] = '\0';
            SetStringVar(index, s);
        }
    }
    return Result(0);
}

// a nonzero: quotes a text with a blank that is not quoted yet; a = 0: removes every double quote.
BuiltinResult PathQuote(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    int32_t quote = Num(r);
    char s[kBuf];
    GetStringVar(index, s, sizeof s);
    char out[kBuf + 2];
    if (quote) {
        if (s[0] == '"' || !FindChar(s, ' ')) {
            return Result(0);
        }
        out[0] = '"';
        SafeCopy(out + 1, sizeof out - 1, s);
        SafeAppend(out, sizeof out, "\"");
    } else {
        char* o = out;
        for (const char* p = s; *p;) {
            const char* next = TextNext(p);
            if (!(*p == '"' && next == p + 1))
                while (p < next) *o++ = *p++;
            p = next;
        }
        *o = '\0';
    }
    SetStringVar(index, out);
    return Result(0);
}

// Removes one trailing backslash, keeping the one of a root ("C:\", "\").
void TrimTrailingSlash(char* s)
{
    size_t n = std::strlen(s);
    if (!EndsWithChar(s, '\\') || n == 1) return;
    if (n >= 2 && s[n - 2] == ':' && TextPrev(s, s + n - 1) == s + n - 2) return;
    s[n - 1] = '\0';
}

// Replaces the path by its short (8.3) form; -1 when it is empty or the system gives nothing.
BuiltinResult PathShortName(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    GetStringVar(index, s, sizeof s);
    if (!*s) {
        return Result(-1);
    }
    TrimTrailingSlash(s);
    using ShortNameFn = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    auto shortName = kernel ? reinterpret_cast<ShortNameFn>(
                                  reinterpret_cast<void*>(GetProcAddress(kernel, "GetShortPathNameA")))
                            : nullptr;
    if (!shortName) {
        // Without the system function the text stays as it was.
        return Result(0);
    }
    char out[kBuf];
    DWORD n = shortName(s, out, sizeof out);
    if (n == 0 || n >= sizeof out) {
        return Result(-1);
    }
    SetStringVar(index, out);
    return Result(0);
}

// The length of the root of `path`: "X:\", "X:", "\", or "\\server\share\"; 0 for a relative path.
size_t RootLength(const char* path)
{
    if (IsSingle(path) && path[1] == ':') return path[2] == '\\' ? 3 : 2;
    if (path[0] == '\\' && path[1] == '\\') {
        const char* server = FindChar(path + 2, '\\');
        if (!server) return std::strlen(path);
        const char* share = FindChar(server + 1, '\\');
        return share ? static_cast<size_t>(share + 1 - path) : std::strlen(path);
    }
    return path[0] == '\\' ? 1 : 0;
}

// Replaces each component of the path by the name the directory search reports; -1 when one is missing.
BuiltinResult PathLongName(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    char s[kBuf];
    GetStringVar(index, s, sizeof s);
    if (!*s) {
        return Result(-1);
    }
    bool trailing = EndsWithChar(s, '\\');
    char path[kBuf];
    SafeCopy(path, sizeof path, s);
    TrimTrailingSlash(path);
    size_t root = RootLength(path);
    if (root >= std::strlen(path)) {
        return Result(0);  // a root stays unchanged
    }
    char out[kJoinBuf];
    std::memcpy(out, path, root);
    out[root] = '\0';
    char probe[kBuf];
    const char* p = path + root;
    while (*p) {
        const char* slash = FindChar(p, '\\');
        size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
        size_t prefix = static_cast<size_t>(p - path) + n;
        std::memcpy(probe, path, prefix);
        probe[prefix] = '\0';
        WIN32_FIND_DATAA found;
        // Wildcards would let the search report some other name.
        HANDLE h = std::strpbrk(probe + root, "*?") ? INVALID_HANDLE_VALUE : FindFirstFileA(probe, &found);
        if (h == INVALID_HANDLE_VALUE) {
            return Result(-1);
        }
        FindClose(h);
        if (n == 0) {
            // An empty component (a doubled backslash) is kept as written.
        } else {
            SafeAppend(out, sizeof out, found.cFileName);
        }
        if (!slash) break;
        SafeAppend(out, sizeof out, "\\");
        p = slash + 1;
    }
    if (trailing && !EndsWithChar(out, '\\')) SafeAppend(out, sizeof out, "\\");
    SetStringVar(index, out);
    return Result(0);
}

// ---- Reserved texts, environment, directory stack, string table -------------

// The reserved string variable selected by k for operations 59, 61 and 62; 0 when none.
int ReservedIndex(int op, int32_t k)
{
    static const int8_t kText[14] = {-1, -2, -3, -4, -6, -5, -7, -8, -9, -10, -24, -25, -28, -29};
    static const int8_t kFirst[9] = {-12, -14, -21, -19, -17, -23, -26, -31, -33};
    static const int8_t kSecond[9] = {-13, -15, -20, -18, -16, -22, -27, -30, -32};
    if (k < 1) return 0;
    if (op == op::ReservedTextSet) return k <= 14 ? kText[k - 1] : 0;
    if (k > 9) return 0;
    return op == op::ReservedPairFirstSet ? kFirst[k - 1] : kSecond[k - 1];
}

BuiltinResult ReservedSet(const Statement& statement)
{
    SlotReader r{statement.slots};
    int32_t k = Num(r);
    char s[kBuf];
    Str(r, s);
    int index = ReservedIndex(statement.op, k);
    if (!index) return Result(-1);
    SetStringVar(index, s);
    return Result(0);
}

// Sets the reserved dialog text selected by k.
BuiltinResult ReservedTextSet(const Statement& statement, ScriptContext*) { return ReservedSet(statement); }
// Sets the first text of the reserved pair selected by k.
BuiltinResult ReservedPairFirstSet(const Statement& statement, ScriptContext*) { return ReservedSet(statement); }
// Sets the second text of the reserved pair selected by k.
BuiltinResult ReservedPairSecondSet(const Statement& statement, ScriptContext*) { return ReservedSet(statement); }

// svar := the value of an environment variable; -1 when missing, empty or too long.
BuiltinResult EnvironmentGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    int index = r.VarIndex();
    char value[kBuf];
    // The process environment first, then the hand-off file.
    int n = *name ? g_coreHooks.environmentGet(name, value, static_cast<int>(sizeof value)) : 0;
    if (n <= 0) {
        return Result(-1);
    }
    SetStringVar(index, value);
    return Result(0);
}

struct DirectoryEntry {
    char target[kBuf];
    char source[kBuf];
};
EngineList* g_directories = nullptr;  // created at the first push, kept for the run

// Pushes TARGETDIR and SRCDIR on the directory stack; the entry count, -2 for a wrong selector.
BuiltinResult DirectoriesPush(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    if (Num(r) != kDirectoriesSelector) {
        return Result(-2);
    }
    if (!g_directories) g_directories = ListCreate(sizeof(DirectoryEntry));
    DirectoryEntry entry;
    GetStringVar(kTargetDir, entry.target, sizeof entry.target);
    GetStringVar(kSourceDir, entry.source, sizeof entry.source);
    if (!g_directories || !ListAppend(g_directories, &entry)) {
        return Result(-1);
    }
    return Result(ListCount(g_directories));
}

// Pops the last entry back into TARGETDIR and SRCDIR; the entries left, -1 when empty.
BuiltinResult DirectoriesPop(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    if (Num(r) != kDirectoriesSelector) {
        return Result(-2);
    }
    auto* entry = static_cast<DirectoryEntry*>(ListLast(g_directories));
    if (!entry) {
        return Result(-1);
    }
    SetStringVar(kTargetDir, entry->target);
    SetStringVar(kSourceDir, entry->source);
    ListRemove(g_directories);
    return Result(ListCount(g_directories));
}

// The not-found box: message 11342 of the engine's own string table with the name.
void StringTableMissingBox(const char* name)
{
    HINSTANCE self = g_instance ? g_instance : GetModuleHandleA(nullptr);
    char format[kBuf], caption[kBuf], text[2 * kBuf];
    if (!LoadStringA(self, MSG_STRING_TABLE_ENTRY, format, sizeof format))
        SafeCopy(format, sizeof format, "%s - entry not found in the string table.");
    if (!LoadStringA(self, MSG_PRODUCT_TITLE, caption, sizeof caption)) {
        const char* title = LoadMessage(MSG_PRODUCT_TITLE);
        SafeCopy(caption, sizeof caption, title ? title : "");
    }
    FormatWithString(text, sizeof text, format, name);
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    MessageBoxA(g_mainWindow, text, caption, MB_ICONWARNING | extra);
}

// svar := the value of a name in the engine string table; -1 when missing, too long or no table.
BuiltinResult StringTableGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kBuf];
    Str(r, name);
    int index = r.VarIndex();
    SetStringVar(index, "");
    // 1,023 bytes hold values of up to 1,022 bytes and the terminator.
    char value[kBuf - 1];
    int found = StringTableLookup(name, value, sizeof value);
    if (found == 0) {
        SetStringVar(index, value);
        return Result(0);
    }
    if (found == kStringTableNotFound) StringTableMissingBox(name);
    return Result(-1);
}

// ---- Formatting with a variable number of arguments -----------------------

struct FormatArgument {
    bool isString;
    bool isNumber;
    int32_t number;
    const char* text;
};

// A parsed conversion: flags, width, precision and kind.
struct Conversion {
    bool left, zero;
    int width;        // -1: none
    int precision;    // -1: none
    char type;        // 'c', 'd', 'u' or 's'
};

constexpr int kFieldLimit = static_cast<int>(kBuf) - 1;  // no field is wider than the result
constexpr int kFormatBadSyntax = -2;
constexpr int kFormatKindMismatch = -3;
constexpr int kFormatCountMismatch = -4;

int ReadCount(const char*& p)
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value <= kFieldLimit) value = value * 10 + (*p - '0');
        ++p;
    }
    return value > kFieldLimit ? kFieldLimit : value;
}

// Parses the conversion after a "%" at `p` (which points past the "%");
// false when no conversion letter follows.  Accepted: flags "-", "0" and
// "#", a width, a precision, a size "l" or "h", and the letters c, d, i, u
// and s; "l" alone is a decimal conversion.
bool ParseConversion(const char*& p, Conversion* c)
{
    *c = Conversion{false, false, -1, -1, 'd'};
    for (;; ++p) {
        if (*p == '-') c->left = true;
        else if (*p == '0') c->zero = true;
        else if (*p != '#') break;
    }
    if (*p >= '0' && *p <= '9') c->width = ReadCount(p);
    if (*p == '.') {
        ++p;
        c->precision = ReadCount(p);
    }
    bool sized = false;
    if (*p == 'l' || *p == 'h') {
        sized = *p == 'l';
        ++p;
        if (!std::strchr("cdius", *p) || !*p) {
            if (!sized) return false;
            c->type = 'd';  // a lone "l" reads a number in decimal
            return true;
        }
    }
    switch (*p) {
    case 'c': c->type = 'c'; break;
    case 'd': case 'i': c->type = 'd'; break;
    case 'u': c->type = 'u'; break;
    case 's': c->type = 's'; break;
    default: return false;
    }
    ++p;
    return true;
}

// A bounded output of at most kBuf - 1 bytes that never ends in half a character.
struct Output {
    char text[kBuf];
    size_t length = 0;
    void Byte(char c)
    {
        if (length < kBuf - 1) text[length++] = c;
    }
    void Repeat(char c, int n)
    {
        for (int i = 0; i < n; ++i) Byte(c);
    }
    void Bytes(const char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) Byte(p[i]);
    }
    const char* Finish()
    {
        text[length] = '\0';
        // A lead byte cut off from its trail byte at the limit is dropped.
        const char* last = length ? TextPrev(text, text + length) : text;
        if (length && TextIsLeadByte(static_cast<unsigned char>(*last)) && last + 1 == text + length)
            text[--length] = '\0';
        return text;
    }
};

// Writes one field: `body` of `n` bytes padded to the width.
void Field(Output& out, const Conversion& c, const char* body, size_t n, bool numeric)
{
    int pad = c.width > static_cast<int>(n) ? c.width - static_cast<int>(n) : 0;
    if (c.left) {
        out.Bytes(body, n);
        out.Repeat(' ', pad);
        return;
    }
    if (numeric && c.zero) {
        // Zeros go after the sign.
        if (n && body[0] == '-') {
            out.Byte('-');
            ++body;
            --n;
        }
        out.Repeat('0', pad);
    } else {
        out.Repeat(' ', pad);
    }
    out.Bytes(body, n);
}

void FormatNumber(Output& out, const Conversion& c, int32_t value)
{
    char digits[16];
    uint32_t magnitude = c.type == 'u' || value >= 0 ? static_cast<uint32_t>(value)
                                                     : 0u - static_cast<uint32_t>(value);
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    char body[kBuf + 16];
    size_t length = 0;
    if (c.type == 'd' && value < 0) body[length++] = '-';
    // The precision is the minimum number of digits.
    for (int i = n; i < c.precision && length < kBuf; ++i) body[length++] = '0';
    while (n > 0) body[length++] = digits[--n];
    Field(out, c, body, length, c.precision < 0);
}

void FormatText(Output& out, const Conversion& c, const char* text)
{
    // The precision is the most bytes taken, never ending in half a character.
    const char* end = text;
    while (*end) {
        const char* next = TextNext(end);
        if (c.precision >= 0 && next - text > c.precision) break;
        end = next;
    }
    Field(out, c, text, static_cast<size_t>(end - text), false);
}

// Fills in `format` with the arguments: 0, or -2 (a "%" without a conversion),
// -3 (a conversion of the wrong kind for its argument), -4 (more conversions
// than arguments, or arguments left over).  No argument beyond `count` is read.
int FormatArguments(Output& out, const char* format, const FormatArgument* args, int count)
{
    int conversions = 0;
    int kindError = 0;
    Conversion c;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            p = TextNext(p);
            continue;
        }
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        if (!ParseConversion(p, &c)) return kFormatBadSyntax;
        if (conversions < count && !kindError) {
            const FormatArgument& a = args[conversions];
            if (c.type == 's' ? !a.isString : !a.isNumber) kindError = kFormatKindMismatch;
        }
        ++conversions;
    }
    if (kindError) return kindError;
    if (conversions != count) return kFormatCountMismatch;

    int next = 0;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* q = TextNext(p);
            out.Bytes(p, static_cast<size_t>(q - p));
            p = q;
            continue;
        }
        ++p;
        if (*p == '%') {
            out.Byte('%');
            ++p;
            continue;
        }
        ParseConversion(p, &c);
        const FormatArgument& a = args[next++];
        if (c.type == 's') {
            FormatText(out, c, a.text ? a.text : "");
        } else if (c.type == 'c') {
            // The number passed as one signed byte; a zero byte adds nothing.
            char ch = static_cast<char>(a.number & 0xFF);
            Field(out, c, &ch, ch ? 1 : 0, false);
        } else {
            FormatNumber(out, c, a.number);
        }
    }
    out.Finish();
    return 0;
}

// Reads the arguments of FormatString or FormatMessageBox from the statement,
// after its fixed operands (`fixed` of them, read by the caller); the operand
// forms tell number arguments from string ones.  Returns the format result
// and the filled-in text in `out`.
int FormatFromStatement(const Statement& statement, int fixed, Output& out, SlotReader& r, const char* format)
{
    uint16_t total;
    std::memcpy(&total, statement.slots, 2);
    if (total < fixed || statement.operandCount != total) return kFormatKindMismatch;
    int count = total - fixed;
    FormatArgument args[256];
    for (int i = 0; i < count; ++i) {
        uint8_t form = statement.forms[fixed + i];
        FormatArgument& a = args[i];
        a = FormatArgument{false, false, 0, nullptr};
        if (form == 0x40) {
            a.isNumber = true;
            a.number = FetchNumberOperand(r.Number());
        } else if (form == 0x60) {
            a.isString = true;
            a.text = StringOperandText(r.String());
        } else {
            r.Skip4();  // neither kind: every conversion refuses it
        }
    }
    return FormatArguments(out, format, args, count);
}

// svar := the format filled in with the arguments; 0, or the format error.
BuiltinResult FormatString(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots + 2};
    int index = r.VarIndex();
    char format[kBuf];
    Str(r, format);
    Output out;
    int result = FormatFromStatement(statement, 2, out, r, format);
    if (result == 0) SetStringVar(index, out.text);
    return Result(result);
}

int g_formatBoxNumber = 0;  // the FormatMessageBox calls of the run so far

// The MessageBoxA style of a box type operand.
UINT FormatBoxStyle(int32_t type)
{
    uint32_t bits = static_cast<uint32_t>(type);
    UINT style = 0;
    if ((bits >> 16) == 0) {
        style = bits & 0xFFFF;
    } else {
        switch (bits & 0xFFFF) {
        case 1: style = MB_ICONINFORMATION; break;
        case 2: style = MB_ICONWARNING; break;
        case 3: style = MB_ICONSTOP; break;
        default: style = MB_OK; break;  // another selector: a plain box
        }
    }
    return style | MB_TASKMODAL;
}

// Shows the format filled in with the arguments in a message box; the button chosen.
BuiltinResult FormatMessageBox(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots + 2};
    int32_t type = Num(r);
    char caption[kBuf], format[kBuf];
    Str(r, caption);
    Str(r, format);
    Output out;
    int result = FormatFromStatement(statement, 3, out, r, format);
    if (result != 0) {
        return Result(result);
    }
    ++g_formatBoxNumber;
    char section[32];
    std::snprintf(section, sizeof section, "SprintfBox-%d", g_formatBoxNumber);
    const char* responses = g_settings ? g_settings->responsePath : "";
    if (g_flags.silent) {
        // Played back from the response file; no recorded answer reads as -1.
        return Result(static_cast<int32_t>(GetPrivateProfileIntA(section, "Result", -1, responses)));
    }
    if (g_mainWindow && IsIconic(g_mainWindow)) ShowWindow(g_mainWindow, SW_RESTORE);
    if (!*caption) {
        const char* fallback = LoadMessage(MSG_FORMAT_BOX_CAPTION);
        SafeCopy(caption, sizeof caption, fallback ? fallback : "");
    }
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    int answer = MessageBoxA(nullptr, out.text, caption, FormatBoxStyle(type) | extra);
    if (g_flags.record && *responses) {
        char value[16];
        TextFromNumber(answer, value, sizeof value);
        WritePrivateProfileStringA(section, "Result", value, responses);
    }
    return Result(answer);
}

}  // namespace

// The string built-ins by operation.
constexpr BuiltinEntry kStringBuiltins[] = {
    {op::PathDriveGet, PathDriveGet},
    {op::PathDriveStrip, PathDriveStrip},
    {op::StringAssign, StringAssign},
    {op::StringAppend, StringAppend},
    {op::StringCompareNoCase, StringCompareNoCase},
    {op::PathAppend, PathAppend},
    {op::StringLength, StringLength},
    {op::StringSubstring, StringSubstring},
    {op::StringFind, StringFind},
    {op::ReservedTextSet, ReservedTextSet},
    {op::ReservedPairFirstSet, ReservedPairFirstSet},
    {op::ReservedPairSecondSet, ReservedPairSecondSet},
    {op::EnvironmentGet, EnvironmentGet},
    {op::StringToNumber, StringToNumber},
    {op::NumberToString, NumberToString},
    {op::StringBytesCopy, StringBytesCopy},
    {op::StringByteGet, StringByteGet},
    {op::StringByteSet, StringByteSet},
    {op::PathPartGet, PathPartGet},
    {op::StringToLower, StringToLower},
    {op::StringToUpper, StringToUpper},
    {op::StringTokenize, StringTokenize},
    {op::DirectoriesPush, DirectoriesPush},
    {op::DirectoriesPop, DirectoriesPop},
    {op::FormatString, FormatString},
    {op::FormatMessageBox, FormatMessageBox},
    {op::StringTableGet, StringTableGet},
    {op::StringConcat, StringConcat},
    {op::PathJoin, PathJoin},
    {op::PathTrailingBackslashRemove, PathTrailingBackslashRemove},
    {op::PathQuote, PathQuote},
    {op::PathShortName, PathShortName},
    {op::PathLongName, PathLongName},
};

void RegisterStringBuiltins()
{
    DispatchRegister(kStringBuiltins);
}

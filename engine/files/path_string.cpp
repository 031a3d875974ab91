// Path strings.  Every scan steps with TextNext, so only bytes that start a
// character are compared with '\', ':', '.' or blanks.
#include "files/path_string.h"

#include <string.h>

#include "core/text_dbcs.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when the second character of `path` is a colon that is not a trail byte.
bool HasDriveColon(const char* path)
{
    // A lead byte at [0] makes [1] its trail byte, so a ':' there is no drive colon. [0] need not
    // be a letter here.
    return path[0] != '\0' && !TextIsLeadByte(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// The last separator ('\', and ':' when `colonToo`) of `path`, or null.
const char* LastSeparator(const char* path, bool colonToo)
{
    const char* last = nullptr;
    for (const char* p = path; *p; p = TextNext(p)) {
        if (*p == '\\' || (colonToo && *p == ':')) last = p;
    }
    return last;
}

// The start of the last component (after the last '\' or ':').
const char* LastComponent(const char* path)
{
    const char* sep = LastSeparator(path, true);
    return sep ? sep + 1 : path;
}

// The last '.' of the last component, or null.
const char* ExtensionDot(const char* path)
{
    const char* dot = nullptr;
    for (const char* p = LastComponent(path); *p; p = TextNext(p)) {
        if (*p == '.') dot = p;
    }
    return dot;
}

// True when the text ends in a '\' that is a character of its own.
bool EndsInSlash(const char* path)
{
    size_t n = strlen(path);
    if (n == 0) return false;
    const char* last = TextPrev(path, path + n);
    // TextPrev finds the start of the last character. Requiring that character to be one byte wide
    // keeps a double-byte character whose trail byte equals '\' from counting as a slash.
    return *last == '\\' && last + 1 == path + n;
}

// Puts `len` bytes of `text` into the path buffer `out` (the regions may
// overlap); false with out "" when they exceed a path.
bool PutPath(char* out, const char* text, size_t len)
{
    if (len > kPathMaxChars) {
        out[0] = '\0';
        return false;
    }
    memmove(out, text, len);
    out[len] = '\0';
    return true;
}

bool IsUnc(const char* path) { return path[0] == '\\' && path[1] == '\\'; }

}  // namespace

// ---- Classification -------------------------------------------------------------

int PathIsDriveSpec(const char* path)
{
    // Accepts exactly "X:" and "X:\". Anything after the root, as in "C:\a", returns 0.
    if (!path || !HasDriveColon(path)) return 0;
    if (path[2] == '\0') return 1;
    return path[2] == '\\' && path[3] == '\0';
}

int WINAPI PathIsRootDir(const char* path)
{
    if (!path) return 0;
    // A lone "\" counts as a root. A drive root needs a letter, a colon and a backslash with
    // nothing after them.
    if (path[0] == '\\' && path[1] == '\0') return 1;
    return IsLetter(path[0]) && path[1] == ':' && path[2] == '\\' && path[3] == '\0';
}

int WINAPI PathIsDrivePath(const char* path)
{
    return path && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

int PathIsFullyQualified(const char* path)
{
    if (!path) return 0;
    // Drive paths with a backslash qualify, and so do UNC paths with both a server and a share.
    // "\dir" and "C:dir" return 0. The two buffers exist only to receive PathSplitUnc's output.
    if (PathIsDrivePath(path)) return 1;
    char root[kPathBufferSize], rest[kPathBufferSize];
    return PathSplitUnc(path, root, rest);
}

int WINAPI PathIsDir(const char* path)
{
    // PathTrimSlash drops a trailing '\' but keeps the one in "C:\". A path that does not exist
    // gives INVALID_FILE_ATTRIBUTES and so 0.
    if (!path || strlen(path) > kPathMaxChars) return 0;
    char buf[kPathBufferSize];
    SafeCopy(buf, sizeof buf, path);
    PathTrimSlash(buf);
    DWORD a = GetFileAttributesA(buf);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// Every component of `rest` (cut at '\') is free of the forbidden characters.
int ComponentsValid(const char* rest)
{
    char part[kPathPartMax];
    const char* p = rest;
    while (*p) {
        // A component longer than the part buffer is read truncated. Consecutive backslashes give
        // empty parts, and empty parts pass.
        p = PathNextPartN(p, part, sizeof part, "\\");
        for (const char* c = part; *c; c = TextNext(c)) {
            // Double-byte characters are skipped whole; only single-byte characters are checked
            // against the list.
            if (TextNext(c) - c > 1) continue;
            if (strchr("*/:<>?\\|", *c)) return 0;
        }
    }
    return 1;
}

}  // namespace

int PathIsValid(const char* path)
{
    if (!path || !*path || strlen(path) > kPathPartMax - 1) return 0;
    char buf[kPathPartMax];
    SafeCopy(buf, sizeof buf, path);
    // Surrounding blanks and every double quote are removed before checking, so a quoted "C:\a b"
    // is checked as C:\a b.
    PathTrimBlanks(buf);
    PathDropQuotes(buf);
    const char* p = buf;
    if (IsUnc(buf)) {
        char root[kPathBufferSize], rest[kPathBufferSize];
        if (!PathSplitUnc(buf, root, rest)) return 0;
        // PathSplitUnc leaves `rest` starting with '\', or as "\" alone when nothing follows the
        // share. rest + 1 skips that backslash, so a bare \\server\share is valid.
        return ComponentsValid(rest + 1);
    }
    if (HasDriveColon(buf)) {
        // A drive colon after a non-letter, as in "1:\x", makes the path invalid.
        if (!IsLetter(buf[0])) return 0;
        p += 2;
    }
    // Only one leading '\' is skipped. A second one yields an empty first component, which passes.
    if (*p == '\\') ++p;
    return ComponentsValid(p);
}

// ---- In-place edits ------------------------------------------------------------

int WINAPI PathEnsureSlash(char* path, int keepAsIs)
{
    // With keepAsIs 0, ".\" is inserted to make a relative name explicit: "file" becomes ".\file\"
    // and "C:name" becomes "C:.\name\". Every edit happens in `buf`, so `path` is left unchanged
    // whenever 0 is returned.
    if (!path) return 0;
    char buf[kPathBufferSize + 4];
    size_t n = strlen(path);
    if (n > kPathMaxChars) return 0;
    memcpy(buf, path, n + 1);
    if (!keepAsIs && n > 0) {
        if (!LastSeparator(buf, true)) {
            // A bare name: make it explicit relative to the current directory.
            if (n + 2 > kPathMaxChars) return 0;
            memmove(buf + 2, buf, n + 1);
            buf[0] = '.';
            buf[1] = '\\';
            n += 2;
        } else if (HasDriveColon(buf) && buf[2] != '\0' && buf[2] != '\\') {
            // "X:name": the current directory of drive X.
            if (n + 2 > kPathMaxChars) return 0;
            // Moves the n - 2 characters after the colon, plus the terminator (n - 1 bytes in
            // all), two places right to make room for ".\".
            memmove(buf + 4, buf + 2, n - 1);
            buf[2] = '.';
            buf[3] = '\\';
            n += 2;
        }
    }
    // An empty path becomes "\" here, which is why PathJoinName turns an empty directory and "f"
    // into "\f".
    if (!EndsInSlash(buf)) {
        if (n + 1 > kPathMaxChars) return 0;
        buf[n++] = '\\';
        buf[n] = '\0';
    }
    memcpy(path, buf, n + 1);
    return 1;
}

int WINAPI PathTrimSlash(char* path)
{
    if (!path) return 1;
    size_t n = strlen(path);
    // Returns 1 in every case. Strings shorter than two bytes are kept, and so is a '\' right
    // after a single-byte ':'. For example "C:\dir\" becomes "C:\dir", while "C:\" and "\" stay as
    // they are.
    if (n < 2 || !EndsInSlash(path)) return 1;
    const char* before = TextPrev(path, path + n - 1);
    if (*before == ':' && before + 1 == path + n - 1) return 1;
    path[n - 1] = '\0';
    return 1;
}

int WINAPI PathTrimBlanks(char* path)
{
    if (!path) return 0;
    const char* start = path;
    while (IsBlank(*start)) ++start;
    const char* end = start;  // just past the last non-blank character
    for (const char* p = start; *p; p = TextNext(p)) {
        if (!IsBlank(*p)) end = TextNext(p);
    }
    // For an all-blank string `end` stays at `start`, which gives "". memmove is used because the
    // text moves left within the same buffer.
    size_t n = static_cast<size_t>(end - start);
    memmove(path, start, n);
    path[n] = '\0';
    return 1;
}

int WINAPI PathQuoteIfSpaced(char* path)
{
    if (!path) return 0;
    // Returns 1 for text that already starts with a quote and 0 when the text has no space (a tab
    // does not count). Returns -1 when the quoted text would exceed kPathMaxChars.
    if (path[0] == '"') return 1;
    bool blank = false;
    for (const char* p = path; *p; p = TextNext(p)) {
        if (*p == ' ') blank = true;
    }
    if (!blank) return 0;
    size_t n = strlen(path);
    if (n + 2 > kPathMaxChars) return -1;
    // a b becomes "a b". The write covers n + 3 bytes, terminator included.
    memmove(path + 1, path, n);
    path[0] = '"';
    path[n + 1] = '"';
    path[n + 2] = '\0';
    return 1;
}

void PathDropQuotes(char* path)
{
    if (!path) return;
    char* out = path;
    for (const char* p = path; *p;) {
        const char* next = TextNext(p);
        // Every single-byte '"' is removed wherever it stands, and other characters are copied
        // whole. The output never outruns the input, so the edit can happen in place.
        if (*p != '"' || next - p > 1) {
            while (p < next) *out++ = *p++;
        } else {
            p = next;
        }
    }
    *out = '\0';
}

int PathCollapseSlashes(char* path)
{
    if (!path || !*path || PathIsDriveSpec(path)) return 0;
    char* out = path;
    const char* p = path;
    if (IsUnc(path)) {
        out += 2;
        p += 2;
    }
    bool changed = false;
    // The leading "\\" of a UNC path is kept. Because lastSlash starts true, a third '\' is
    // collapsed into it: "\\\srv" becomes "\\srv".
    bool lastSlash = out > path;
    while (*p) {
        const char* next = TextNext(p);
        if (*p == '\\' && next - p == 1) {
            if (lastSlash) {
                changed = true;
                p = next;
                continue;
            }
            lastSlash = true;
        } else {
            lastSlash = false;
        }
        while (p < next) *out++ = *p++;
    }
    *out = '\0';
    // Returns 1 only when a '\' was dropped, as in "a\\\b" becoming "a\b". Empty strings and "X:"
    // or "X:\" return 0 untouched.
    return changed;
}

void PathTidyParts(char* path)
{
    if (!path) return;
    size_t n = strlen(path);
    if (n > kPathPartMax - 1) return;
    char src[kPathPartMax];
    memcpy(src, path, n + 1);
    size_t outLen = 0;  // never longer than the input
    const char* p = src;
    for (;;) {
        const char* start = p;
        while (*p && *p != '\\') p = TextNext(p);
        const char* s = start;
        while (s < p && IsBlank(*s)) ++s;
        const char* e = s;
        for (const char* c = s; c < p; c = TextNext(c))
            if (!IsBlank(*c)) e = TextNext(c);
        memcpy(path + outLen, s, static_cast<size_t>(e - s));
        outLen += static_cast<size_t>(e - s);
        if (*p == '\0') break;
        path[outLen++] = '\\';
        ++p;
    }
    path[outLen] = '\0';
    PathTrimSlash(path);
}

int WINAPI PathDropExt(char* path)
{
    if (!path) return 0;
    // Only the last component is searched, so "dir.x\file" is unchanged, while "name." becomes
    // "name".
    const char* dot = ExtensionDot(path);
    if (!dot) return 0;
    path[dot - path] = '\0';
    return 1;
}

int WINAPI PathSetExt(char* path, const char* ext)
{
    if (!path) return 0;
    if (!ext) ext = "";
    char buf[kPathBufferSize];
    if (strlen(path) > kPathMaxChars) return 0;
    strcpy(buf, path);
    PathDropExt(buf);
    size_t n = strlen(buf);
    size_t e = strlen(ext);
    // A dot is added unless `ext` starts with one. "a.txt" with "bak" or ".bak" gives "a.bak", and
    // an empty or null ext gives "a.".
    size_t dot = ext[0] == '.' ? 0 : 1;
    if (n + dot + e > kPathMaxChars) return 0;
    if (dot) buf[n++] = '.';
    memcpy(buf + n, ext, e + 1);
    strcpy(path, buf);
    return 1;
}

int PathAppendName(char* path, const char* name)
{
    if (!path) return 0;
    char buf[kPathBufferSize];
    // The join is built in a separate buffer, so `path` stays unchanged when it fails.
    if (!PathJoinName(buf, path, name)) return 0;
    strcpy(path, buf);
    return 1;
}

// ---- Parts ---------------------------------------------------------------------

int WINAPI PathJoinName(char* out, const char* directory, const char* name)
{
    if (!out) return 0;
    if (!directory) directory = "";
    if (!name) name = "";
    char buf[kPathBufferSize];
    if (strlen(directory) > kPathMaxChars) {
        out[0] = '\0';
        return 0;
    }
    strcpy(buf, directory);
    if (!PathEnsureSlash(buf, 1)) {
        out[0] = '\0';
        return 0;
    }
    while (*name == '\\') ++name;
    // Leading backslashes of the name were dropped, so "C:\d" and "\f" give "C:\d\f" without a
    // doubled separator.
    size_t n = strlen(buf);
    size_t m = strlen(name);
    if (n + m > kPathMaxChars) {
        out[0] = '\0';
        return 0;
    }
    memcpy(buf + n, name, m + 1);
    strcpy(out, buf);
    return 1;
}

int PathDirPart(const char* path, char* out)
{
    if (!out) return 0;
    if (!path) {
        out[0] = '\0';
        return 0;
    }
    const char* firstSlash = nullptr;
    const char* last = nullptr;
    for (const char* p = path; *p; p = TextNext(p)) {
        if (*p == '\\' && !firstSlash) firstSlash = p;
        if (*p == '\\' || *p == ':') last = p;
    }
    if (!last) return PutPath(out, "", 0);
    // The separator stays when no backslash comes before it.
    bool keep = !firstSlash || firstSlash == last;
    // Examples: "C:\a\f" gives "C:\a", "C:\f" gives "C:\", "C:f" gives "C:", "\f" gives "\", and
    // "f" gives "" with result 1.
    return PutPath(out, path, static_cast<size_t>(last - path) + (keep ? 1 : 0));
}

int WINAPI PathNamePart(const char* path, char* out)
{
    if (!out) return 0;
    if (!path) {
        out[0] = '\0';
        return 0;
    }
    const char* name = LastComponent(path);
    return PutPath(out, name, strlen(name));
}

int PathParentDir(const char* path, char* out)
{
    if (!out) return 0;
    if (!path) {
        out[0] = '\0';
        return 0;
    }
    // The last '\' that is not the final character.
    const char* cut = nullptr;
    for (const char* p = path; *p; p = TextNext(p)) {
        // A '\' that is the final character is ignored, so "C:\a\b\" has the same parent as
        // "C:\a\b".
        if (*p == '\\' && p[1] != '\0') cut = p;
    }
    if (cut) {
        size_t n = static_cast<size_t>(cut - path);
        char head[kPathBufferSize];
        // Passing a length over the limit makes PutPath empty `out` and return 0.
        if (n > kPathMaxChars) return PutPath(out, "", kPathBufferSize);
        memcpy(head, path, n);
        head[n] = '\0';
        // The separator is kept for a root: "\a" gives "\" and "C:\a" gives "C:\", while "C:\a\b"
        // gives "C:\a".
        if (n == 0 || PathIsDriveSpec(head)) ++n;
        return PutPath(out, path, n);
    }
    // "C:a" gives "C:". A plain name gives "" with result 1.
    if (HasDriveColon(path)) return PutPath(out, path, 2);
    return PutPath(out, "", 0);
}

int PathSplit(const char* path, char* drive, char* directory, char* name, char* ext)
{
    // Null outputs are pointed at scratch buffers, so every later write has a target.
    char scratch[4][kPathBufferSize];
    if (!drive) drive = scratch[0];
    if (!directory) directory = scratch[1];
    if (!name) name = scratch[2];
    if (!ext) ext = scratch[3];
    drive[0] = directory[0] = name[0] = ext[0] = '\0';
    if (!path || strlen(path) > kPathMaxChars) return 0;
    char buf[kPathBufferSize];
    strcpy(buf, path);
    PathTrimBlanks(buf);

    const char* rest = buf;
    if (HasDriveColon(buf)) {
        drive[0] = buf[0];
        drive[1] = ':';
        drive[2] = '\0';
        rest = buf + 2;
    }
    // The directory is taken from the text after the drive. One leading ".\" or "..\" is stripped
    // and a '\' is appended. For example "C:\dir\file.txt" yields "C:", "\dir\", "file" and
    // ".txt".
    PathDirPart(rest, directory);
    if (directory[0] == '.' && directory[1] == '\\') memmove(directory, directory + 2, strlen(directory + 2) + 1);
    else if (directory[0] == '.' && directory[1] == '.' && directory[2] == '\\')
        memmove(directory, directory + 3, strlen(directory + 3) + 1);
    if (directory[0] && !PathEnsureSlash(directory, 1)) directory[0] = '\0';

    const char* last = LastComponent(buf);
    const char* dot = ExtensionDot(buf);
    size_t nameLen = dot ? static_cast<size_t>(dot - last) : strlen(last);
    PutPath(name, last, nameLen);
    if (dot) {
        PutPath(ext, dot, strlen(dot));
        return 1;
    }
    // Without an extension, `ext` is "." and the result is 0. With one, `ext` keeps its dot,
    // unlike PathExtPart, and the result is 1.
    strcpy(ext, ".");
    return 0;
}

int WINAPI PathExtPart(const char* path, char* out)
{
    if (!out) return 0;
    out[0] = '\0';
    if (!path) return 0;
    const char* dot = ExtensionDot(path);
    if (!dot) return 0;
    // The extension is copied without its dot. "a." returns 1 with an empty `out`, while
    // PathHasExt says no for it.
    PutPath(out, dot + 1, strlen(dot + 1));
    return 1;
}

int WINAPI PathHasExt(const char* path)
{
    if (!path) return 0;
    const char* dot = ExtensionDot(path);
    return dot && dot[1] != '\0';
}

int PathWithName(char* out, const char* path, const char* name)
{
    if (!out) return 0;
    char dir[kPathBufferSize];
    // Replaces the last component: "C:\d\old.txt" with "new.txt" gives "C:\d\new.txt".
    if (!PathDirPart(path ? path : "", dir)) {
        out[0] = '\0';
        return 0;
    }
    return PathJoinName(out, dir, name);
}

int PathDestFile(const char* source, char* destination)
{
    if (!source || !destination) return 0;
    char dir[kPathBufferSize];
    // The directory must be fully qualified after PathEnsureSlash. An existing "D:\out" with
    // source "C:\a\f.txt" gives "D:\out\f.txt". A bare "f.txt" destination yields "\" and returns
    // 0.
    if (PathIsDir(destination)) {
        if (!PutPath(dir, destination, strlen(destination))) return 0;
    } else if (!PathDirPart(destination, dir)) {
        return 0;
    }
    if (!PathEnsureSlash(dir, 0)) return 0;
    if (!PathIsFullyQualified(dir)) return 0;
    char name[kPathBufferSize];
    if (!PathNamePart(source, name)) return 0;
    size_t n = strlen(dir), m = strlen(name);
    if (n + m > kPathMaxChars) return 0;
    memcpy(dir + n, name, m + 1);
    strcpy(destination, dir);
    return 1;
}

namespace {

// The directory of `path` in the form PathSameFile compares.
void ComparableDirectory(const char* path, char* dir)
{
    PathDirPart(path, dir);
    char current[kPathBufferSize] = "";
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    // The drive letter comes from the current directory when that directory has one; otherwise it
    // is 'C'.
    char drive[3] = {n >= 2 && current[1] == ':' ? current[0] : 'C', ':', '\0'};
    // Only the drive is filled in and nothing is resolved. "" and ".\" become the current drive's
    // root, "X:" and "X:.\" become "X:\", and "\d" or ".\d" get the current drive letter prefixed.
    bool dotOnly = strcmp(dir, ".\\") == 0 || dir[0] == '\0';
    bool driveOnly = HasDriveColon(dir) && (dir[2] == '\0' || strcmp(dir + 2, ".\\") == 0);
    if (dotOnly) {
        strcpy(dir, drive);
    } else if (driveOnly) {
        dir[2] = '\0';
    } else if ((dir[0] == '\\' && dir[1] != '\\') || (dir[0] == '.' && dir[1] == '\\')) {
        size_t len = strlen(dir);
        if (len + 2 <= kPathMaxChars) {
            memmove(dir + 2, dir, len + 1);
            dir[0] = drive[0];
            dir[1] = ':';
        }
    }
    PathEnsureSlash(dir, 0);
}

}  // namespace

int PathSameFile(const char* pathA, const char* pathB)
{
    if (!pathA || !pathB) return 0;
    // Names are compared first, ignoring case. With the current directory on C:, "f.txt" and
    // "C:\F.TXT" match, because both directories become "C:\".
    if (lstrcmpiA(LastComponent(pathA), LastComponent(pathB)) != 0) return 0;
    char dirA[kPathBufferSize], dirB[kPathBufferSize];
    ComparableDirectory(pathA, dirA);
    ComparableDirectory(pathB, dirB);
    return lstrcmpiA(dirA, dirB) == 0;
}

const char* PathNextPartN(const char* source, char* out, size_t outSize, const char* separators)
{
    if (!source) {
        if (out && outSize) out[0] = '\0';
        return source;
    }
    if (!separators) separators = "";
    size_t n = 0;
    bool full = false;
    const char* p = source;
    while (*p) {
        const char* next = TextNext(p);
        size_t width = static_cast<size_t>(next - p);
        // Only a single-byte character can end the part, and the separator is consumed. "ab\cd"
        // with separator '\' gives "ab" and returns a pointer to "cd". A null source returns null
        // with `out` emptied.
        if (width == 1 && strchr(separators, *p)) {
            p = next;
            break;
        }
        // Characters beyond the room are passed over, never written.
        if (out && !full && n + width < outSize) {
            // The test n + width < outSize leaves room for the terminator and never splits a
            // double-byte character. Once the buffer is full, later characters are skipped even if
            // they would fit.
            memcpy(out + n, p, width);
            n += width;
        } else {
            full = true;
        }
        p = next;
    }
    if (out && outSize) out[n] = '\0';
    return p;
}

const char* WINAPI PathNextPart(const char* source, char* out, const char* separators)
{
    return PathNextPartN(source, out, kPathPartMax, separators);
}

// ---- Roots ---------------------------------------------------------------------

int PathSplitUnc(const char* path, char* root, char* rest)
{
    if (root) root[0] = '\0';
    if (rest) rest[0] = '\0';
    if (!path || !IsUnc(path)) return 0;
    const char* server = path + 2;
    const char* p = server;
    while (*p && *p != '\\') p = TextNext(p);
    // Server and share must both be non-empty, so "\\srv" and "\\\share" return 0.
    if (p == server || *p != '\\') return 0;
    const char* share = p + 1;
    p = share;
    while (*p && *p != '\\') p = TextNext(p);
    if (p == share) return 0;
    size_t rootLen = static_cast<size_t>(p - path) + 1;  // with the closing '\'
    if (rootLen > kPathMaxChars) return 0;
    if (root) {
        memcpy(root, path, rootLen - 1);
        root[rootLen - 1] = '\\';
        root[rootLen] = '\0';
    }
    if (rest) {
        // "\\srv\share\x" gives root "\\srv\share\" and rest "\x". With nothing after the share,
        // rest is "\".
        if (*p == '\0' || p[1] == '\0') strcpy(rest, "\\");
        else PutPath(rest, p, strlen(p));
    }
    return 1;
}

int PathRootOf(const char* path, char* out, int* length)
{
    int len = 0;
    if (out) out[0] = '\0';
    // A drive colon gives "X:" and length 2, and a UNC path gives its root with the closing '\'.
    // Anything else gives "" and 0.
    if (path && HasDriveColon(path)) {
        if (out) {
            out[0] = path[0];
            out[1] = ':';
            out[2] = '\0';
        }
        len = 2;
    } else if (path) {
        char root[kPathBufferSize];
        if (PathSplitUnc(path, root, nullptr)) {
            len = static_cast<int>(strlen(root));
            if (out) strcpy(out, root);
        }
    }
    if (length) *length = len;
    return len;
}

// ---- Forms that ask the file system ----------------------------------------

int PathLongForm(char* out, const char* path)
{
    if (!out) return 0;
    out[0] = '\0';
    if (!path || strlen(path) > kPathMaxChars) return 0;
    char buf[kPathBufferSize];
    strcpy(buf, path);
    PathTrimSlash(buf);
    char root[kPathBufferSize];
    int rootLen = 0;
    PathRootOf(buf, root, &rootLen);
    const char* p = buf + rootLen;
    // A root alone ("C:", "C:\", "\\server\share\") comes back unchanged.
    if (*p == '\0' || (rootLen == 2 && p[0] == '\\' && p[1] == '\0')) {
        strcpy(out, buf);
        return 1;
    }
    size_t outLen = static_cast<size_t>(rootLen);
    memcpy(out, buf, outLen);
    // After "X:" the '\' is copied so that components can follow it. A UNC root already ends in
    // '\', so no separator goes before the first component.
    if (rootLen == 2 && *p == '\\') {
        out[outLen++] = '\\';
        ++p;
    }
    out[outLen] = '\0';
    bool first = true;
    // Each component is replaced by the name FindFirstFileA reports for the path up to and
    // including it, so the result takes the file system's spelling. ".", ".." and empty components
    // are copied as they are. A component that is not found returns 0.
    while (*p) {
        const char* start = p;
        while (*p && *p != '\\') p = TextNext(p);
        size_t compLen = static_cast<size_t>(p - start);
        char prefix[kPathBufferSize];
        size_t prefixLen = static_cast<size_t>(p - buf);
        memcpy(prefix, buf, prefixLen);
        prefix[prefixLen] = '\0';
        char found[MAX_PATH + 1];
        bool special = (compLen == 1 && start[0] == '.') || (compLen == 2 && start[0] == '.' && start[1] == '.');
        if (compLen == 0 || special) {
            memcpy(found, start, compLen);
            found[compLen] = '\0';
        } else {
            // A wildcard would let the search answer for another name.
            for (const char* c = start; c < p; c = TextNext(c))
                if (*c == '*' || *c == '?') return 0;
            WIN32_FIND_DATAA data;
            HANDLE h = FindFirstFileA(prefix, &data);
            if (h == INVALID_HANDLE_VALUE) return 0;
            FindClose(h);
            SafeCopy(found, sizeof found, data.cFileName);
        }
        size_t fl = strlen(found);
        // Every component after the first is preceded by '\'. Going past kPathMaxChars clears
        // `out` and returns 0.
        if (outLen + (first ? 0 : 1) + fl > kPathMaxChars) {
            out[0] = '\0';
            return 0;
        }
        if (!first) out[outLen++] = '\\';
        memcpy(out + outLen, found, fl);
        outLen += fl;
        out[outLen] = '\0';
        first = false;
        if (*p == '\\') ++p;
    }
    return 1;
}

void PathShortForm(const char* path, char* out)
{
    if (!out) return;
    out[0] = '\0';
    if (!path) return;
    typedef DWORD(WINAPI * ShortPathFn)(LPCSTR, LPSTR, DWORD);
    // GetShortPathNameA is looked up at run time. If it is missing, fails, or its result does not
    // fit, the path is copied as given with any trailing '\' trimmed.
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    ShortPathFn shortPath =
        kernel ? reinterpret_cast<ShortPathFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetShortPathNameA")))
               : nullptr;
    if (shortPath) {
        char buf[kPathBufferSize];
        DWORD n = shortPath(path, buf, sizeof buf);
        // A return larger than the buffer is the size needed rather than a length written, so it
        // is refused along with 0.
        if (n > 0 && n <= kPathMaxChars) {
            strcpy(out, buf);
            return;
        }
    }
    if (PutPath(out, path, strlen(path))) PathTrimSlash(out);
}

// The AUTOEXEC.BAT and CONFIG.SYS line tables and the directory-list buffer.
#include "config/startup_files.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "core/heap.h"
#include "core/script_loader.h"
#include "core/text_dbcs.h"

namespace {

// Tables grow by this many line slots each time they fill, and a loaded file reserves this much
// room beyond its line count.
constexpr int kGrowBy = 30;
// Slots reserved for the empty table used when the file does not exist yet.
constexpr int kEmptyRoom = 50;
constexpr int kDirGrowBy = 25;
// Flag bits returned by KeywordLookup: the word is a known keyword, and the keyword is followed by
// a driver or program path whose file name becomes the key.
constexpr unsigned kKnownKeyword = 0x0001;
constexpr unsigned kKeywordTakesPath = 0x0002;
// Class value meaning "either class" in KeyMatches and the functions that call it.
constexpr int kNoClass = -1;
// 4 << 20 is 4,194,304 bytes; larger files are refused by StartupLoad.
constexpr DWORD kMaxFileBytes = 4u << 20;  // a startup file is a few KB; refuse anything absurd

// One startup-file line with its cached key and class, both computed by StartupLineKey when the
// line is made.
struct Line {
    char* text;  // the whole line, without its line end
    // Upper-case key used for matching, for example a variable name, keyword or program file name.
    char key[MAX_PATH + 1];
    // Either 0 or kStartupProgramLine; only that bit is compared when a class is asked for.
    unsigned cls;
};

// Owns a growable array of lines; count is never above capacity, and each line's text is owned by
// the table.
struct LineTable {
    Line* lines;
    int count;
    int capacity;
    // Position where StartupLineFind resumes; removals below it shift it down so it stays on the
    // same following line.
    int cursor;
    // Set by StartupLoad; every editing call refuses to work on a table that is not loaded.
    bool loaded;
    // Path set by StartupNameSet; when empty, StartupNameGet builds a default path.
    char name[MAX_PATH + 1];
};

// One table per startup file, indexed by the file number such as kAutoexecFile or kConfigFile.
LineTable g_tables[2];

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void* Alloc(size_t size) { return EngHeapAlloc(kHeapGlobalMemory, size); }
void Free(void* p)
{
    if (p) EngHeapFree(kHeapGlobalMemory, p);
}

// Copies `length` bytes and adds a terminator, so the source need not be terminated at `length`;
// returns null when allocation fails.
char* Duplicate(const char* text, size_t length)
{
    char* copy = static_cast<char*>(Alloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void EnsureKeywords()
{
    // A -1 result for the FILES lookup is taken to mean the keyword tables are not loaded yet, so
    // they are loaded before the first key is computed.
    if (KeywordLookup(false, "FILES", nullptr) == -1) KeywordTablesLoad();
}

// The file-name part of a path (after the last "\", "/" or ":").
const char* FileNamePart(const char* path)
{
    // Steps by TextNext so that a trail byte of a double-byte character is never taken for a
    // separator; for "C:\DOS\HIMEM.SYS" the result points at "HIMEM.SYS".
    const char* name = path;
    for (const char* p = path; *p; p = TextNext(p))
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

// Splits a key into its base name and extension (the part after the last dot).
void SplitExtension(const char* key, char* base, size_t size, const char** ext)
{
    // Works on a copy so the key is untouched; `ext` points into the original key, just after its
    // last dot, or at "" when there is none; for "MOUSE.COM" base becomes "MOUSE" and ext "COM".
    SafeCopy(base, size, key);
    char* dot = nullptr;
    for (char* p = base; *p; p = const_cast<char*>(TextNext(p)))
        if (*p == '.') dot = p;
    *ext = "";
    if (dot) {
        *dot = '\0';
        *ext = key + (dot - base) + 1;
    }
}

void ReleaseTable(LineTable* t)
{
    // Frees every line's text and the array, then zeroes the counters so the table can be loaded
    // again; the name is kept.
    for (int i = 0; i < t->count; ++i) Free(t->lines[i].text);
    Free(t->lines);
    t->lines = nullptr;
    t->count = t->capacity = t->cursor = 0;
    t->loaded = false;
}

bool Reserve(LineTable* t, int capacity)
{
    // Never shrinks; existing lines are copied by bytes into the new array and their text pointers
    // move with them.
    if (capacity <= t->capacity) return true;
    Line* lines = static_cast<Line*>(Alloc(sizeof(Line) * static_cast<size_t>(capacity)));
    if (!lines) return false;
    if (t->count) std::memcpy(lines, t->lines, sizeof(Line) * static_cast<size_t>(t->count));
    Free(t->lines);
    t->lines = lines;
    t->capacity = capacity;
    return true;
}

}  // namespace

// --- Keys -------------------------------------------------------------------

void StartupLineKey(int file, const char* line, char* key, size_t size, unsigned* lineClass)
{
    // The key is built from an upper-cased copy of at most the buffer size, with any leading "@"
    // (AUTOEXEC.BAT only), blanks and the line end removed; a blank line gets an empty key and
    // class 0.
    EnsureKeywords();
    bool autoexec = file == kAutoexecFile;
    *lineClass = 0;
    key[0] = '\0';
    char text[1024];
    SafeCopy(text, sizeof text, line);
    CharUpperBuffA(text, static_cast<DWORD>(std::strlen(text)));
    char* p = text;
    while (IsBlank(*p)) ++p;
    if (autoexec && *p == '@') ++p;
    while (IsBlank(*p)) ++p;
    size_t end = std::strlen(p);
    while (end > 0 && (IsBlank(p[end - 1]) || p[end - 1] == '\r' || p[end - 1] == '\n')) p[--end] = '\0';
    if (!*p) return;

    char word[1024];
    // The first word ends at a blank or "=", so "FILES=30" gives the word "FILES".
    size_t n = 0;
    while (p[n] && !IsBlank(p[n]) && p[n] != '=') ++n;
    std::memcpy(word, p, n);
    word[n] = '\0';
    const char* rest = p + n;

    unsigned flags = 0;
    // A word counts as a keyword only when the lookup succeeds and the known flag is set.
    bool keyword = KeywordLookup(autoexec, word, &flags) == 0 && (flags & kKnownKeyword);
    if (keyword && (flags & kKeywordTakesPath)) {
        // The driver or program after the keyword (switches skipped).
        const char* q = rest;
        // Skips "=" signs and "/" switches ahead of the path, so for a path-taking keyword the
        // text "= /X C:\DRV\FOO.SYS" yields "C:\DRV\FOO.SYS" and the key "FOO.SYS".
        for (;;) {
            while (IsBlank(*q)) ++q;
            if (*q == '=') {
                ++q;
                continue;
            }
            if (*q == '/') {
                while (*q && !IsBlank(*q)) ++q;
                continue;
            }
            break;
        }
        char path[1024];
        size_t m = 0;
        while (q[m] && !IsBlank(q[m])) ++m;
        std::memcpy(path, q, m);
        path[m] = '\0';
        SafeCopy(key, size, FileNamePart(path));
        // In AUTOEXEC.BAT such lines are program lines; in CONFIG.SYS the class stays 0.
        if (autoexec) *lineClass = kStartupProgramLine;
        return;
    }
    // Every other CONFIG.SYS line, and any AUTOEXEC.BAT keyword line without a path, is keyed by
    // its first word.
    if (!autoexec || keyword) {
        SafeCopy(key, size, word);
        return;
    }
    // Reached only when SET is not a known keyword: "SET TEMP = C:\TMP" is keyed "TEMP", with
    // blanks before "=" trimmed.
    if (std::strcmp(word, "SET") == 0 && IsBlank(*rest)) {
        const char* q = rest;
        while (IsBlank(*q)) ++q;
        char name[1024];
        size_t m = 0;
        while (q[m] && q[m] != '=') ++m;
        while (m > 0 && IsBlank(q[m - 1])) --m;
        std::memcpy(name, q, m);
        name[m] = '\0';
        SafeCopy(key, size, name);
        return;
    }
    if (std::strcmp(word, "PATH") == 0 || std::strcmp(word, "PROMPT") == 0) {
        SafeCopy(key, size, word);
        return;
    }
    const char* q = rest;
    while (IsBlank(*q)) ++q;
    // A line of the form "NAME=value" is keyed by NAME.
    if (*q == '=') {
        SafeCopy(key, size, word);
        return;
    }
    // Anything else is taken as a program call: "C:\UTIL\MOUSE.COM /Y" gets the key "MOUSE.COM"
    // and the program class.
    SafeCopy(key, size, FileNamePart(word));
    *lineClass = kStartupProgramLine;
}

namespace {

// Does a line with `lineKey` of `lineClass` answer to `key`?  `keyClass` is
// the class asked for (kNoClass: either); `loose` lets a CONFIG.SYS key
// without extension match a line key's base name.
bool KeyMatches(int file, const Line& line, const char* key, int keyClass, bool loose)
{
    // An empty key matches nothing.
    if (!*key) return false;
    char wanted[MAX_PATH + 1];
    SafeCopy(wanted, sizeof wanted, key);
    CharUpperBuffA(wanted, static_cast<DWORD>(std::strlen(wanted)));
    bool pathOrPrompt = std::strcmp(wanted, "PATH") == 0 || std::strcmp(wanted, "PROMPT") == 0;
    int wantedClass = keyClass;
    // PATH and PROMPT are always searched among non-program lines when a class is given, so a
    // class passed with them has no effect.
    if (pathOrPrompt && wantedClass != kNoClass) wantedClass = 0;
    if (wantedClass != kNoClass && static_cast<unsigned>(wantedClass) != (line.cls & kStartupProgramLine))
        return false;
    if (std::strcmp(line.key, wanted) == 0) return true;
    // AUTOEXEC.BAT program lines compare base names, and extensions only when the query has one:
    // "MOUSE" matches "MOUSE.COM", while "MOUSE.EXE" does not.
    if (file == kAutoexecFile && (line.cls & kStartupProgramLine) && !pathOrPrompt) {
        char lineBase[MAX_PATH + 1], wantedBase[MAX_PATH + 1];
        const char *lineExt, *wantedExt;
        SplitExtension(line.key, lineBase, sizeof lineBase, &lineExt);
        SplitExtension(wanted, wantedBase, sizeof wantedBase, &wantedExt);
        return std::strcmp(lineBase, wantedBase) == 0 && (!*wantedExt || std::strcmp(lineExt, wantedExt) == 0);
    }
    // In loose mode a CONFIG.SYS query without a dot matches a line whose key, minus its
    // extension, equals it: "HIMEM" matches "HIMEM.SYS".
    if (file == kConfigFile && loose && !std::strchr(wanted, '.')) {
        char lineBase[MAX_PATH + 1];
        const char* lineExt;
        SplitExtension(line.key, lineBase, sizeof lineBase, &lineExt);
        return std::strcmp(lineBase, wanted) == 0;
    }
    return false;
}

int FirstMatch(int file, const char* key, int keyClass, bool loose)
{
    const LineTable& t = g_tables[file];
    for (int i = 0; i < t.count; ++i)
        if (KeyMatches(file, t.lines[i], key, keyClass, loose)) return i;
    return -1;
}

int LastMatch(int file, const char* key, int keyClass, bool loose)
{
    const LineTable& t = g_tables[file];
    for (int i = t.count - 1; i >= 0; --i)
        if (KeyMatches(file, t.lines[i], key, keyClass, loose)) return i;
    return -1;
}

// Where a new entry goes by position mode; -1 when the reference is needed
// and missing.
int InsertIndex(int file, const char* reference, int mode)
{
    // A null or empty reference puts before-modes at the start and after-modes at the end; a
    // reference that matches no line puts the entry at the end in every mode.
    const LineTable& t = g_tables[file];
    bool hasReference = reference && *reference;
    switch (mode) {
    case kAtStart: return 0;
    case kBeforeFirstReference:
    case kBeforeReference: {
        if (!hasReference) return 0;
        int at = FirstMatch(file, reference, kNoClass, false);
        return at < 0 ? t.count : at;
    }
    case kAfterLastReference:
    case kAfterReference: {
        if (!hasReference) return t.count;
        int at = LastMatch(file, reference, kNoClass, false);
        return at < 0 ? t.count : at + 1;
    }
    default: return t.count;
    }
}

int InsertLine(LineTable* t, int at, const Line& line)
{
    // Grows by kGrowBy only when full, then shifts the tail up one slot; `at` must be from 0 to
    // count.
    if (t->count == t->capacity && !Reserve(t, t->capacity + kGrowBy)) return kStartupNoMemory;
    std::memmove(&t->lines[at + 1], &t->lines[at], sizeof(Line) * static_cast<size_t>(t->count - at));
    t->lines[at] = line;
    ++t->count;
    return kStartupOk;
}

void RemoveLine(LineTable* t, int at)
{
    // Does not free the text, so the caller either frees it or keeps the line, as StartupLineMove
    // does.
    std::memmove(&t->lines[at], &t->lines[at + 1], sizeof(Line) * static_cast<size_t>(t->count - at - 1));
    --t->count;
    if (t->cursor > at) --t->cursor;
}

// Builds a Line for `text` (its line end stripped).
int MakeLine(int file, const char* text, Line* line)
{
    // Strips one "\n" and then one "\r", so lines ending in "\r\n" or "\n" both lose their line
    // end.
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    if (length > 0 && text[length - 1] == '\r') --length;
    line->text = Duplicate(text, length);
    if (!line->text) return kStartupNoMemory;
    // The key and class are computed once here and are never recomputed while the line stays in
    // the table.
    StartupLineKey(file, line->text, line->key, sizeof line->key, &line->cls);
    return kStartupOk;
}

// The boot drive's letter for AUTOEXEC.BAT.
char BootDrive()
{
    HKEY key;
    char value[MAX_PATH] = "";
    // The registry BootDir value is used only when it starts with a letter and a colon and that
    // drive's root exists; otherwise the drive of the Windows directory is used, and 'C' is used
    // when neither applies.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        // One byte is held back and the last byte is forced to zero, so the value is terminated
        // even if the registry string was not.
        DWORD size = sizeof value - 1, type = 0;
        if (RegQueryValueExA(key, "BootDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            value[0] = '\0';
        value[sizeof value - 1] = '\0';
        RegCloseKey(key);
    }
    if (IsCharAlphaA(value[0]) && value[1] == ':') {
        char root[4] = {value[0], ':', '\\', '\0'};
        // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43).
        if (GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR) return static_cast<char>(value[0] & ~0x20);
    }
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    return IsCharAlphaA(windows[0]) ? static_cast<char>(windows[0] & ~0x20) : 'C';
}

char ComspecDrive()
{
    char comspec[MAX_PATH] = "";
    // A COMSPEC that is missing, too long for the buffer or not drive-qualified gives 'C'.
    DWORD n = GetEnvironmentVariableA("COMSPEC", comspec, sizeof comspec);
    if (n > 0 && n < sizeof comspec && IsCharAlphaA(comspec[0]) && comspec[1] == ':')
        return static_cast<char>(comspec[0] & ~0x20);
    return 'C';
}

// The directory part of `path` with its trailing backslash ("" when none).
void DirectoryPart(const char* path, char* out, size_t size)
{
    SafeCopy(out, size, path);
    // Cuts the copy just after the last separator, so "C:\DOS\X.SYS" gives "C:\DOS\" and "X.SYS"
    // gives "".
    out[FileNamePart(out) - out] = '\0';
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// A free backup path beside `path` for `name`: the name itself when free,
// else its base name with the first free extension 001..999.
bool BackupPath(const char* path, const char* name, char* out, size_t size)
{
    char directory[MAX_PATH + 1];
    DirectoryPart(path, directory, sizeof directory);
    // Only the file name of `name` is used; the backup always goes in the target's directory.
    const char* plain = FileNamePart(name);
    char candidate[MAX_PATH + 16];
    SafeCopy(candidate, sizeof candidate, directory);
    SafeAppend(candidate, sizeof candidate, plain);
    char base[MAX_PATH + 1];
    const char* ext;
    SplitExtension(plain, base, sizeof base, &ext);
    // An extension of "*" forces a numbered name: with "AUTOEXEC.*" beside "C:\AUTOEXEC.BAT", the
    // first free one of "C:\AUTOEXEC.001" through "C:\AUTOEXEC.999" is chosen.
    if (std::strlen(candidate) < MAX_PATH && *ext != '*' && !FileExists(candidate)) {
        SafeCopy(out, size, candidate);
        return true;
    }
    for (int i = 1; i <= 999; ++i) {
        char numbered[MAX_PATH + 16];
        // The three digits are written one at a time, so 7 becomes "007".
        wsprintfA(numbered, "%s%s.%d%d%d", directory, base, i / 100, (i / 10) % 10, i % 10);
        // A numbered name that reaches MAX_PATH makes the search give up, since longer directories
        // cannot fit any number.
        if (std::strlen(numbered) >= MAX_PATH) return false;
        if (!FileExists(numbered)) {
            SafeCopy(out, size, numbered);
            return true;
        }
    }
    return false;
}

bool WriteAll(HANDLE file, const char* bytes, size_t length)
{
    DWORD written = 0;
    // A short write counts as failure as well as an error return.
    return WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

}  // namespace

// --- Names, loading and saving ----------------------------------------------

void StartupNameGet(int file, char* out, size_t size)
{
    LineTable& t = g_tables[file];
    // An explicitly set name wins; otherwise AUTOEXEC.BAT goes at the root of the boot drive and
    // CONFIG.SYS at the root of the COMSPEC drive, for example "C:\CONFIG.SYS".
    if (t.name[0]) {
        SafeCopy(out, size, t.name);
        return;
    }
    char name[MAX_PATH + 1];
    wsprintfA(name, "%c:\\%s", file == kAutoexecFile ? BootDrive() : ComspecDrive(),
              file == kAutoexecFile ? "AUTOEXEC.BAT" : "CONFIG.SYS");
    SafeCopy(out, size, name);
}

void StartupNameSet(int file, const char* name) { SafeCopy(g_tables[file].name, sizeof g_tables[file].name, name); }

int StartupLoad(int file, const char* name)
{
    LineTable& t = g_tables[file];
    // A null or empty name keeps the name set earlier, or the default when none is set.
    if (name && *name) {
        if (std::strlen(name) >= sizeof t.name) return kStartupBadArgument;
        StartupNameSet(file, name);
    }
    char path[MAX_PATH + 1];
    StartupNameGet(file, path, sizeof path);
    // Any earlier table and its unsaved edits are dropped before reading.
    ReleaseTable(&t);

    // The previous error mode is restored right after the open, on both success and failure.
    UINT oldMode = SetErrorMode(0x8001);
    HANDLE in = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    SetErrorMode(oldMode);
    if (in == INVALID_HANDLE_VALUE) {
        // No file yet: an empty table that a save creates.
        if (!Reserve(&t, kEmptyRoom)) return kStartupNoMemory;
        t.loaded = true;
        return kStartupOk;
    }
    DWORD size = GetFileSize(in, nullptr);
    if (size == INVALID_FILE_SIZE || size > kMaxFileBytes) {
        CloseHandle(in);
        return kStartupBadArgument;
    }
    // One extra byte holds the terminator written after the text.
    char* bytes = static_cast<char*>(Alloc(size + 1));
    DWORD read = 0;
    bool ok = bytes && ReadFile(in, bytes, size, &read, nullptr) && read == size;
    CloseHandle(in);
    if (!ok) {
        Free(bytes);
        return bytes ? kStartupBadArgument : kStartupNoMemory;
    }
    // A DOS end-of-file mark ends the text; a zero byte inside it means this
    // is no text file, and editing it line by line would damage it.
    DWORD length = size;
    // Only text before the first 0x1A byte is kept.
    for (DWORD i = 0; i < size; ++i)
        if (bytes[i] == 0x1A) {
            length = i;
            break;
        }
    if (std::memchr(bytes, 0, length)) {
        Free(bytes);
        return kStartupBadArgument;
    }
    bytes[length] = '\0';
    int lines = 0;
    for (DWORD i = 0; i < length; ++i)
        if (bytes[i] == '\n') ++lines;
    // "A\r\nB" has one "\n", plus one for the unterminated "B", giving 2 lines.
    if (length > 0 && bytes[length - 1] != '\n') ++lines;  // a last line without line end is kept
    // Room for every counted line plus kGrowBy, so the loop below does not need to grow the array.
    if (!Reserve(&t, lines + kGrowBy)) {
        Free(bytes);
        return kStartupNoMemory;
    }
    char* p = bytes;
    char* end = bytes + length;
    while (p < end) {
        char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        char* stop = nl ? nl : end;
        // Each line is terminated in place for MakeLine and the byte is put back afterwards, so
        // memchr still sees the rest of the buffer unchanged.
        char saved = *stop;
        *stop = '\0';
        Line line;
        int r = MakeLine(file, p, &line);
        *stop = saved;
        if (r == kStartupOk) r = InsertLine(&t, t.count, line);
        if (r != kStartupOk) {
            Free(bytes);
            // On any failure the partly built table is released, leaving it unloaded.
            ReleaseTable(&t);
            return r;
        }
        p = nl ? nl + 1 : end;
    }
    Free(bytes);
    t.loaded = true;
    return kStartupOk;
}

int StartupSave(int file, char* backup, size_t backupSize)
{
    LineTable& t = g_tables[file];
    // `backup` is both input and output: it names the wanted backup file on entry and receives the
    // backup path actually used, or "", on return.
    const char* backupName = backup ? backup : "";
    char wanted[MAX_PATH + 1];
    SafeCopy(wanted, sizeof wanted, backupName);
    if (backup && backupSize) backup[0] = '\0';
    if (!t.loaded) return kStartupNotLoaded;
    char path[MAX_PATH + 1];
    StartupNameGet(file, path, sizeof path);
    char directory[MAX_PATH + 1];
    DirectoryPart(path, directory, sizeof directory);

    // A read-only file is not replaced behind its owner's back (some hosts
    // would let the final move do it); it can still be renamed to a backup.
    bool renaming = wanted[0] && lstrcmpiA(FileNamePart(wanted), FileNamePart(path)) != 0;
    DWORD attributes = GetFileAttributesA(path);
    if (!renaming && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return kStartupNotWritable;

    // The whole text goes to a temporary file beside the target first, so a
    // failed write never leaves a half-written startup file.
    UINT oldMode = SetErrorMode(0x8001);
    char temporary[MAX_PATH + 16];
    // The temporary file is created in the target's directory, or in the current directory when
    // the target path has none, so the final move stays in one directory.
    if (!GetTempFileNameA(*directory ? directory : ".\\", "kvs", 0, temporary)) {
        SetErrorMode(oldMode);
        return kStartupNotWritable;
    }
    HANDLE out = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        DeleteFileA(temporary);
        SetErrorMode(oldMode);
        return kStartupNotWritable;
    }
    bool ok = true;
    for (int i = 0; i < t.count && ok; ++i)
        ok = WriteAll(out, t.lines[i].text, std::strlen(t.lines[i].text)) && WriteAll(out, "\r\n", 2);
    if (!FlushFileBuffers(out)) ok = false;
    CloseHandle(out);
    if (!ok) {
        DeleteFileA(temporary);
        SetErrorMode(oldMode);
        return kStartupWriteFailed;
    }

    char chosen[MAX_PATH + 1] = "";
    // The old file is renamed to the backup only after the new text is safely on disk, and only
    // when the old file exists.
    if (renaming && FileExists(path)) {
        if (!BackupPath(path, wanted, chosen, sizeof chosen) || !MoveFileA(path, chosen)) {
            DeleteFileA(temporary);
            SetErrorMode(oldMode);
            return file == kAutoexecFile ? kStartupAutoexecBackupFailed : kStartupConfigBackupFailed;
        }
    }
    if (!MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
        // If the final replace fails, the old file is moved back from its backup name.
        if (chosen[0]) MoveFileA(chosen, path);
        DeleteFileA(temporary);
        SetErrorMode(oldMode);
        return kStartupNotWritable;
    }
    SetErrorMode(oldMode);
    // `chosen` stays "" when no backup was made.
    if (backup && backupSize) SafeCopy(backup, backupSize, chosen);
    return kStartupOk;
}

// --- Editing ----------------------------------------------------------------

int StartupLineAdd(int file, const char* text, const char* reference, int mode, bool replace)
{
    LineTable& t = g_tables[file];
    if (!t.loaded) return kStartupNotLoaded;
    if (!text) return kStartupBadArgument;
    Line line;
    int r = MakeLine(file, text, &line);
    if (r != kStartupOk) return r;
    // With `replace`, the last line with the same key and class is overwritten in place, keeping
    // its position; a blank line, which has no key, is always inserted.
    if (replace && line.key[0]) {
        int at = LastMatch(file, line.key, static_cast<int>(line.cls & kStartupProgramLine), false);
        if (at >= 0) {
            Free(t.lines[at].text);
            t.lines[at] = line;
            return kStartupOk;
        }
    }
    // An out-of-range mode falls back to kAtEnd.
    if (mode < 0 || mode > kAfterReference) mode = kAtEnd;
    r = InsertLine(&t, InsertIndex(file, reference, mode), line);
    // On failure the table does not take the line, so its text is freed here.
    if (r != kStartupOk) Free(line.text);
    return r;
}

int StartupLineFind(int file, const char* key, bool restart, char* out, size_t size)
{
    LineTable& t = g_tables[file];
    if (!t.loaded) return kStartupNotLoaded;
    if (!key || !*key) return kStartupBadArgument;
    // Searches from the cursor using loose matching, so with restart false each call returns the
    // next match.
    if (restart) t.cursor = 0;
    for (int i = t.cursor; i < t.count; ++i) {
        if (!KeyMatches(file, t.lines[i], key, kNoClass, true)) continue;
        // The cursor moves past the match before the size check, so after kStartupBufferTooSmall a
        // call without restart continues with the following line.
        t.cursor = i + 1;
        if (std::strlen(t.lines[i].text) >= size) return kStartupBufferTooSmall;
        SafeCopy(out, size, t.lines[i].text);
        return kStartupOk;
    }
    // Once nothing more is found, the cursor stays at the end until a restart.
    t.cursor = t.count;
    return kStartupNotFound;
}

int StartupLineMove(int file, const char* key, const char* reference, bool before, int keyClass)
{
    LineTable& t = g_tables[file];
    if (!t.loaded) return kStartupNotLoaded;
    if (!key || !*key) return kStartupBadArgument;
    bool hasReference = reference && *reference;
    // Nothing changes unless the key matches a line; a missing reference is not an error for
    // CONFIG.SYS, which returns kStartupOk without moving anything.
    if (FirstMatch(file, key, keyClass, false) < 0) return kStartupNotFound;
    if (hasReference && FirstMatch(file, reference, kNoClass, false) < 0)
        return file == kConfigFile ? kStartupOk : kStartupNotFound;
    // Take the moved lines out (in order), then put them back as one block.
    Line* moved = static_cast<Line*>(Alloc(sizeof(Line) * static_cast<size_t>(t.count)));
    if (!moved) return kStartupNoMemory;
    int movedCount = 0;
    for (int i = 0; i < t.count;) {
        if (KeyMatches(file, t.lines[i], key, keyClass, false)) {
            moved[movedCount++] = t.lines[i];
            RemoveLine(&t, i);
        } else {
            ++i;
        }
    }
    int at;
    if (!hasReference) at = before ? 0 : t.count;
    else if (before) at = FirstMatch(file, reference, kNoClass, false);
    else at = LastMatch(file, reference, kNoClass, false) + 1;
    // If every reference line was among the moved ones, the block goes to the start or end
    // instead.
    if (at < 0) at = before ? 0 : t.count;  // the reference was only among the moved lines
    // The block fits without growing because count only returns to its value before removal.
    std::memmove(&t.lines[at + movedCount], &t.lines[at], sizeof(Line) * static_cast<size_t>(t.count - at));
    std::memcpy(&t.lines[at], moved, sizeof(Line) * static_cast<size_t>(movedCount));
    t.count += movedCount;
    Free(moved);
    return kStartupOk;
}

int StartupLineDelete(int file, const char* key, int keyClass)
{
    LineTable& t = g_tables[file];
    if (!t.loaded) return kStartupNotLoaded;
    if (!key || !*key) return kStartupBadArgument;
    int removed = 0;
    for (int i = 0; i < t.count;) {
        // Uses loose matching like StartupLineFind, so in CONFIG.SYS "HIMEM" deletes "HIMEM.SYS"
        // lines.
        if (KeyMatches(file, t.lines[i], key, keyClass, true)) {
            Free(t.lines[i].text);
            RemoveLine(&t, i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed ? kStartupOk : kStartupNotFound;
}

// -1 distinguishes an unloaded table from an empty one.
int StartupLineCount(int file) { return g_tables[file].loaded ? g_tables[file].count : -1; }

const char* StartupLineText(int file, int index)
{
    const LineTable& t = g_tables[file];
    // The pointer belongs to the table and stays valid only until that line is replaced or removed
    // or the table is reloaded.
    return index >= 0 && index < t.count ? t.lines[index].text : nullptr;
}

// --- CONFIG.SYS numbers -----------------------------------------------------

int ConfigNumberGet(const char* key, int* value)
{
    if (!g_tables[kConfigFile].loaded) return kStartupNotLoaded;
    if (!key || !*key) return kStartupBadArgument;
    // The last loose match wins, in keeping with the last setting in the file being the one that
    // applies.
    int at = LastMatch(kConfigFile, key, kNoClass, true);
    if (at < 0) return kStartupNotFound;
    const char* eq = std::strchr(g_tables[kConfigFile].lines[at].text, '=');
    if (!eq) return kStartupAutoexecBackupFailed;  // -10: no "=" on the line
    const char* p = eq + 1;
    while (IsBlank(*p)) ++p;
    if (!*p) return kStartupMalformedNumber;
    long long first = -1;
    // Every blank-separated word after "=" must be all digits, and the first one is returned:
    // "BUFFERS=20 5" gives 20, while "BUFFERS=20,5" is malformed.
    while (*p) {
        if (*p < '0' || *p > '9') return kStartupMalformedNumber;
        long long n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p - '0');
            // A value above 2147483647 stops parsing before it can overflow int.
            if (n > 0x7fffffff) return -12;
            ++p;
        }
        if (first < 0) first = n;
        if (*p && !IsBlank(*p)) return kStartupMalformedNumber;
        while (IsBlank(*p)) ++p;
    }
    *value = static_cast<int>(first);
    return kStartupOk;
}

int ConfigNumberSet(const char* key, int value)
{
    LineTable& t = g_tables[kConfigFile];
    if (!t.loaded) return kStartupNotLoaded;
    if (!key || !*key || std::strlen(key) > MAX_PATH) return kStartupBadArgument;
    // Sixteen bytes hold any int in decimal, the longest being "-2147483648" at 11 characters.
    char number[16];
    wsprintfA(number, "%d", value);
    // Uses exact matching, unlike ConfigNumberGet, so "HIMEM" does not match a "HIMEM.SYS" line
    // here.
    int at = LastMatch(kConfigFile, key, kNoClass, false);
    if (at >= 0) {
        const char* old = t.lines[at].text;
        const char* eq = std::strchr(old, '=');
        // Everything up to and including "=" is kept, so "FILES = 30" set to 40 becomes "FILES
        // =40"; a line without "=" is rebuilt as "KEY=40".
        size_t prefix = eq ? static_cast<size_t>(eq - old) + 1 : 0;
        char* text = static_cast<char*>(Alloc(prefix + std::strlen(key) + 2 + sizeof number));
        if (!text) return kStartupNoMemory;
        if (eq) {
            std::memcpy(text, old, prefix);
            text[prefix] = '\0';
        } else {
            std::strcpy(text, key);
            std::strcat(text, "=");
        }
        std::strcat(text, number);
        Line line;
        // Rebuilding the line through MakeLine recomputes its key and class from the new text.
        int r = MakeLine(kConfigFile, text, &line);
        Free(text);
        if (r != kStartupOk) return r;
        Free(t.lines[at].text);
        t.lines[at] = line;
        return kStartupOk;
    }
    char text[MAX_PATH + 20];
    wsprintfA(text, "%s=%s", key, number);
    // No exact match exists here, so the same lookup on the reference also finds none and the new
    // line lands at the end.
    return StartupLineAdd(kConfigFile, text, key, kAfterLastReference, false);
}

// --- Directory lists --------------------------------------------------------

namespace {

// One directory of a list; the text is owned by the list.
struct DirEntry {
    char* text;                 // as written in the list
    char drive;                 // 0 when none
    char norm[MAX_PATH + 2];    // upper case, "\" separators, trailing "\"
    bool valid;                 // false for entries with ".." (they never match)
};

// Growable list of directories parsed from one variable line, with the same ownership and cursor
// rules as LineTable.
struct DirList {
    DirEntry* entries;
    int count;
    int capacity;
    int cursor;
    unsigned flags;  // 0x40: the line began with "@"
    bool loaded;
};

// The one list served by the PathBuffer functions; it must be loaded by PathBufferLoad before each
// use.
DirList g_pathBuffer;

void DirRelease(DirList* l)
{
    // Resets every field, including flags and loaded, to zero.
    for (int i = 0; i < l->count; ++i) Free(l->entries[i].text);
    Free(l->entries);
    *l = DirList{};
}

// Normalises `text` for comparison; false for ".." or a name too long.
bool Normalise(const char* text, char* drive, char* norm, size_t size)
{
    // " c:/dos/./bin; " becomes drive 'C' and "\DOS\BIN\": trimmed, upper-cased, "/" turned into
    // "\", "." dropped, and a trailing "\" added.
    char work[MAX_PATH + 2];
    const char* p = text;
    while (IsBlank(*p)) ++p;
    // Measured after leading blanks, so a longer text is refused rather than cut.
    if (std::strlen(p) > MAX_PATH) return false;
    SafeCopy(work, sizeof work, p);
    size_t n = std::strlen(work);
    while (n > 0 && (IsBlank(work[n - 1]) || work[n - 1] == ';')) work[--n] = '\0';
    CharUpperBuffA(work, static_cast<DWORD>(n));
    for (char* q = work; *q; q = const_cast<char*>(TextNext(q)))
        if (*q == '/') *q = '\\';
    char* path = work;
    *drive = 0;
    if (IsCharAlphaA(work[0]) && work[1] == ':') {
        *drive = work[0];
        path = work + 2;
    }
    bool absolute = *path == '\\';
    char out[MAX_PATH + 2] = "";
    if (absolute) SafeAppend(out, sizeof out, "\\");
    char* component = path;
    for (;;) {
        char* sep = component;
        while (*sep && *sep != '\\') sep = const_cast<char*>(TextNext(sep));
        char saved = *sep;
        *sep = '\0';
        if (std::strcmp(component, "..") == 0) return false;
        if (*component && std::strcmp(component, ".") != 0) {
            SafeAppend(out, sizeof out, component);
            SafeAppend(out, sizeof out, "\\");
        }
        if (!saved) break;
        component = sep + 1;
    }
    // A list entry that normalises to nothing, such as "." or "C:", becomes ".\".
    if (!out[0]) SafeCopy(out, sizeof out, ".\\");
    SafeCopy(norm, size, out);
    return true;
}

// A normalised path is relative when it lacks a leading "\", including drive-relative ones like
// "C:DOS".
bool IsRelative(const char* norm) { return norm[0] != '\\'; }

// Does `entry` answer to the query?  A relative query (when allowed) matches
// an entry ending with it at a component boundary.
bool DirMatches(const DirEntry& entry, char drive, const char* norm, bool relative)
{
    if (!entry.valid) return false;
    // "BIN\" matches "\DOS\BIN\" because the suffix starts just after a "\", but it does not match
    // "\DOS\XBIN\"; drives conflict only when both sides have one.
    if (relative && IsRelative(norm)) {
        if (drive && entry.drive && drive != entry.drive) return false;
        size_t e = std::strlen(entry.norm), q = std::strlen(norm);
        if (q > e || std::strcmp(entry.norm + e - q, norm) != 0) return false;
        return q == e || entry.norm[e - q - 1] == '\\';
    }
    // A query without a drive leaves the drive open.
    if (drive && entry.drive && drive != entry.drive) return false;
    return std::strcmp(entry.norm, norm) == 0;
}

struct DirQuery {
    char drive;
    char norm[MAX_PATH + 2];
    bool relative;
};

int MakeQuery(const char* text, bool allowRelative, bool refuseRelative, DirQuery* q)
{
    if (!text) return kStartupBadArgument;
    if (!Normalise(text, &q->drive, q->norm, sizeof q->norm)) return kStartupBadArgument;
    // The relative flag is kept as given; with refuseRelative, a relative path is refused when
    // relative matching was not asked for.
    q->relative = allowRelative;
    if (!allowRelative && refuseRelative && IsRelative(q->norm)) return kStartupNotWritable;
    return kStartupOk;
}

int DirFirst(const DirList& l, const DirQuery& q)
{
    for (int i = 0; i < l.count; ++i)
        if (DirMatches(l.entries[i], q.drive, q.norm, q.relative)) return i;
    return -1;
}

int DirLast(const DirList& l, const DirQuery& q)
{
    for (int i = l.count - 1; i >= 0; --i)
        if (DirMatches(l.entries[i], q.drive, q.norm, q.relative)) return i;
    return -1;
}

int DirInsert(DirList* l, int at, const char* text, size_t length)
{
    // Grows by kDirGrowBy, copying the entries by bytes.
    if (l->count == l->capacity) {
        int capacity = l->capacity + kDirGrowBy;
        DirEntry* entries = static_cast<DirEntry*>(Alloc(sizeof(DirEntry) * static_cast<size_t>(capacity)));
        if (!entries) return kStartupNoMemory;
        if (l->count) std::memcpy(entries, l->entries, sizeof(DirEntry) * static_cast<size_t>(l->count));
        Free(l->entries);
        l->entries = entries;
        l->capacity = capacity;
    }
    DirEntry e{};
    e.text = Duplicate(text, length);
    if (!e.text) return kStartupNoMemory;
    // The entry is stored even if it cannot be normalised, but then it never matches a query.
    e.valid = Normalise(e.text, &e.drive, e.norm, sizeof e.norm);
    std::memmove(&l->entries[at + 1], &l->entries[at], sizeof(DirEntry) * static_cast<size_t>(l->count - at));
    l->entries[at] = e;
    ++l->count;
    return kStartupOk;
}

void DirRemove(DirList* l, int at)
{
    Free(l->entries[at].text);
    std::memmove(&l->entries[at], &l->entries[at + 1], sizeof(DirEntry) * static_cast<size_t>(l->count - at - 1));
    --l->count;
    // Keeps the PathBufferFind cursor on the same following entry.
    if (l->cursor > at) --l->cursor;
}

// Parses the value of a variable line ("PATH C:\A;C:\B", "SET PATH=...",
// "PATH=...", or a bare list) into `l`.
int DirParse(DirList* l, const char* line)
{
    // Any previous list is released first, and the list is loaded even when the line holds no
    // entries.
    DirRelease(l);
    l->loaded = true;
    const char* p = line;
    while (IsBlank(*p)) ++p;
    if (*p == '@') {
        // Bit 0x40 records a leading "@" so that AutoexecPathAdd can write it back.
        l->flags |= 0x40;
        ++p;
        while (IsBlank(*p)) ++p;
    }
    const char* eq = std::strchr(p, '=');
    if (eq) {
        // With "=" anywhere, the value starts after the first one, so "SET PATH=C:\DOS" and
        // "PATH=C:\DOS" both give "C:\DOS".
        p = eq + 1;
    } else {
        // "PATH C:\DOS": the text after the keyword and its blank.
        size_t n = 0;
        while (p[n] && !IsBlank(p[n]) && p[n] != ';' && p[n] != '\\' && p[n] != ':') ++n;
        if (n > 0 && IsBlank(p[n])) {
            char word[16] = "";
            // Words of 16 characters or more leave `word` empty, which matches neither keyword.
            if (n < sizeof word) {
                std::memcpy(word, p, n);
                word[n] = '\0';
            }
            if (lstrcmpiA(word, "PATH") == 0 || lstrcmpiA(word, "PROMPT") == 0) p += n;
        }
    }
    for (;;) {
        while (IsBlank(*p) || *p == ';') ++p;
        if (!*p) break;
        size_t n = 0;
        while (p[n] && p[n] != ';' && !IsBlank(p[n])) ++n;
        int r = DirInsert(l, l->count, p, n);
        if (r != kStartupOk) return r;
        p += n;
    }
    return kStartupOk;
}

int DirJoin(const DirList& l, char* out, size_t size)
{
    size_t used = 0;
    out[0] = '\0';
    for (int i = 0; i < l.count; ++i) {
        const char* text = l.entries[i].text;
        size_t n = std::strlen(text);
        bool hasSemicolon = n > 0 && text[n - 1] == ';';
        // Leaves room for a separator and the terminator, and returns kStartupBufferTooSmall
        // rather than truncate.
        if (used + n + 1 >= size) return kStartupBufferTooSmall;
        std::memcpy(out + used, text, n);
        used += n;
        if (!hasSemicolon) out[used++] = ';';
        out[used] = '\0';
    }
    // Entries "A" and "B" give "A;B"; the last separator is dropped.
    if (used > 0 && out[used - 1] == ';') out[--used] = '\0';
    return kStartupOk;
}

// Moves every entry matching `q` before the first or after the last entry
// matching `reference` (start or end when `reference` is null).
int DirMove(DirList* l, const DirQuery& q, const DirQuery* reference, bool before)
{
    // Both the directory and a given reference must be present, or nothing moves.
    if (DirFirst(*l, q) < 0) return kStartupNotFound;
    if (reference && DirFirst(*l, *reference) < 0) return kStartupNotFound;
    DirEntry* moved = static_cast<DirEntry*>(Alloc(sizeof(DirEntry) * static_cast<size_t>(l->count)));
    if (!moved) return kStartupNoMemory;
    int movedCount = 0;
    for (int i = 0; i < l->count;) {
        if (DirMatches(l->entries[i], q.drive, q.norm, q.relative)) {
            moved[movedCount++] = l->entries[i];
            // Entries are lifted out without freeing their text, since they are put back below.
            std::memmove(&l->entries[i], &l->entries[i + 1], sizeof(DirEntry) * static_cast<size_t>(l->count - i - 1));
            --l->count;
        } else {
            ++i;
        }
    }
    int at;
    if (!reference) at = before ? 0 : l->count;
    else at = before ? DirFirst(*l, *reference) : DirLast(*l, *reference) + 1;
    if (at < 0) at = before ? 0 : l->count;
    std::memmove(&l->entries[at + movedCount], &l->entries[at], sizeof(DirEntry) * static_cast<size_t>(l->count - at));
    std::memcpy(&l->entries[at], moved, sizeof(DirEntry) * static_cast<size_t>(movedCount));
    l->count += movedCount;
    // The find cursor restarts after any move.
    l->cursor = 0;
    Free(moved);
    return kStartupOk;
}

// Every other valid mode, kAtEnd included, counts as an after-mode.
bool ModeIsBefore(int mode) { return mode == kBeforeFirstReference || mode == kAtStart || mode == kBeforeReference; }

// Adds `text` (query `q`) by position mode; an entry already present is
// gathered at its first (before) or last (after) place instead.
int DirAdd(DirList* l, const char* text, const DirQuery& q, const char* reference, bool referenceRelative, int mode)
{
    if (mode < 0 || mode > kAfterReference) mode = kAtEnd;
    bool before = ModeIsBefore(mode);
    int first = DirFirst(*l, q);
    // An entry already present is not moved toward the reference: duplicates are removed, keeping
    // the first match for before-modes or the last for after-modes; [A,B,A,C,A] becomes [A,B,C] or
    // [B,C,A].
    if (first >= 0) {
        int keep = before ? first : DirLast(*l, q);
        for (int i = l->count - 1; i >= 0; --i)
            if (i != keep && DirMatches(l->entries[i], q.drive, q.norm, q.relative)) {
                DirRemove(l, i);
                // Removals below `keep` shift it down so it still marks the entry kept.
                if (i < keep) --keep;
            }
        return kStartupOk;
    }
    int at = l->count;
    if (mode == kAtStart) at = 0;
    else if (mode != kAtEnd) {
        DirQuery r{};
        bool hasReference = reference && *reference;
        if (hasReference) {
            int code = MakeQuery(reference, referenceRelative, false, &r);
            if (code != kStartupOk) return code;
        }
        // A reference that is given but not found puts the entry at the end; no reference puts
        // before-modes at the start.
        int found = hasReference ? (before ? DirFirst(*l, r) : DirLast(*l, r)) : -1;
        if (found >= 0) at = before ? found : found + 1;
        else at = (before && !hasReference) ? 0 : l->count;
    }
    const char* p = text;
    while (IsBlank(*p)) ++p;
    size_t n = std::strlen(p);
    while (n > 0 && (IsBlank(p[n - 1]) || p[n - 1] == ';')) --n;
    return DirInsert(l, at, p, n);
}

}  // namespace

int PathBufferLoad(const char* text)
{
    if (!text) return kStartupBadArgument;
    int r = DirParse(&g_pathBuffer, text);
    // A failed parse leaves the buffer released and unloaded.
    if (r != kStartupOk) DirRelease(&g_pathBuffer);
    return r;
}

int PathBufferGet(char* out, size_t size)
{
    if (!g_pathBuffer.loaded) return kStartupNotLoaded;
    int r = DirJoin(g_pathBuffer, out, size);
    // The buffer is released after every get, even a failed one, so each later use needs a new
    // PathBufferLoad.
    DirRelease(&g_pathBuffer);
    return r;
}

int PathBufferAdd(const char* directory, const char* reference, bool relative, int mode)
{
    if (!g_pathBuffer.loaded) return kStartupNotLoaded;
    if (!directory || !*directory) return kStartupBadArgument;
    DirQuery q{};
    // The relative flag applies to both the directory and the reference, and relative directories
    // are accepted here.
    int r = MakeQuery(directory, relative, false, &q);
    if (r != kStartupOk) return r;
    return DirAdd(&g_pathBuffer, directory, q, reference, relative, mode);
}

int PathBufferMove(const char* directory, const char* reference, bool relative, bool referenceRelative, bool before)
{
    if (!g_pathBuffer.loaded) return kStartupNotLoaded;
    if (!directory || !*directory) return kStartupBadArgument;
    DirQuery q{}, r{};
    // The Move, Find and Delete calls refuse a relative directory unless relative matching is
    // asked for.
    int code = MakeQuery(directory, relative, true, &q);
    if (code != kStartupOk) return code;
    bool hasReference = reference && *reference;
    if (hasReference && (code = MakeQuery(reference, referenceRelative, true, &r)) != kStartupOk) return code;
    return DirMove(&g_pathBuffer, q, hasReference ? &r : nullptr, before);
}

int PathBufferFind(const char* directory, bool relative, bool restart, char* out, size_t size)
{
    if (!g_pathBuffer.loaded) return kStartupNotLoaded;
    if (!directory || !*directory) return kStartupBadArgument;
    DirQuery q{};
    int code = MakeQuery(directory, relative, true, &q);
    if (code != kStartupOk) return code;
    DirList& l = g_pathBuffer;
    if (restart) l.cursor = 0;
    for (int i = l.cursor; i < l.count; ++i) {
        if (!DirMatches(l.entries[i], q.drive, q.norm, q.relative)) continue;
        l.cursor = i + 1;
        if (std::strlen(l.entries[i].text) >= size) return kStartupBufferTooSmall;
        SafeCopy(out, size, l.entries[i].text);
        return kStartupOk;
    }
    l.cursor = l.count;
    return kStartupNotFound;
}

int PathBufferDelete(const char* directory, bool relative)
{
    if (!g_pathBuffer.loaded) return kStartupNotLoaded;
    if (!directory || !*directory) return kStartupBadArgument;
    DirQuery q{};
    int code = MakeQuery(directory, relative, true, &q);
    if (code != kStartupOk) return code;
    int removed = 0;
    // Walks down so removals do not skip entries.
    for (int i = g_pathBuffer.count - 1; i >= 0; --i)
        if (DirMatches(g_pathBuffer.entries[i], q.drive, q.norm, q.relative)) {
            DirRemove(&g_pathBuffer, i);
            ++removed;
        }
    return removed ? kStartupOk : kStartupNotFound;
}

int AutoexecPathAdd(const char* name, const char* directory, const char* reference, int flags)
{
    if (!name || !*name || !directory || !*directory) return kStartupBadArgument;
    // Reloads AUTOEXEC.BAT from its current or default name, dropping any unsaved edits in that
    // table.
    int r = StartupLoad(kAutoexecFile, "");
    if (r != kStartupOk) return r;
    DirList list{};
    list.loaded = true;
    // Class 0 restricts the search to variable lines such as "SET NAME=..." or "NAME=..."; with no
    // such line, the list starts empty.
    int at = LastMatch(kAutoexecFile, name, 0, false);
    if (at >= 0) r = DirParse(&list, g_tables[kAutoexecFile].lines[at].text);
    DirQuery q{};
    if (r == kStartupOk) r = MakeQuery(directory, false, false, &q);
    if (r == kStartupOk) {
        // Exact matches of the directory are removed first, so DirAdd always inserts it afresh at
        // the position asked for.
        for (int i = list.count - 1; i >= 0; --i)
            if (DirMatches(list.entries[i], q.drive, q.norm, false)) DirRemove(&list, i);
        // Flag bit 1 puts the directory before the first reference, otherwise after the last.
        r = DirAdd(&list, directory, q, reference, false, (flags & 1) ? kBeforeFirstReference : kAfterLastReference);
    }
    char* line = static_cast<char*>(Alloc(8192));
    char* joined = static_cast<char*>(Alloc(8000));
    if (!line || !joined) r = kStartupNoMemory;
    if (r == kStartupOk) r = DirJoin(list, joined, 8000);
    if (r == kStartupOk) {
        line[0] = '\0';
        // Flag bit 0x40, or an "@" on the existing line, writes a leading "@"; flag bit 0x20
        // leaves out "SET ".
        if ((flags & 0x40) || (list.flags & 0x40)) SafeAppend(line, 8192, "@");
        if (!(flags & 0x20)) SafeAppend(line, 8192, "SET ");
        SafeAppend(line, 8192, name);
        SafeAppend(line, 8192, "=");
        // A SafeAppend result of 8191 or more is treated as not fitting.
        if (SafeAppend(line, 8192, joined) >= 8191) r = kStartupBufferTooSmall;
    }
    // Replaces the last line with the same key and class, or appends one, then saves without a
    // backup.
    if (r == kStartupOk) r = StartupLineAdd(kAutoexecFile, line, "", kAtEnd, true);
    if (r == kStartupOk) r = StartupSave(kAutoexecFile, nullptr, 0);
    Free(line);
    Free(joined);
    DirRelease(&list);
    return r;
}

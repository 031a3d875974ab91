// File built-ins.  Relative names are taken below SRCDIR or TARGETDIR; a
// name that would make a path longer than 260 characters, an empty name and
// a relative path where a full one is needed are refused.  File handles are
// numbers naming a slot of the engine's handle table together with the
// slot's generation, so a number that is not an open handle (never opened,
// closed already, made up) is refused and never used as an address.
#include <windows.h>
#include <cstdio>
#include <cstring>

#include "files/builtins_file.h"

#include "core/executor.h"
#include "core/predefined_vars.h"
#include "core/script_context.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/directory_ops.h"
#include "files/dos_time.h"
#include "files/file_io.h"
#include "files/file_version.h"
#include "files/files_hooks.h"
#include "files/path_string.h"
#include "files/plain_copy.h"
#include "files/recursive_find.h"
#include "files/restart_list.h"
#include "files/shared_files_hook.h"
#include "files/transfer.h"
#include "files/wildcard.h"
#include "formats/op_numbers.h"

namespace {

// Every text operand is fetched into a buffer of this many bytes, so a longer script string
// arrives truncated to 1023 characters. Line reads and writes also use it as their piece and line
// limit.
constexpr size_t kText = 1024;
// The byte a text handle appends when it is closed, and the byte that stops every line read. Mode
// 3 cuts it off again when a file is reopened for appending.
constexpr int kEndMarker = 26;

// Each call moves the reader to the next operand slot, so a handler must fetch its operands in the
// statement's own order, even those it does not use.
int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }
void Str(SlotReader& r, char* buffer) { FetchStringOperand(r.String(), buffer, kText); }

// ---- Paths -----------------------------------------------------------------

// A predefined directory (SRCDIR, TARGETDIR, ...).
void Predefined(int index, char* out, size_t size) { GetStringVar(index, out, size); }

// out = the predefined directory, one separator, name; false for an empty
// name or a result longer than 260.
bool Below(int index, const char* name, char* out)
{
    // An empty name is refused so that the bare directory never passes as a file path.
    if (!*name) return false;
    // The directory must itself be shorter than MAX_PATH, and a zero from PathJoinName counts as
    // the join failing.
    char directory[kText];
    Predefined(index, directory, sizeof directory);
    return std::strlen(directory) < MAX_PATH && PathJoinName(out, directory, name) != 0;
}

// A full path (drive or UNC) of at most 260 characters.
bool FullPath(const char* path) { return *path && std::strlen(path) < MAX_PATH && PathIsFullyQualified(path); }

// Case is ignored under the system's locale rules; every name, pattern and directory comparison
// here goes through this.
bool SameText(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// Any attribute result counts, so a directory of that name also exists.
bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Directories compared without a trailing separator.
bool SameDirectory(const char* a, const char* b)
{
    // The texts are copied so that the callers' buffers stay untouched while the trailing
    // separators are trimmed: "C:\X\" and "c:\x" compare equal.
    char x[kText], y[kText];
    SafeCopy(x, sizeof x, a);
    SafeCopy(y, sizeof y, b);
    PathTrimSlash(x);
    PathTrimSlash(y);
    return SameText(x, y);
}

bool Stopping() { return g_run.abortPending || g_run.runEnding; }

// ---- File handles ----------------------------------------------------------

struct FileRecord {
    // The FileOpen result; Sys reinterprets it as a system handle for seeks and truncation.
    FileHandle file;
    // The open mode when the handle was made (1 to 4). Line reads and writes accept 2 and 3, byte
    // seeks and reads accept 1 and 4, and byte writes accept only 1.
    int mode;
    // Set for every created handle and for handles opened in modes 1 or 3. Close writes the marker
    // only when the mode is 2 or 3.
    bool endMarker;
    bool used;
    // Raised each time the slot is handed out and kept when the slot is freed, so a number from an
    // earlier use of the slot no longer matches.
    uint32_t generation;
};

// The handle number holds the slot in its low 8 bits, so the table cannot grow beyond 255 slots
// without changing HandleNumber and Lookup.
constexpr int kHandleSlots = 64;
FileRecord g_files[kHandleSlots];
// While it is 0, both OpFileCreateHandle and OpFileOpenHandle return -1.
int g_openMode;  // set by FileSetOpenMode; 0 until then

// The low 23 bits of the generation sit above the slot number plus one. Slot 2 with generation 5
// gives (5 << 8) | 3 = 1283. The number is always positive and never 0, which lets a variable
// holding 0 mean no handle.
int32_t HandleNumber(int slot) { return static_cast<int32_t>(((g_files[slot].generation & 0x7FFFFF) << 8) | (slot + 1)); }

FileRecord* Lookup(int32_t handle)
{
    // Zero and negative numbers are never handles, and a variable cleared by close reads as 0.
    if (handle <= 0) return nullptr;
    // 1283 gives slot 2. The whole number must then equal the slot's current number, so a handle
    // kept after its close, or a made-up one, fails.
    int slot = (handle & 0xFF) - 1;
    if (slot < 0 || slot >= kHandleSlots || !g_files[slot].used || HandleNumber(slot) != handle) return nullptr;
    return &g_files[slot];
}

// A new handle for an open file; 0 when the table is full.
int32_t NewHandle(FileHandle file, int mode, bool endMarker)
{
    // The first free slot is taken. When all 64 are in use, 0 comes back, and callers close the
    // file and return -1.
    for (int slot = 0; slot < kHandleSlots; ++slot) {
        FileRecord& f = g_files[slot];
        if (f.used) continue;
        // Only 23 bits of the generation appear in the number; when they wrap to 0, the count
        // restarts at 1.
        ++f.generation;
        if ((f.generation & 0x7FFFFF) == 0) f.generation = 1;
        f.file = file;
        f.mode = mode;
        f.endMarker = endMarker;
        f.used = true;
        return HandleNumber(slot);
    }
    return 0;
}

// The generation is kept, so the next NewHandle on this slot yields a different number than the
// one just released.
void FreeHandle(FileRecord* f)
{
    f->used = false;
    f->file = kNoFile;
}

HANDLE Sys(const FileRecord* f) { return reinterpret_cast<HANDLE>(f->file); }

// When `at` is given, it receives the new absolute offset. The result is false when the system
// refuses the move, for example when the resulting position would fall before byte 0.
bool SeekTo(const FileRecord* f, LONGLONG offset, DWORD origin, LONGLONG* at = nullptr)
{
    LARGE_INTEGER distance, now;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(Sys(f), distance, &now, origin)) return false;
    if (at) *at = now.QuadPart;
    return true;
}

// A negative return or a short write both count as failure.
bool WriteAll(const FileRecord* f, const void* data, uint32_t length)
{
    uint32_t written = length;
    return FileWriteBlock(f->file, data, &written) >= 0 && written == length;
}

// Creates a file anew and hands out its handle (modes 1 to 3).
BuiltinResult OpFileCreateHandle(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    // The variable index comes first because it is the first operand; the two texts follow.
    int var = r.VarIndex();
    char directory[kText], name[kText], path[MAX_PATH];
    Str(r, directory);
    Str(r, name);
    // Creating needs a mode of 1 to 3 set beforehand; mode 4 and a mode never set both give -1.
    if (g_openMode < 1 || g_openMode > 3) return Result(-1);
    // The directory must be a full path, and the name is joined below it.
    if (!*name || !FullPath(directory) || !PathJoinName(path, directory, name)) return Result(-1);
    FileHandle file = FileOpen(path, kFileModeCreateShared);
    if (file == kNoFile) return Result(-1);
    // The marker flag is set for every created handle, so a handle created in mode 2 or 3 gets the
    // marker when it is closed.
    int32_t handle = NewHandle(file, g_openMode, true);
    if (!handle) {
        FileClose(file);
        return Result(-1);
    }
    // The variable receives the handle only on success; on failure it keeps its old value.
    SetNumberVar(var, handle);
    return Result(0);
}

// Opens an existing file in the current open mode and hands out its handle.
BuiltinResult OpFileOpenHandle(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int var = r.VarIndex();
    char directory[kText], name[kText], path[MAX_PATH];
    Str(r, directory);
    Str(r, name);
    if (!*name || !FullPath(directory) || !PathJoinName(path, directory, name)) return Result(-1);
    // A probe open for reading first makes sure the file exists and can be read, before the mode's
    // own open.
    FileHandle probe = FileOpen(path, kFileModeRead);
    if (probe == kNoFile) return Result(-1);
    FileClose(probe);
    // The mode is copied into the record, so a later FileSetOpenMode leaves handles that are
    // already open unchanged.
    int mode = g_openMode;
    FileHandle file;
    bool marker;
    // Modes 1 and 3 open with kFileModeShared and the marker flag. Modes 2 and 4 use
    // kFileModeReadAlt without it, and a mode never set is refused.
    if (mode == 1 || mode == 3) {
        file = FileOpen(path, kFileModeShared);
        marker = true;
    } else if (mode == 2 || mode == 4) {
        file = FileOpen(path, kFileModeReadAlt);
        marker = false;
    } else {
        return Result(-1);
    }
    if (file == kNoFile) return Result(-1);
    int32_t handle = NewHandle(file, mode, marker);
    if (!handle) {
        FileClose(file);
        return Result(-1);
    }
    if (mode == 3) {
        // Appending: the end marker a closed text file carries is cut off first.
        FileRecord* f = Lookup(handle);
        LONGLONG end = 0;
        // The end offset is found first, so an empty file is left as it is.
        SeekTo(f, 0, FILE_END, &end);
        if (end > 0) {
            SeekTo(f, -1, FILE_END);
            uint8_t last = 0;
            uint32_t length = 1;
            // Only a last byte equal to kEndMarker is cut; any other last byte is kept.
            if (FileReadBlock(file, &last, &length) >= 0 && length == 1 && last == kEndMarker) {
                SeekTo(f, -1, FILE_END);
                SetEndOfFile(Sys(f));
            }
            // In either case the pointer ends at the end of the file, ready for appending.
            SeekTo(f, 0, FILE_END);
        }
    }
    SetNumberVar(var, handle);
    return Result(0);
}

// Closes a handle (text files get their end marker); the variable is cleared.
BuiltinResult OpFileCloseHandle(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int var = r.VarIndex();
    // The variable is cleared before the lookup is checked, so even a bad handle leaves it at 0.
    FileRecord* f = Lookup(GetNumberVar(var));
    SetNumberVar(var, 0);
    if (!f) return Result(-1);
    int result = 0;
    // A mode 2 or 3 handle with the flag gets one marker byte at the end of the file, wherever its
    // pointer was.
    if (f->mode == 2 || f->mode == 3) {
        if (f->endMarker) {
            uint8_t marker = kEndMarker;
            SeekTo(f, 0, FILE_END);
            if (!WriteAll(f, &marker, 1)) result = -1;
        }
    } else if (f->mode != 1 && f->mode != 4) {
        result = -1;
    }
    // The file is closed and the slot freed even after a failed marker write, so the slot is
    // always released.
    if (FileClose(f->file) != 0) result = -1;
    FreeHandle(f);
    return Result(result);
}

// Writes a line and CR LF (text modes; mode 3 at the end of the file).
BuiltinResult OpFileWriteLine(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    FileRecord* f = Lookup(Num(r));
    // The two extra bytes leave room for CR LF after a text of up to kText - 1 characters.
    char text[kText + 2];
    Str(r, text);
    // Byte-mode handles and unknown handles are refused.
    if (!f || (f->mode != 2 && f->mode != 3)) return Result(-1);
    // In mode 3 every line goes to the end of the file, even after a read has moved the pointer.
    if (f->mode == 3 && !SeekTo(f, 0, FILE_END)) return Result(-1);
    SafeAppend(text, sizeof text, "\r\n");
    return Result(WriteAll(f, text, static_cast<uint32_t>(std::strlen(text))) ? 0 : -1);
}

// Reads the next line (text modes); -1 at the end of the file or its marker.
BuiltinResult OpFileReadLine(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    FileRecord* f = Lookup(Num(r));
    int var = r.VarIndex();
    if (!f || (f->mode != 2 && f->mode != 3)) return Result(-1);
    LONGLONG start = 0;
    // The start offset is kept because a whole piece is read at once; the pointer is put back to
    // just after the line.
    if (!SeekTo(f, 0, FILE_CURRENT, &start)) return Result(-1);
    // One byte more than a piece, to see whether a CR at its end is followed by LF.
    char buffer[kText + 1];
    uint32_t length = sizeof buffer;
    // Nothing read, a read error, or a marker as the first byte all mean the end of the file, and
    // the pointer returns to where it was.
    if (FileReadBlock(f->file, buffer, &length) < 0 || length == 0 || buffer[0] == kEndMarker) {
        SeekTo(f, start, FILE_BEGIN);
        return Result(-1);
    }
    // At most 1023 characters reach the variable. For a 2000-byte line, n stops at 1023 and next
    // stays 1023, so the next call returns the rest of the line.
    uint32_t limit = length < kText - 1 ? length : kText - 1;  // the text a variable can hold
    uint32_t n = 0;
    while (n < limit && buffer[n] != '\r' && buffer[n] != '\n' && buffer[n] != kEndMarker) ++n;
    uint32_t next = n;
    // A CR, an LF or a CR LF after the text is consumed. A marker is not, so the next call finds
    // it first and returns -1.
    if (n < length && (buffer[n] == '\r' || buffer[n] == '\n')) {
        next = n + 1;
        // The byte read beyond the piece lets a CR at index 1023 still see the LF that follows it.
        if (buffer[n] == '\r' && next < length && buffer[next] == '\n') ++next;
    }
    // Terminating at n also drops the line break from the stored text.
    buffer[n] = '\0';
    // Moving the pointer to start + next undoes the over-read, so the next call starts on the
    // following line.
    SeekTo(f, start + next, FILE_BEGIN);
    TrySetStringVar(var, buffer);
    return Result(0);
}

// Stores the open mode for the handles opened next.
BuiltinResult OpFileSetOpenMode(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t mode = Num(r);
    // Values outside 1 to 4 leave the stored mode as it was.
    if (mode < 1 || mode > 4) return Result(-1);
    g_openMode = mode;
    return Result(0);
}

// Moves a byte handle's position: origin 1 start, 2 current, 3 end.
BuiltinResult OpFileSeekBytes(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    FileRecord* f = Lookup(Num(r));
    int32_t offset = Num(r);
    int32_t origin = Num(r);
    // Only byte-mode handles (1 and 4) can be moved.
    if (!f || (f->mode != 1 && f->mode != 4)) return Result(-1);
    // Any origin other than 1, 2 or 3 gives -1.
    DWORD how = origin == 1 ? FILE_BEGIN : origin == 2 ? FILE_CURRENT : origin == 3 ? FILE_END : 0xFFFFFFFFu;
    if (how == 0xFFFFFFFFu) return Result(-1);
    // A negative offset is refused only from the start. From the current position or from the end,
    // the system itself refuses a move before byte 0.
    if (origin == 1 && offset < 0) return Result(-1);
    return Result(SeekTo(f, offset, how) ? 0 : -1);
}

// The part of a string variable's buffer that a byte transfer may use.
char* ByteWindow(int var, int32_t position, int32_t count, int32_t* usable)
{
    // Only the low 16 bits of position are the offset into the variable's buffer, and count is
    // clipped to what remains. With capacity 100, position 90 and count 50, 10 bytes are usable at
    // buffer + 90. An offset at or past the capacity, a negative count, or a variable without a
    // buffer gives null.
    int32_t capacity = 0;
    char* buffer = StringVarBuffer(var, &capacity);
    int32_t at = position & 0xFFFF;
    if (!buffer || count < 0 || at >= capacity) return nullptr;
    *usable = count < capacity - at ? count : capacity - at;
    return buffer + at;
}

// Reads bytes into a string variable's buffer; the count read.
BuiltinResult OpFileReadBytes(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    FileRecord* f = Lookup(Num(r));
    int var = r.VarIndex();
    int32_t position = Num(r);
    int32_t count = Num(r);
    // Byte reads are allowed in modes 1 and 4. Nothing here terminates the bytes as a string or
    // changes the variable's length.
    if (!f || (f->mode != 1 && f->mode != 4)) return Result(-1);
    int32_t usable = 0;
    char* window = ByteWindow(var, position, count, &usable);
    if (!window) return Result(-1);
    uint32_t length = static_cast<uint32_t>(usable);
    if (FileReadBlock(f->file, window, &length) < 0) return Result(-1);
    // The count can be below the usable count at the end of the file, and it is 0 when nothing is
    // left.
    return Result(static_cast<int32_t>(length));
}

// Writes bytes from a string variable's buffer (mode 1); the count written.
BuiltinResult OpFileWriteBytes(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    FileRecord* f = Lookup(Num(r));
    int var = r.VarIndex();
    int32_t position = Num(r);
    int32_t count = Num(r);
    // Only mode 1 may write bytes; a mode 4 handle is refused.
    if (!f || f->mode != 1) return Result(-1);
    int32_t usable = 0;
    char* window = ByteWindow(var, position, count, &usable);
    if (!window) return Result(-1);
    uint32_t length = static_cast<uint32_t>(usable);
    if (FileWriteBlock(f->file, window, &length) < 0) return Result(-1);
    return Result(static_cast<int32_t>(length));
}

// ---- Drives and directories ------------------------------------------------

// 0 when the path's drive has a root directory.
BuiltinResult OpDriveValid(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    PathTrimBlanks(path);
    // A drive letter followed by a colon, or a leading double backslash, is required; anything
    // else gives -1 without asking the system.
    bool named = (std::strlen(path) >= 2 && path[1] == ':') || (path[0] == '\\' && path[1] == '\\');
    UINT type = 0;
    return Result(named && DriveTypeOf(path, &type) ? 0 : -1);
}

// 0 when the path names a directory.
BuiltinResult OpDirExists(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    // Empty and overlong paths are refused before the directory test.
    return Result(*path && std::strlen(path) < MAX_PATH && PathIsDir(path) ? 0 : -1);
}

// Makes a directory with its missing parents; -2 for a path that is not valid.
BuiltinResult OpDirMake(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    // The path is tidied first, and the validity test applies to the tidied form.
    PathTidyParts(path);
    // An empty, overlong or invalid path gives -2; a valid but relative path gives -1.
    if (!*path || std::strlen(path) >= MAX_PATH || !PathIsValid(path)) return Result(-2);
    if (!PathIsFullyQualified(path)) return Result(-1);
    return Result(DirCreateTree(path) ? 0 : -1);
}

// Sets the current directory.
BuiltinResult OpDirChange(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    // The path is upper-cased and stripped of blanks and its trailing separator before the current
    // directory is set.
    CharUpperA(path);
    PathTrimBlanks(path);
    PathTrimSlash(path);
    if (!*path || std::strlen(path) >= MAX_PATH) return Result(-1);
    return Result(DirSetCurrent(path) ? 0 : -1);
}

// Removes a directory tree (mode 42676116 or 71590597) or an empty directory
// (mode 78992057); roots, the Windows and the system directory are refused.
BuiltinResult OpDirDelete(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    int32_t mode = Num(r);
    // Only these three mode values reach DeleteTree; any other number gives -1.
    if (mode != 42676116 && mode != 78992057 && mode != 71590597) return Result(-1);
    PathTrimBlanks(path);
    // A bare root is refused in either slash form.
    if (!*path || std::strlen(path) >= MAX_PATH || lstrcmpA(path, "\\") == 0 || lstrcmpA(path, "/") == 0)
        return Result(-1);
    // A drive root such as "C:" or "C:\" is refused, except in mode 71590597.
    bool letter = std::strlen(path) >= 2 && path[1] == ':';
    if (mode != 71590597 && letter && (path[2] == '\0' || ((path[2] == '\\' || path[2] == '/') && path[3] == '\0')))
        return Result(-1);
    char windows[kText], system[kText];
    Predefined(kStrWinDir, windows, sizeof windows);
    Predefined(kStrWinSysDir, system, sizeof system);
    // The Windows and system directories are refused, compared without trailing separators; an
    // empty predefined variable skips its own test.
    if ((*windows && SameDirectory(path, windows)) || (*system && SameDirectory(path, system))) return Result(-1);
    // Every accepted mode except 78992057 passes true to DeleteTree.
    return Result(DeleteTree(path, mode != 78992057));
}

// ---- Searches --------------------------------------------------------------

// The first file (not directory) matching directory + pattern.
BuiltinResult OpFileFindFirst(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char directory[kText], pattern[kText], path[MAX_PATH];
    Str(r, directory);
    Str(r, pattern);
    int var = r.VarIndex();
    // The variable is cleared first, so it is empty after any failure.
    TrySetStringVar(var, "");
    if (!*pattern || !FullPath(directory) || !PathJoinName(path, directory, pattern)) return Result(-1);
    WIN32_FIND_DATAA data;
    // The QuietErrors object stays in scope until the handler returns, so it covers the whole
    // search.
    QuietErrors quiet;
    HANDLE h = FindFirstFileA(path, &data);
    if (h == INVALID_HANDLE_VALUE) return Result(-1);
    bool found = false;
    // Matching directories are skipped, and the first plain file is returned by its name alone,
    // without its directory.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            found = true;
            break;
        }
    } while (FindNextFileA(h, &data));
    FindClose(h);
    if (!found) return Result(-1);
    TrySetStringVar(var, data.cFileName);
    return Result(0);
}

// There is only one recursive search, and every FileFindAll call shares it. The directory and
// pattern it started with are kept so that a call with different ones starts it over.
RecursiveFind g_findAll;
char g_findAllDirectory[kText];
char g_findAllPattern[kText];
bool g_findAllStarted;

// The next file matching the pattern in a directory and all below it.
BuiltinResult OpFileFindAll(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char directory[kText], pattern[kText], path[MAX_PATH];
    Str(r, directory);
    Str(r, pattern);
    int var = r.VarIndex();
    int32_t restart = Num(r);
    if (!*pattern || !FullPath(directory)) return Result(-1);
    // Case is ignored here, so a change only in case continues the same search.
    bool changed = !g_findAllStarted || !SameText(directory, g_findAllDirectory) || !SameText(pattern, g_findAllPattern);
    // A non-zero restart starts the search over even when the arguments are the same.
    if (changed || restart) {
        SafeCopy(g_findAllDirectory, sizeof g_findAllDirectory, directory);
        SafeCopy(g_findAllPattern, sizeof g_findAllPattern, pattern);
        g_findAllStarted = true;
        if (RecursiveFindStart(&g_findAll, directory, pattern, kFindFiles | kFindRecurse) != 0) return Result(-1);
    }
    QuietErrors quiet;
    // Each call yields one path. Any non-zero result from RecursiveFindNext gives -1 and leaves
    // the variable as it was.
    if (RecursiveFindNext(&g_findAll, path, sizeof path) != 0) return Result(-1);
    TrySetStringVar(var, path);
    return Result(0);
}

// ---- Copy, rename, delete ---------------------------------------------------

int BusyCopy(const char* source, const char* target, int32_t options, bool extended, ScriptContext* context)
{
    // The busy state brackets the copy in both forms; the options reach only XCopyFiles.
    BusyEnter();
    int r = extended ? XCopyFiles(source, target, static_cast<uint32_t>(options), context)
                     : CopyFiles(source, target, context);
    BusyLeave();
    return r;
}

// Copies SRCDIR + source to TARGETDIR + target (28) or with options (250).
BuiltinResult CopyRelative(const Statement& statement, ScriptContext* context, bool extended)
{
    SlotReader r{statement.slots};
    char source[kText], target[kText], from[MAX_PATH], to[MAX_PATH];
    Str(r, source);
    Str(r, target);
    // Only the extended form has an options operand, so it is read only then, keeping the operand
    // order right.
    int32_t options = extended ? Num(r) : 0;
    if (Stopping()) return Result(-100);
    char srcDir[kText], targetDir[kText];
    Predefined(kStrSrcDir, srcDir, sizeof srcDir);
    Predefined(kStrTargetDir, targetDir, sizeof targetDir);
    // A copy of a file onto itself (the same directory and the same name) is refused.
    if (SameDirectory(srcDir, targetDir) && SameText(source, target)) return Result(-1);
    // An empty or overlong source gives kCopyNoSource.
    if (!Below(kStrSrcDir, source, from)) return Result(kCopyNoSource);
    // An empty target copies into TARGETDIR itself.
    if (!*target) {
        if (std::strlen(targetDir) >= MAX_PATH) return Result(kCopyCannotCreate);
        SafeCopy(to, sizeof to, targetDir);
    } else if (!Below(kStrTargetDir, target, to)) {
        return Result(kCopyCannotCreate);
    }
    return Result(BusyCopy(from, to, options, extended, context));
}

BuiltinResult OpFileCopyRelative(const Statement& statement, ScriptContext* context)
{
    return CopyRelative(statement, context, false);
}

BuiltinResult OpFileXCopy(const Statement& statement, ScriptContext* context)
{
    return CopyRelative(statement, context, true);
}

// Copies between two full paths.
BuiltinResult OpFileCopyPath(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char source[kText], target[kText];
    Str(r, source);
    Str(r, target);
    if (Stopping()) return Result(-100);
    // The two texts are compared with case ignored, and identical ones are refused.
    if (SameText(source, target)) return Result(-1);
    // Each side must be a full path shorter than MAX_PATH; the failing side decides the code.
    if (!FullPath(source)) return Result(kCopyNoSource);
    if (!FullPath(target)) return Result(kCopyCannotCreate);
    return Result(BusyCopy(source, target, 0, false, context));
}

// Deletes TARGETDIR + name or pattern (no subdirectories).
BuiltinResult OpFileDeleteTarget(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kText], path[MAX_PATH];
    Str(r, name);
    if (!Below(kStrTargetDir, name, path)) return Result(-1);
    return Result(DeleteFiles(path, false));
}

// Moves SRCDIR + old to TARGETDIR + new.
BuiltinResult OpFileRenameTarget(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char oldName[kText], newName[kText], from[MAX_PATH], to[MAX_PATH];
    Str(r, oldName);
    Str(r, newName);
    if (!Below(kStrSrcDir, oldName, from) || !Below(kStrTargetDir, newName, to)) return Result(-1);
    // Both joined paths must also be full paths, so a relative SRCDIR or TARGETDIR makes the move
    // fail with -1.
    if (!FullPath(from) || !FullPath(to)) return Result(-1);
    return Result(FileMove(from, to));
}

// ---- File information ------------------------------------------------------

int32_t SizeResult(uint64_t size) { return size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size); }

// Attributes, time, date or size of a file.
BuiltinResult OpFileInfoGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    int32_t kind = Num(r);
    int numberVar = r.VarIndex();
    int textVar = r.VarIndex();
    if (!*path || std::strlen(path) >= MAX_PATH) return Result(-1);
    WIN32_FIND_DATAA data;
    QuietErrors quiet;
    // FindFirstFileA gives the data without opening the file; a path with wildcards reports its
    // first match.
    HANDLE h = FindFirstFileA(path, &data);
    if (h == INVALID_HANDLE_VALUE) return Result(-1);
    FindClose(h);
    char text[64] = "";
    int32_t number = 0;
    FILETIME local;
    WORD date = 0, time = 0;
    // The time and date kinds need the last write time as a local DOS date and time; a failed
    // conversion gives -1.
    if (kind == 2 || kind == 3) {
        if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
            return Result(-1);
    }
    switch (kind) {
    case 1:
        // A file whose only attribute is the normal one reports 0; any other file reports its raw
        // attribute bits.
        number = data.dwFileAttributes == FILE_ATTRIBUTE_NORMAL ? 0 : static_cast<int32_t>(data.dwFileAttributes);
        break;
    case 2:
        number = time;
        // A DOS time holds the hours in bits 11 to 15, the minutes in bits 5 to 10 and two-second
        // steps in bits 0 to 4, so 0x7A3C reads 15:17:56.
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
        break;
    case 3:
        number = date;
        // A DOS date holds the years since 1980 in bits 9 to 15, the month in bits 5 to 8 and the
        // day in bits 0 to 4, shown as year\month\day.
        std::snprintf(text, sizeof text, "%04u\\%02u\\%02u", (date >> 9) + 1980, (date >> 5) & 0xF, date & 0x1F);
        break;
    case 4: {
        // The text carries the full 64-bit size, while the number is clipped by SizeResult.
        uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        number = SizeResult(size);
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(size));
        break;
    }
    default:
        return Result(-1);
    }
    SetNumberVar(numberVar, number);
    TrySetStringVar(textVar, text);
    return Result(0);
}

// Three numbers split at ":", "/" or "\"; false when one is missing.
bool ParseTriple(const char* text, unsigned parts[3])
{
    // Blanks around each number are skipped, and a number above 100000 fails. "12:30:00" and
    // "12/30/00" both give 12, 30 and 0.
    for (int i = 0; i < 3; ++i) {
        while (*text == ' ') ++text;
        if (*text < '0' || *text > '9') return false;
        unsigned v = 0;
        while (*text >= '0' && *text <= '9') {
            v = v * 10 + static_cast<unsigned>(*text - '0');
            if (v > 100000) return false;
            ++text;
        }
        parts[i] = v;
        while (*text == ' ') ++text;
        // Only the first two numbers need a separator after them; anything after the third number
        // is ignored.
        if (i < 2) {
            if (*text != ':' && *text != '/' && *text != '\\') return false;
            ++text;
        }
    }
    return true;
}

// Sets attributes, time, date or size of a file.
BuiltinResult OpFileInfoSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText], text[kText];
    Str(r, path);
    int32_t kind = Num(r);
    int32_t number = Num(r);
    Str(r, text);
    if (!*path || std::strlen(path) >= MAX_PATH) return Result(-1);
    QuietErrors quiet;
    switch (kind) {
    case 1:
        return Result(FileAttrSet(path, static_cast<uint32_t>(number)) ? 0 : -1);
    case 2:
    case 3: {
        uint16_t date, time;
        // The current date and time are read first, so that setting one of them keeps the other.
        if (!FileDosTimeGet(path, &date, &time)) return Result(-1);
        // A non-zero number is taken as the packed DOS value in its low 16 bits; only a number of
        // 0 makes the text be parsed.
        uint32_t value = static_cast<uint32_t>(number) & 0xFFFF;
        if (number == 0) {
            unsigned p[3];
            // Text that cannot be parsed packs as 0. Parsed times halve the seconds: 14:30:07
            // packs as (14 << 11) | (30 << 5) | 3 = 0x73C3.
            if (!ParseTriple(text, p)) value = 0;
            else if (kind == 2) value = ((p[0] & 0x1F) << 11) | ((p[1] & 0x3F) << 5) | ((p[2] / 2) & 0x1F);
            else value = (((p[0] - 1980) & 0x7F) << 9) | ((p[1] & 0xF) << 5) | (p[2] & 0x1F);
        }
        if (kind == 2) time = static_cast<uint16_t>(value);
        else date = static_cast<uint16_t>(value);
        return Result(FileDosTimeSet(path, date, time) ? 0 : -1);
    }
    case 4: {
        // Kind 4 sets the file's length to number, cutting it or extending it through a read-write
        // open; negative lengths are refused.
        if (number < 0) return Result(-1);
        FileHandle file = FileOpen(path, kFileModeReadWrite);
        if (file == kNoFile) return Result(-1);
        LARGE_INTEGER at;
        at.QuadPart = number;
        HANDLE h = reinterpret_cast<HANDLE>(file);
        bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
        FileClose(file);
        return Result(ok ? 0 : -1);
    }
    default:
        return Result(-1);
    }
}

// ---- Versions --------------------------------------------------------------

// Four dot-separated decimal parts as two halves; false when malformed.
bool ParseVersion(const char* text, uint64_t* out)
{
    uint32_t parts[4];
    for (int i = 0; i < 4; ++i) {
        if (*text < '0' || *text > '9') return false;
        uint32_t v = 0;
        while (*text >= '0' && *text <= '9') {
            v = v * 10 + static_cast<uint32_t>(*text - '0');
            if (v > 0xFFFF) return false;
            ++text;
        }
        parts[i] = v;
        if (i < 3) {
            if (*text != '.') return false;
            ++text;
        } else if (*text != '\0' && *text != '.') {
            return false;
        }
    }
    *out = (static_cast<uint64_t>((parts[0] << 16) | parts[1]) << 32) | ((parts[2] << 16) | parts[3]);
    return true;
}

// 0 when a is newer, 1 when b is newer, 2 when equal.
int CompareVersions(uint64_t a, uint64_t b) { return a > b ? 0 : a < b ? 1 : 2; }

// The version of a file, or a code (-1, -2, -8; an all-zero version -8).
int ReadVersion(const char* path, uint64_t* version)
{
    uint32_t high = 0, low = 0;
    QuietErrors quiet;
    int r = FileVersionGet(path, &high, &low);
    if (r != 0) return r;
    // A version that reads as all zeros is reported as no version resource.
    if (high == 0 && low == 0) return kVersionNoResource;
    *version = (static_cast<uint64_t>(high) << 32) | low;
    return 0;
}

void VersionText(uint64_t v, char* out, size_t size)
{
    uint32_t high = static_cast<uint32_t>(v >> 32), low = static_cast<uint32_t>(v);
    std::snprintf(out, size, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
}

// Compares two version texts (mode 0).
BuiltinResult OpVersionCompareText(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char a[kText], b[kText];
    Str(r, a);
    Str(r, b);
    int32_t mode = Num(r);
    uint64_t x, y;
    // Only mode 0 is accepted. Any other mode, or either text malformed, gives -1; otherwise the
    // CompareVersions code comes back.
    if (mode != 0 || !ParseVersion(a, &x) || !ParseVersion(b, &y)) return Result(-1);
    return Result(CompareVersions(x, y));
}

// A path with a directory and a name that is valid.
bool PathWithName(const char* path)
{
    char name[MAX_PATH];
    // PathNamePart must succeed and yield a non-empty name, and the whole path must be valid.
    return *path && std::strlen(path) < MAX_PATH && PathNamePart(path, name) && *name && PathIsValid(path);
}

// The version of a file as text.
BuiltinResult OpVersionGetText(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    Str(r, path);
    int var = r.VarIndex();
    TrySetStringVar(var, "0.0.0.0");
    if (!PathWithName(path)) return Result(-1);
    uint64_t v = 0;
    int code = ReadVersion(path, &v);
    if (code != 0) return Result(code);
    char text[64];
    VersionText(v, text, sizeof text);
    TrySetStringVar(var, text);
    return Result(0);
}

// A bare, valid file name (no drive, no directory).
bool BareName(const char* name)
{
    // Separators, colons and wildcards are refused, so the name can only be looked up in the
    // directories the caller joins it to.
    return *name && std::strlen(name) < MAX_PATH && !std::strpbrk(name, "\\/:") && PathIsValid(name) &&
           !PathHasWildcards(name);
}

// Asks the system where an installed copy of a shared file lives.  0 with
// its directory; -2 when there is none; -4 when it is in use (173 only);
// -1 or -5 for the installed copy's state.
int LocateShared(const char* name, char* installed, bool checkCopy)
{
    char src[kText], target[kText], windows[kText];
    Predefined(kStrSrcDir, src, sizeof src);
    Predefined(kStrTargetDir, target, sizeof target);
    Predefined(kStrWinDir, windows, sizeof windows);
    // SRCDIR, TARGETDIR and the Windows directory must all be set, shorter than MAX_PATH and
    // valid; otherwise the result is -1.
    const char* required[] = {src, target, windows};
    for (const char* d : required)
        if (!*d || std::strlen(d) >= MAX_PATH || !PathIsValid(d)) return -1;
    char current[MAX_PATH] = "", destination[MAX_PATH] = "";
    UINT currentLength = sizeof current, destinationLength = sizeof destination;
    DWORD flags;
    {
        QuietErrors quiet;
        // With VFFF_ISSHAREDFILE, VerFindFileA puts the directory of an existing copy into current
        // and a suggested destination into destination; the returned flags can report that copy as
        // in use.
        flags = VerFindFileA(VFFF_ISSHAREDFILE, const_cast<char*>(name), windows, target, current, &currentLength, destination,
                             &destinationLength);
    }
    // On the NT family the high bit of GetVersion is clear. There, a current directory of two
    // characters or fewer is replaced with SRCDIR, which the next test then reports as -2.
    bool nt = (GetVersion() & 0x80000000u) == 0;
    if (nt && std::strlen(current) <= 2) SafeCopy(current, sizeof current, src);
    // No installed copy, a copy in SRCDIR, or a bare drive of two characters all mean there is
    // none: -2.
    if (!*current || SameDirectory(current, src) || std::strlen(current) == 2) return -2;
    SafeCopy(installed, MAX_PATH, current);
    // Without checkCopy, the state of the copy is not examined.
    if (!checkCopy) return 0;
    // The in-use test comes before the attribute checks, and installed is already filled for -4,
    // -5 and the later -1 results.
    if (flags & VFF_FILEINUSE) return -4;
    char path[MAX_PATH];
    if (!PathJoinName(path, current, name)) return -1;
    DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    if (a & FILE_ATTRIBUTE_READONLY) return -5;
    return 0;
}

// Where an installed copy of a shared file is and its version.
BuiltinResult OpVersionFindFile(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kText];
    Str(r, name);
    int dirVar = r.VarIndex();
    int versionVar = r.VarIndex();
    TrySetStringVar(versionVar, "0.0.0.0");
    TrySetStringVar(dirVar, "");
    if (!BareName(name)) return Result(-1);
    char directory[MAX_PATH];
    // With checkCopy false, only 0, -1 and -2 can come back.
    int code = LocateShared(name, directory, false);
    if (code != 0) return Result(code);
    TrySetStringVar(dirVar, directory);
    char path[MAX_PATH], text[64];
    uint64_t v = 0;
    if (PathJoinName(path, directory, name) && ReadVersion(path, &v) == 0) {
        VersionText(v, text, sizeof text);
        TrySetStringVar(versionVar, text);
    }
    return Result(0);
}

// Installs `source` over `target`, or beside it under a "~" extension when
// the target is in use (-4).  `written` receives the path written.
int InstallFile(const char* source, const char* target, bool inUse, char* written)
{
    SafeCopy(written, MAX_PATH, "");
    // The same file, whether by name or by identity, is refused.
    if (SameText(source, target) || PathSameFile(source, target)) return -1;
    if (!PathIsFullyQualified(target)) return -1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(source, GetFileExInfoStandard, &data)) return -2;
    // Files of 4 GiB or more count as 0xFFFFFFFF bytes for the space test.
    uint32_t size = data.nFileSizeHigh ? 0xFFFFFFFFu : data.nFileSizeLow;
    {
        QuietErrors quiet;
        // The result is -6 unless the target's drive has more free bytes than the file's size.
        if (DriveFreeBytes(target, nullptr) <= size) return -6;
    }
    // A target that is not in use is simply copied over.
    if (!inUse) {
        int r = FileCopyRaw(source, target, 0, nullptr);
        if (r == 0) SafeCopy(written, MAX_PATH, target);
        return r;
    }
    // Beside the target: the first character of its extension becomes "~".
    char beside[MAX_PATH];
    SafeCopy(beside, sizeof beside, target);
    char ext[MAX_PATH];
    if (PathExtPart(beside, ext) && *ext) {
        char* dot = std::strrchr(beside, '.');
        // The whole first character of the extension is replaced, two bytes when it is a
        // double-byte character: "file.dll" becomes "file.~ll", and a name without an extension
        // gets ".~".
        size_t charLength = TextIsLeadByte(static_cast<unsigned char>(dot[1])) && dot[2] ? 2 : 1;
        std::memmove(dot + 2, dot + 1 + charLength, std::strlen(dot + 1 + charLength) + 1);
        dot[1] = '~';
    } else if (SafeAppend(beside, sizeof beside, ".~") >= sizeof beside - 1) {
        return -1;
    }
    // Through a scratch folder below the support directory when there is one.
    char support[kText], scratch[MAX_PATH], staged[MAX_PATH], name[MAX_PATH];
    Predefined(kStrSupportDir, support, sizeof support);
    int r;
    // The staged copy is deleted and the scratch folder removed whatever the two copies returned.
    if (*support && PathIsFullyQualified(support) && PathJoinName(scratch, support, "~INS_TMP") &&
        PathNamePart(target, name) && PathJoinName(staged, scratch, name) && DirCreateTree(scratch)) {
        r = FileCopyRaw(source, staged, 0, nullptr);
        if (r == 0) r = FileCopyRaw(staged, beside, 0, nullptr);
        FileDelete(staged);
        DirRemove(scratch);
    } else {
        // Without a usable support directory, the file is copied beside the target directly.
        r = FileCopyRaw(source, beside, 0, nullptr);
    }
    if (r != 0) return r;
    SafeCopy(written, MAX_PATH, beside);
    // After a successful copy, -4 tells the caller that the file sits beside the target, not over
    // it.
    return -4;
}

// Installs SRCDIR + name over the system's installed copy (or into TARGETDIR).
BuiltinResult OpVersionUpdateFile(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kText];
    Str(r, name);
    int32_t options = Num(r);
    int var = r.VarIndex();
    if (!BareName(name)) return Result(-1);
    char directory[MAX_PATH], target[MAX_PATH], source[MAX_PATH];
    // The source is always SRCDIR joined with the name.
    if (!Below(kStrSrcDir, name, source)) return Result(-1);
    int code = LocateShared(name, directory, true);
    bool inUse = false;
    // When there is no installed copy (-2), the file goes into TARGETDIR without any version
    // tests.
    if (code == -2) {
        if (!Below(kStrTargetDir, name, target)) return Result(-1);
    } else if (code == 0 || code == -4) {
        // A copy that is in use (-4) is still compared by version, then installed beside it.
        inUse = code == -4;
        if (!PathJoinName(target, directory, name)) return Result(-1);
        uint64_t installed = 0, offered = 0;
        int v = ReadVersion(target, &installed);
        if (v != 0) return Result(v);
        v = ReadVersion(source, &offered);
        if (v != 0) return Result(v);
        // With option 0x2, an installed version that is equal or newer gives -7, and nothing is
        // copied.
        if ((options & 0x2) && installed >= offered) return Result(-7);
    } else {
        // Any other code from LocateShared (-1 or -5) is returned without copying.
        return Result(code);
    }
    char written[MAX_PATH];
    int result = InstallFile(source, target, inUse, written);
    if (result == 0 || result == -4) TrySetStringVar(var, written);
    return Result(result);
}

// The shared bookkeeping after an installation: 0x10 counts and logs a
// shared file, 0x40 logs only.
void SharedBookkeeping(const char* target, int32_t options, bool existed)
{
    // 0x10 wins over 0x40 when both bits are set.
    if (options & 0x10) {
        SharedFileCountRaise(target, existed);
        g_filesHooks.logCopiedFile(target, 0, true);
    } else if (options & 0x40) {
        g_filesHooks.logCopiedFile(target, 0, false);
    }
}

// Installs SRCDIR + the target's name over a full target path with version tests.
BuiltinResult OpVersionReplaceFile(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char target[kText];
    Str(r, target);
    int32_t options = Num(r);
    int var = r.VarIndex();
    char directory[MAX_PATH], name[MAX_PATH], source[MAX_PATH];
    // The target must be a full path, and the source is SRCDIR joined with the target's name.
    if (!PathWithName(target) || !PathIsFullyQualified(target) || !PathDirPart(target, directory) ||
        !PathNamePart(target, name) || !Below(kStrSrcDir, name, source))
        return Result(-1);
    // Whether the target existed decides the bookkeeping, the restart flags and the
    // self-registration below.
    bool existed = Exists(target);
    bool inUse = false;
    if (existed) {
        // A read-only target gives -5 before any version test.
        if (GetFileAttributesA(target) & FILE_ATTRIBUTE_READONLY) return Result(-5);
        inUse = FileInUse(target);
        uint64_t present = 0, offered = 0;
        int v = ReadVersion(target, &present);
        if (v != 0) return Result(v);
        v = ReadVersion(source, &offered);
        if (v != 0) return Result(v);
        // The copy in place is kept only when 0x2 asks for it and 0x1 does not force the copy: an
        // equal version gives -9, a newer one in place gives -7.
        if (present >= offered && !(options & 0x1) && (options & 0x2)) {
            // The copy in place stays; it is still counted and logged.
            SharedBookkeeping(target, options, true);
            // Without either bookkeeping bit the file is still logged, once.
            if (!(options & (0x10 | 0x40))) g_filesHooks.logCopiedFile(target, 0, false);
            return Result(present == offered ? -9 : -7);
        }
    }
    char written[MAX_PATH];
    int result = InstallFile(source, target, inUse, written);
    if (result == 0) {
        TrySetStringVar(var, written);
        SharedBookkeeping(target, options, existed);
        if (!(options & (0x10 | 0x40))) g_filesHooks.logCopiedFile(target, 0, false);
        // With 0x20, only a file that did not exist before is self-registered, and a failure there
        // turns the result into kCopySelfRegister.
        if (!existed && (options & 0x20) && SelfRegisterFile(target) != 0) result = kCopySelfRegister;
    } else if (result == -4) {
        TrySetStringVar(var, written);
        // A copy placed beside an in-use target is scheduled to replace it only when a bookkeeping
        // bit is set. It is marked new when nothing existed, and not shared without 0x10.
        if (options & (0x10 | 0x40))
            ScheduleReplace(written, target, (existed ? 0 : kRestartTargetNew) | ((options & 0x10) ? 0 : kRestartNotShared));
        // The copy beside the target is logged under its own name, with 64 instead of 0.
        g_filesHooks.logCopiedFile(written, 64, false);
    }
    return Result(result);
}

// Compares SRCDIR + first with TARGETDIR + second by version, size or date.
BuiltinResult OpFilePairCompare(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char a[kText], b[kText], first[MAX_PATH], second[MAX_PATH];
    Str(r, a);
    Str(r, b);
    int32_t kind = Num(r);
    // Either path failing to join, or either file missing, gives -2.
    if (!Below(kStrSrcDir, a, first) || !Below(kStrTargetDir, b, second)) return Result(-2);
    if (!Exists(first) || !Exists(second)) return Result(-2);
    // The results follow CompareVersions: 0 when the first file is newer or larger, 1 when the
    // second is, and 2 when they are equal.
    switch (kind) {
    case 0: {
        uint64_t x, y;
        if (ReadVersion(first, &x) != 0 || ReadVersion(second, &y) != 0) return Result(-1);
        return Result(CompareVersions(x, y));
    }
    case 1: {
        WIN32_FILE_ATTRIBUTE_DATA da, db;
        if (!GetFileAttributesExA(first, GetFileExInfoStandard, &da) ||
            !GetFileAttributesExA(second, GetFileExInfoStandard, &db))
            return Result(-2);
        uint64_t sa = (static_cast<uint64_t>(da.nFileSizeHigh) << 32) | da.nFileSizeLow;
        uint64_t sb = (static_cast<uint64_t>(db.nFileSizeHigh) << 32) | db.nFileSizeLow;
        return Result(sa < sb ? 1 : sa > sb ? 0 : 2);
    }
    case 2: {
        int c = FileTimeCompare(first, second);
        // -999 from FileTimeCompare counts as failure and gives -2; a positive result maps to 0,
        // the first file being newer.
        return Result(c == -999 ? -2 : c > 0 ? 0 : c < 0 ? 1 : 2);
    }
    default:
        return Result(-1);
    }
}

// ---- Text files ------------------------------------------------------------

// Reads a text file line by line through an 8 KiB window.
struct LineReader {
    // The handlers open and close this file; the reader only reads from it.
    FileHandle file;
    char buffer[8192];
    // The buffer holds length bytes, and at is the next one to hand out; at == length means the
    // window is used up.
    uint32_t length, at;
    bool eof;

    int Byte()
    {
        // The next piece is read only when the window is used up.
        if (at == length) {
            if (eof) return -1;
            length = sizeof buffer;
            if (FileReadBlock(file, buffer, &length) < 0 || length == 0) {
                eof = true;
                // Once the end is seen, no further reads are tried.
                length = at = 0;
                return -1;
            }
            at = 0;
        }
        // Bytes come back as 0 to 255, which keeps -1 free to mean the end.
        return static_cast<unsigned char>(buffer[at++]);
    }
    // Steps back over the byte just returned; it is valid only right after Byte returned a byte,
    // since that byte is still in the window.
    void Unread() { --at; }

    // 1 with a line, 0 at the end of the file, -3 for a line of 1024 bytes or more.
    int Line(char* out)
    {
        int c = Byte();
        // The end of the file or a marker at the start of a line both end reading, so no text
        // after a marker is ever returned.
        if (c < 0 || c == kEndMarker) return 0;
        size_t n = 0;
        while (c >= 0 && c != '\r' && c != '\n' && c != kEndMarker) {
            // A line with 1023 bytes stored and still more text is refused as a whole with -3; a
            // line of exactly 1023 bytes passes.
            if (n >= kText - 1) return -3;
            out[n++] = static_cast<char>(c);
            c = Byte();
        }
        out[n] = '\0';
        // CR LF, a lone CR and a lone LF all end a line. When a CR is followed by other text, that
        // text is pushed back for the next line.
        if (c == '\r') {
            int d = Byte();
            if (d >= 0 && d != '\n') Unread();
        } else if (c == kEndMarker) {
            // A marker that ends a line is pushed back, so the next call reports the end of the
            // file.
            Unread();
        }
        return 1;
    }
};

// A restart of 1 resets it; otherwise each call continues after the last match, counting from the
// file's first line.
int g_grepLine;  // the next line TextFileLineFind looks at

// Finds the next line containing a text (case ignored).
BuiltinResult OpTextFileLineFind(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kText], text[kText], path[MAX_PATH];
    Str(r, name);
    Str(r, text);
    int lineVar = r.VarIndex();
    int numberVar = r.VarIndex();
    int32_t restart = Num(r);
    // Both outputs are reset first; the line number reads -1 after any failure.
    TrySetStringVar(lineVar, "");
    SetNumberVar(numberVar, -1);
    if (!*text) return Result(-1);
    if (!Below(kStrSrcDir, name, path)) return Result(-2);
    // The reader is static because of its 8 KiB buffer and is reset on each call. The file is
    // reopened and read from its start every time, and the lines before g_grepLine are skipped.
    static LineReader reader;
    reader = LineReader{};
    reader.file = FileOpen(path, kFileModeRead);
    if (reader.file == kNoFile) return Result(-2);
    if (restart == 1) g_grepLine = 0;
    // Both the search text and each line are upper-cased under the system locale, so the match
    // ignores case.
    CharUpperA(text);
    char line[kText], upper[kText];
    int index = 0, result = -4;
    for (;;) {
        int got = reader.Line(line);
        if (got == 0) break;
        if (got < 0) {
            result = -3;
            break;
        }
        // Lines already passed by earlier calls are read but not tested.
        if (index++ < g_grepLine) continue;
        SafeCopy(upper, sizeof upper, line);
        CharUpperA(upper);
        if (std::strstr(upper, text)) {
            TrySetStringVar(lineVar, line);
            // The line number reported is counted from 0.
            SetNumberVar(numberVar, g_grepLine);
            // The counter moves past the match, so the next call finds the following one.
            ++g_grepLine;
            result = 0;
            break;
        }
        // Lines that do not match also advance the counter, so after a miss (-4) it points past
        // the last line.
        ++g_grepLine;
    }
    FileClose(reader.file);
    return Result(result);
}

// The temporary file an edit writes beside `path`: base.001 to base.999.
bool EditTemporary(const char* path, char* out)
{
    char base[MAX_PATH];
    SafeCopy(base, sizeof base, path);
    PathDropExt(base);
    // The extension is replaced with the first free name from .001 to .999, so "report.txt" gives
    // "report.001". When all are taken or the name gets too long, the result is false, which Begin
    // reports as -6.
    for (int i = 1; i <= 999; ++i) {
        char candidate[MAX_PATH + 8];
        std::snprintf(candidate, sizeof candidate, "%s.%1d%1d%1d", base, i / 100, (i / 10) % 10, i % 10);
        if (std::strlen(candidate) >= MAX_PATH) return false;
        if (!Exists(candidate)) {
            SafeCopy(out, MAX_PATH, candidate);
            return true;
        }
    }
    return false;
}

bool WriteLine(FileHandle file, const char* text)
{
    char line[kText + 2];
    // Texts here are shorter than kText, so the buffer holds the whole text and the CR LF.
    SafeCopy(line, sizeof line, text);
    SafeAppend(line, sizeof line, "\r\n");
    uint32_t n = static_cast<uint32_t>(std::strlen(line)), written = n;
    return FileWriteBlock(file, line, &written) >= 0 && written == n;
}

// One text-file edit: the lines go through a temporary file beside the
// file, which replaces it only when everything was written.
struct TextEdit {
    char path[MAX_PATH];
    char temporary[MAX_PATH];
    // This points at one static reader, so only one edit can be in progress at a time.
    LineReader* reader;
    FileHandle out;

    int Begin(const char* name)
    {
        // The file is SRCDIR joined with the name, and it must be a full path.
        if (!Below(kStrSrcDir, name, path) || !FullPath(path)) return -2;
        char directory[MAX_PATH];
        PathDirPart(path, directory);
        DWORD a = GetFileAttributesA(path);
        // A file that does not exist passes this test and then fails at the open with -2.
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return -5;
        DWORD d = GetFileAttributesA(directory);
        // A read-only folder is also refused with -5, since the temporary file must be made there.
        if (d != INVALID_FILE_ATTRIBUTES && (d & FILE_ATTRIBUTE_READONLY)) return -5;
        static LineReader shared;
        reader = &shared;
        *reader = LineReader{};
        reader->file = FileOpen(path, kFileModeRead);
        if (reader->file == kNoFile) return -2;
        // On every failure, what Begin opened is closed again, so End may be called only after
        // Begin returned 0.
        if (!EditTemporary(path, temporary)) {
            FileClose(reader->file);
            return -6;
        }
        out = FileOpen(temporary, kFileModeCreate);
        if (out == kNoFile) {
            FileClose(reader->file);
            return -5;
        }
        return 0;
    }
    // Copies `count` lines (-1: the rest); -7 when the file ends first.
    int Copy(int count)
    {
        char line[kText];
        // A count of -1 copies to the end and succeeds there; a positive count that runs out first
        // gives -7.
        for (int i = 0; count < 0 || i < count; ++i) {
            int got = reader->Line(line);
            if (got == 0) return count < 0 ? 0 : -7;
            if (got < 0) return -3;
            if (!WriteLine(out, line)) return -6;
        }
        return 0;
    }
    // Skips `count` lines; the end of the file stops it.
    int Skip(int count)
    {
        char line[kText];
        // Running out of lines is not an error here.
        for (int i = 0; i < count; ++i) {
            int got = reader->Line(line);
            if (got == 0) return 0;
            if (got < 0) return -3;
        }
        return 0;
    }
    int End(int result)
    {
        // Both files are closed. Only when everything went well does the temporary file replace
        // the original; otherwise it is deleted and the original stays as it was.
        FileClose(reader->file);
        // A failed close of the output counts as a write failure (-6) when nothing had failed
        // before.
        if (FileClose(out) != 0 && result == 0) result = -6;
        if (result == 0 && !MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING)) result = -6;
        if (result != 0) FileDelete(temporary);
        return result;
    }
};

// Inserts, replaces or extends a line of a text file.
BuiltinResult OpTextFileLineInsert(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kText], text[kText];
    Str(r, name);
    Str(r, text);
    // number is the line index counted from 0. Mode 0 writes the text after that line, 1 before
    // it, 2 in its place, and 3 appends the text to it.
    int32_t number = Num(r);
    int32_t mode = Num(r);
    if (number < 0) return Result(-7);
    if (mode < 0 || mode > 3) return Result(-1);
    TextEdit edit;
    int result = edit.Begin(name);
    if (result != 0) return Result(result);
    // The lines before the index are copied; a file with fewer than number lines gives -7.
    result = edit.Copy(number);
    char line[kText];
    if (result == 0) {
        // Mode 1 needs no line at the index, so it can also add a line at the very end of the
        // file.
        if (mode == 1) {
            result = WriteLine(edit.out, text) ? 0 : -6;
        } else {
            // The other modes need the line at the index and give -7 without it.
            int got = edit.reader->Line(line);
            if (got == 0) result = -7;
            else if (got < 0) result = -3;
            else if (mode == 0) result = WriteLine(edit.out, line) && WriteLine(edit.out, text) ? 0 : -6;
            else if (mode == 2) result = WriteLine(edit.out, text) ? 0 : -6;
            else {
                char joined[kText];
                SafeCopy(joined, sizeof joined, line);
                // The joined text is cut to kText - 1 characters.
                SafeAppend(joined, sizeof joined, text);
                result = WriteLine(edit.out, joined) ? 0 : -6;
            }
        }
    }
    // The rest of the file follows unchanged.
    if (result == 0) result = edit.Copy(-1);
    return Result(edit.End(result));
}

// Deletes a range of lines (last -100: to the end of the file).
BuiltinResult OpTextFileLinesDelete(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char name[kText];
    Str(r, name);
    int32_t first = Num(r);
    int32_t last = Num(r);
    if (first < 0) return Result(-7);
    if (last != -100 && last < first) return Result(-1);
    TextEdit edit;
    int result = edit.Begin(name);
    if (result != 0) return Result(result);
    result = edit.Copy(first);
    if (result == 0 && last != -100) {
        char line[kText];
        int got = edit.reader->Line(line);  // the first line deleted must exist
        // Skip stops quietly at the end of the file, so a last beyond it deletes to the end.
        result = got == 0 ? -7 : got < 0 ? -3 : edit.Skip(last - first);
        if (result == 0) result = edit.Copy(-1);
    } else if (result == 0) {
        char line[kText];
        result = edit.reader->Line(line) == 0 ? -7 : 0;
    }
    return Result(edit.End(result));
}

// Each entry ties an operation number to its handler; DispatchRegister receives the whole table at
// once.
constexpr BuiltinEntry kFileBuiltins[] = {
    {op::DriveValid, OpDriveValid},
    {op::DirExists, OpDirExists},
    {op::DirMake, OpDirMake},
    {op::FileCreateHandle, OpFileCreateHandle},
    {op::FileWriteLine, OpFileWriteLine},
    {op::FileCopyRelative, OpFileCopyRelative},
    {op::FileDeleteTarget, OpFileDeleteTarget},
    {op::FileCloseHandle, OpFileCloseHandle},
    {op::FileOpenHandle, OpFileOpenHandle},
    {op::FileFindFirst, OpFileFindFirst},
    {op::FileReadLine, OpFileReadLine},
    {op::DirDelete, OpDirDelete},
    {op::FileFindAll, OpFileFindAll},
    {op::FileSetOpenMode, OpFileSetOpenMode},
    {op::FileSeekBytes, OpFileSeekBytes},
    {op::FileReadBytes, OpFileReadBytes},
    {op::FileWriteBytes, OpFileWriteBytes},
    {op::FileRenameTarget, OpFileRenameTarget},
    {op::FileInfoGet, OpFileInfoGet},
    {op::FileInfoSet, OpFileInfoSet},
    {op::DirChange, OpDirChange},
    {op::VersionGetText, OpVersionGetText},
    {op::VersionFindFile, OpVersionFindFile},
    {op::VersionUpdateFile, OpVersionUpdateFile},
    {op::VersionReplaceFile, OpVersionReplaceFile},
    {op::FilePairCompare, OpFilePairCompare},
    {op::TextFileLineFind, OpTextFileLineFind},
    {op::TextFileLineInsert, OpTextFileLineInsert},
    {op::TextFileLinesDelete, OpTextFileLinesDelete},
    {op::FileCopyPath, OpFileCopyPath},
    {op::FileXCopy, OpFileXCopy},
    {op::VersionCompareText, OpVersionCompareText},
};

}  // namespace

void RegisterFileBuiltins()
{
    // Every entry of kFileBuiltins is registered with the dispatcher in one call.
    DispatchRegister(kFileBuiltins);
}

// The restart service: "wininit.ini" and the "winstart.bat" chain on
// Windows 95, delayed moves on Windows NT, batch files and the 16-bit restart
// program on 16-bit hosts; the commit of the restart replacement list; the
// restart request.
#include "files/reboot_service.h"

#include <cstdio>
#include <cstring>

#include "core/heap.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "files/directory_walker.h"
#include "files/file_io.h"
#include "files/restart_list.h"
#include "files/shared_files_hook.h"

namespace {

// Files larger than this, or of unknown size, are reported as too large, and the callers then
// leave them untouched.
constexpr DWORD kMaxEditedFile = 4u << 20;  // a restart file larger than this is not edited
// How long RequestThroughBootProgram polls for the restart program's window after starting it.
constexpr DWORD kBootWindowWaitMs = 7000;
// Used as both the class name and the title when searching for the restart program's window.
const char kBootWindow[] = "FBT16KVCLS";
// The default for GetPrivateProfileStringA, so a missing key can be told apart from a key with an
// empty value.
const char kMissing[] = "NOWAYVALUEXX";

// The single global state; it starts zeroed, and RebootServiceReset clears it again while keeping
// filesDirectory.
struct RebootState {
    bool initialised;
    int hostKind;
    HWND mainWindow;
    char boot16[MAX_PATH];
    char boot32[MAX_PATH];
    char pendingList[MAX_PATH];
    char filesDirectory[MAX_PATH];  // "" = the Windows directory
    bool echo;
    // Set by PrepareBatchFiles, but it only stops a repeated preparation on the batch host kinds.
    bool batchPrepared;
    bool pendingRead;
    bool restartInProgress;
    bool hadWinstart;
    // Set by RebootListCommit; once it is set, a later commit returns -1 without scheduling
    // anything.
    bool committed;
    UINT msgReboot16;
};

RebootState g_reboot;
// Null means DefaultSystemCall, that is, ExitWindowsEx.
RebootSystemCall g_systemCall = nullptr;

BOOL DefaultSystemCall(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason); }

// Valid kinds are 1 to 7 after RebootServiceInit; the public scheduling and request calls return
// -1 otherwise.
bool KindValid() { return g_reboot.initialised && g_reboot.hostKind >= 1 && g_reboot.hostKind <= 7; }
bool IsNtKind(int kind) { return kind >= kHostNtIntel && kind <= kHostNtPowerPc; }
bool IsBatchKind(int kind) { return kind == kHost16Bit || kind == kHostWin32s; }

// The full path of a restart-time file.
bool RestartFile(const char* name, char* out, size_t size)
{
    // The directory is chosen in this order: the one set through RebootSetFilesDirectory, then the
    // settings' Windows directory, then the system's Windows directory.
    char dir[MAX_PATH] = "";
    if (g_reboot.filesDirectory[0]) SafeCopy(dir, sizeof dir, g_reboot.filesDirectory);
    else if (g_settings && g_settings->windowsDirectory[0]) SafeCopy(dir, sizeof dir, g_settings->windowsDirectory);
    else {
        UINT n = GetWindowsDirectoryA(dir, sizeof dir);
        if (n == 0 || n >= sizeof dir) return false;
    }
    size_t n = std::strlen(dir);
    // A separator is added only when one is missing, so "C:\" gives "C:\wininit.ini" and "C:\WIN"
    // gives "C:\WIN\wininit.ini".
    const char* sep = (n && dir[n - 1] != '\\') ? "\\" : "";
    int len = std::snprintf(out, size, "%s%s%s", dir, sep, name);
    // A truncated path counts as failure, so no caller ever edits a file at a cut path.
    return len > 0 && static_cast<size_t>(len) < size;
}

// The 8.3 form of a path, or the path itself when the system has none.
void ShortForm(const char* path, char* out, size_t size)
{
    DWORD n = GetShortPathNameA(path, out, static_cast<DWORD>(size));
    // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small; in
    // both cases the path is kept as given.
    if (n == 0 || n >= size) SafeCopy(out, size, path);
}

// A whole small file into a buffer from the process heap (terminated);
// null with *length 0 when it does not exist; null with *tooLarge when it
// must not be edited.
char* ReadWhole(const char* path, DWORD* length, bool* tooLarge)
{
    *length = 0;
    *tooLarge = false;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any open failure is treated as an absent file: null, length 0 and tooLarge false, so the
    // callers write the file from scratch.
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD size = GetFileSize(h, nullptr);
    if (size == INVALID_FILE_SIZE || size > kMaxEditedFile) {
        CloseHandle(h);
        *tooLarge = true;
        return nullptr;
    }
    char* data = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
    DWORD got = 0;
    // A failed allocation or read is also reported as tooLarge, so the callers do not overwrite a
    // file whose content they could not get.
    if (!data || !ReadFile(h, data, size, &got, nullptr)) {
        if (data) HeapFree(GetProcessHeap(), 0, data);
        CloseHandle(h);
        *tooLarge = true;
        return nullptr;
    }
    CloseHandle(h);
    // The size + 1 allocation leaves room for this terminator after the bytes actually read.
    data[got] = '\0';
    *length = got;
    return data;
}

// Writes the parts one after the other as the file's new content.
bool WriteParts(const char* path, const char* const* parts, const DWORD* lengths, int count)
{
    // CREATE_ALWAYS truncates any old content; parts of length 0 are skipped, and a short write
    // makes the result false.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        DWORD written = 0;
        if (lengths[i] && (!WriteFile(h, parts[i], lengths[i], &written, nullptr) || written != lengths[i])) ok = false;
    }
    CloseHandle(h);
    return ok;
}

const char kCrLf[] = "\r\n";

// The start of the line after the one at `p`, or the end.
const char* NextLine(const char* p, const char* end)
{
    while (p < end && *p != '\n') ++p;
    // The returned position is just past '\n', so the CR of a CR LF pair stays with the line
    // before it.
    return p < end ? p + 1 : end;
}

// Whether the line at `p` is `text` (case-insensitive, trailing blanks and
// CR ignored).
bool LineIs(const char* p, const char* end, const char* text)
{
    size_t n = std::strlen(text);
    // The length check keeps the comparison inside the buffer; after the text only blanks and CR
    // may follow, so "[Rename] \r" matches "[rename]".
    if (static_cast<size_t>(end - p) < n || CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, p, static_cast<int>(n),
                                                             text, static_cast<int>(n)) != CSTR_EQUAL)
        return false;
    for (p += n; p < end && *p != '\n'; ++p)
        if (*p != '\r' && *p != ' ' && *p != '\t') return false;
    return true;
}

// Adds `line` to the "[rename]" section of "wininit.ini": before the next
// section after it, or appended with a new "[rename]" when there is none.
void WininitAdd(const char* line)
{
    char path[MAX_PATH];
    if (!RestartFile("wininit.ini", path, sizeof path)) return;
    DWORD length = 0;
    bool tooLarge = false;
    char* data = ReadWhole(path, &length, &tooLarge);
    // When the file cannot be read or is too large, the line is dropped without any report.
    if (tooLarge) return;
    const char* begin = data ? data : "";
    const char* end = begin + length;
    const char* insert = nullptr;
    // Only the first "[rename]" line counts; the insertion point is the start of the next line
    // beginning with '[', or the end of the file.
    for (const char* p = begin; p < end; p = NextLine(p, end)) {
        if (!insert && LineIs(p, end, "[rename]")) {
            insert = end;
            for (const char* q = NextLine(p, end); q < end; q = NextLine(q, end)) {
                if (*q == '[') {
                    insert = q;
                    break;
                }
            }
            break;
        }
    }
    // The last line has no line break, so appending at the end must add one first or the new entry
    // would join that line.
    bool endsOpen = length > 0 && end[-1] != '\n';
    if (insert) {
        // Inserted at the end of a file without a final line break: add one first.
        const char* gap = (insert == end && endsOpen) ? kCrLf : "";
        // For example, "[rename]\r\nA=B\r\n[x]\r\n" with "NUL=C" becomes
        // "[rename]\r\nA=B\r\nNUL=C\r\n[x]\r\n": the new entry becomes the last one of the
        // section.
        const char* parts[] = {begin, gap, line, kCrLf, insert};
        DWORD lengths[] = {static_cast<DWORD>(insert - begin), static_cast<DWORD>(std::strlen(gap)),
                           static_cast<DWORD>(std::strlen(line)), 2, static_cast<DWORD>(end - insert)};
        WriteParts(path, parts, lengths, 5);
    } else {
        const char* gap = endsOpen ? kCrLf : "";
        const char* parts[] = {begin, gap, "[rename]\r\n", line, kCrLf};
        // 10 is the length of "[rename]\r\n"; without a section the file keeps its old text and
        // gets a new section at the end.
        DWORD lengths[] = {length, static_cast<DWORD>(std::strlen(gap)), 10, static_cast<DWORD>(std::strlen(line)), 2};
        WriteParts(path, parts, lengths, 5);
    }
    if (data) HeapFree(GetProcessHeap(), 0, data);
}

// Puts `line` first in "tmpcpykv.bat", so the newest command runs first.
void BatchPrepend(const char* line)
{
    char path[MAX_PATH];
    if (!RestartFile("tmpcpykv.bat", path, sizeof path)) return;
    DWORD length = 0;
    bool tooLarge = false;
    char* data = ReadWhole(path, &length, &tooLarge);
    if (tooLarge) return;
    // The whole file is rewritten with the new line on top, so commands end up in the reverse of
    // the order they were added.
    const char* parts[] = {line, kCrLf, data ? data : ""};
    DWORD lengths[] = {static_cast<DWORD>(std::strlen(line)), 2, length};
    WriteParts(path, parts, lengths, 3);
    if (data) HeapFree(GetProcessHeap(), 0, data);
}

// One batch line from a format, with "@" in front when the echo flag says so.
template <typename... Args>
void BatchLine(char* out, size_t size, const char* format, Args... args)
{
    size_t at = 0;
    // A leading "@" stops DOS from echoing the command when the batch runs.
    if (g_reboot.echo && size > 1) out[at++] = '@';
    int n = std::snprintf(out + at, size - at, format, args...);
    // When the line would be cut, it is emptied instead; the callers of BatchPrepend test for an
    // empty line and skip it.
    if (n < 0 || static_cast<size_t>(n) >= size - at) out[0] = '\0';  // never a cut command
}

// Writes `lines` (each followed by CR LF) as the whole file.
void WriteLines(const char* path, const char* const* lines, int count)
{
    const char* parts[8];
    DWORD lengths[8];
    int n = 0;
    // At most four lines fit in eight parts, and any further lines are dropped; the calls here
    // pass at most three.
    for (int i = 0; i < count && n + 2 <= 8; ++i) {
        parts[n] = lines[i];
        lengths[n++] = static_cast<DWORD>(std::strlen(lines[i]));
        parts[n] = kCrLf;
        lengths[n++] = 2;
    }
    WriteParts(path, parts, lengths, n);
}

// "winstart.bat" calls "tmpcpykv.bat", which runs the scheduled commands
// and then "tmpdelkv.bat", which removes it and runs the saved
// "winstart.bat" again.  A repeated preparation changes nothing.
void PrepareBatchFiles()
{
    // Only the batch kinds remember a preparation; for other kinds, such as RebootDeleteDir on
    // Windows 95, the chain is checked again on every call.
    if (IsBatchKind(g_reboot.hostKind) && g_reboot.batchPrepared) return;
    char winstart[MAX_PATH], saved[MAX_PATH], copyBat[MAX_PATH], delBat[MAX_PATH];
    if (!RestartFile("winstart.bat", winstart, sizeof winstart) || !RestartFile("winstart.kvk", saved, sizeof saved) ||
        !RestartFile("tmpcpykv.bat", copyBat, sizeof copyBat) || !RestartFile("tmpdelkv.bat", delBat, sizeof delBat))
        return;
    char wanted[MAX_PATH + 2];
    BatchLine(wanted, sizeof wanted, "%s", copyBat);

    DWORD length = 0;
    bool tooLarge = false;
    char* current = ReadWhole(winstart, &length, &tooLarge);
    // A file that exists but cannot be read still counts as existing, so it is saved rather than
    // overwritten.
    bool exists = current || tooLarge || GetFileAttributesA(winstart) != INVALID_FILE_ATTRIBUTES;
    // When the first line of winstart.bat already calls tmpcpykv.bat, the chain is already in
    // place, and the file and its saved copy are left alone.
    bool alreadyChained = current && LineIs(current, current + length, wanted);
    if (current) HeapFree(GetProcessHeap(), 0, current);
    if (!alreadyChained) {
        if (exists) {
            // The original is saved as "winstart.kvk" and replaced by a single line that calls
            // tmpcpykv.bat.
            CopyFileA(winstart, saved, FALSE);
            DeleteFileA(winstart);
            g_reboot.hadWinstart = true;
        } else {
            g_reboot.hadWinstart = false;
        }
        const char* line[] = {wanted};
        WriteLines(winstart, line, 1);
    }

    // tmpcpykv.bat is created only when it is missing; commands are later prepended to it, so
    // these cleanup lines always run after every scheduled command.
    if (GetFileAttributesA(copyBat) == INVALID_FILE_ATTRIBUTES) {
        char first[2 * MAX_PATH + 32], second[2 * MAX_PATH + 64], third[MAX_PATH + 2];
        BatchLine(first, sizeof first, "if exist %s del %s ", winstart, winstart);
        // The saved copy gets its plain name back, since ren takes only a name as its new name.
        BatchLine(second, sizeof second, "if exist %s ren %s %s", saved, saved, "winstart.bat");
        BatchLine(third, sizeof third, "%s", delBat);
        const char* withSaved[] = {first, second, third};
        const char* withoutSaved[] = {first, third};
        if (g_reboot.hadWinstart) WriteLines(copyBat, withSaved, 3);
        else WriteLines(copyBat, withoutSaved, 2);
    }

    char first[2 * MAX_PATH + 32], second[2 * MAX_PATH + 32];
    BatchLine(first, sizeof first, "if exist %s del %s", copyBat, copyBat);
    BatchLine(second, sizeof second, "if exist %s %s", winstart, winstart);
    const char* lines[] = {first, second};
    // tmpdelkv.bat is rewritten on every preparation; a batch file that DOS runs without CALL does
    // not return, so each file hands control on to the next.
    DeleteFileA(delBat);
    WriteLines(delBat, lines, 2);
    g_reboot.batchPrepared = true;
}

bool DelayedMove(const char* from, const char* to)
{
    // A null target schedules a deletion; replacing an existing target is allowed only for moves.
    return MoveFileExA(from, to, MOVEFILE_DELAY_UNTIL_REBOOT | (to ? MOVEFILE_REPLACE_EXISTING : 0)) != 0;
}

// Schedules a deletion the host's way; only the NT delayed move can fail here, and the other kinds
// return 0 even when the edit was skipped.
int DeleteFileByKind(const char* path)
{
    switch (g_reboot.hostKind) {
    case kHostWin95: {
        char shortPath[MAX_PATH], line[MAX_PATH + 8];
        ShortForm(path, shortPath, sizeof shortPath);
        // Windows 95 deletes at restart a file named on the right of "NUL=" in "[rename]".
        std::snprintf(line, sizeof line, "NUL=%s", shortPath);
        WininitAdd(line);
        return 0;
    }
    case kHost16Bit:
    case kHostWin32s: {
        PrepareBatchFiles();
        char line[2 * MAX_PATH + 32];
        BatchLine(line, sizeof line, "if exist %s del %s", path, path);
        if (line[0]) BatchPrepend(line);
        return 0;
    }
    default:
        return DelayedMove(path, nullptr) ? 0 : -1;
    }
}

// The name part of a path.
const char* NamePart(const char* path)
{
    const char* name = path;
    // TextNext steps over double-byte characters, so a trail byte equal to '\\' or ':' is never
    // taken as a separator.
    for (const char* p = path; *p; p = TextNext(p))
        if (*p == '\\' || *p == ':') name = p + 1;
    return name;
}

}  // namespace

int RebootDetectHostKind()
{
    // The start-up flags decide first; without them, a set high bit of GetVersion means a host
    // that is not NT, split by major version into Windows 95 (above 3) and 16-bit.
    if (g_flags.platformWin95) return kHostWin95;
    if (g_flags.platformWin32s) return kHostWin32s;
    if (!g_flags.platformNT) {
        // Flags not determined yet (a program that skipped the start-up):
        // ask the system directly.
        if (GetVersion() & 0x80000000u) return (LOBYTE(LOWORD(GetVersion())) > 3) ? kHostWin95 : kHost16Bit;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // On NT the processor architecture picks the kind, and unknown architectures count as Intel.
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_ALPHA: return kHostNtAlpha;
    case PROCESSOR_ARCHITECTURE_MIPS: return kHostNtMips;
    case PROCESSOR_ARCHITECTURE_PPC: return kHostNtPowerPc;
    default: return kHostNtIntel;
    }
}

int RebootServiceInit(int hostKind, HWND mainWindow, const char* boot16Path, const char* boot32Path)
{
    // A second initialisation keeps the settings of the first one.
    if (g_reboot.initialised) return 0;
    g_reboot.hostKind = hostKind;
    g_reboot.mainWindow = mainWindow;
    SafeCopy(g_reboot.boot16, sizeof g_reboot.boot16, boot16Path ? boot16Path : "");
    SafeCopy(g_reboot.boot32, sizeof g_reboot.boot32, boot32Path ? boot32Path : "");
    // Batch lines start with "@" except under DOS versions before 5.0.
    g_reboot.echo = true;
    if (IsBatchKind(hostKind)) {
        // On the batch hosts the high word of GetVersion is read as the DOS version, with the
        // major number in its high byte.
        DWORD dos = HIWORD(GetVersion());
        if (HIBYTE(dos) < 5) g_reboot.echo = false;
    }
    RegisterWindowMessageA("KVMSG16_TERMINATE");
    RegisterWindowMessageA("KVMSG32_REBOOT");
    RegisterWindowMessageA("KVMSG32_TERMINATE");
    RegisterWindowMessageA("KVMSG32_DELETEFILE");
    RegisterWindowMessageA("KVMSG32_RENAMEFILE");
    RegisterWindowMessageA("KVMSG32_STRINGLEN");
    RegisterWindowMessageA("KVMSG32_CHARS");
    RegisterWindowMessageA("KVMSG32_DOFILEOP");
    // Every process that registers the same string gets the same message number; this one is sent
    // to the restart program's window.
    g_reboot.msgReboot16 = RegisterWindowMessageA("KVMSG16_REBOOT");
    g_reboot.initialised = true;
    return 0;
}

int RebootServiceHostKind() { return g_reboot.initialised ? g_reboot.hostKind : 0; }

int RebootSetPendingList(const char* iniPath)
{
    SafeCopy(g_reboot.pendingList, sizeof g_reboot.pendingList, iniPath ? iniPath : "");
    return 0;
}

void RebootSetFilesDirectory(const char* directory)
{
    SafeCopy(g_reboot.filesDirectory, sizeof g_reboot.filesDirectory, directory ? directory : "");
}

void RebootSetSystemCall(RebootSystemCall call) { g_systemCall = call; }
void RebootSetEcho(bool echo) { g_reboot.echo = echo; }

void RebootServiceReset()
{
    char files[MAX_PATH];
    SafeCopy(files, sizeof files, g_reboot.filesDirectory);
    // Everything is cleared, including initialised and committed, so RebootServiceInit must run
    // again before any scheduling.
    g_reboot = RebootState{};
    SafeCopy(g_reboot.filesDirectory, sizeof g_reboot.filesDirectory, files);
}

int RebootDeleteFile(const char* path)
{
    if (!KindValid() || !path || !*path) return -1;
    return DeleteFileByKind(path);
}

int RebootReplaceFile(const char* temporary, const char* target)
{
    if (!KindValid() || !temporary || !*temporary || !target || !*target) return -1;
    switch (g_reboot.hostKind) {
    case kHostWin95: {
        char shortTarget[MAX_PATH], shortTemp[MAX_PATH], line[2 * MAX_PATH + 2];
        ShortForm(target, shortTarget, sizeof shortTarget);
        ShortForm(temporary, shortTemp, sizeof shortTemp);
        std::snprintf(line, sizeof line, "%s=%s", shortTarget, shortTemp);
        WininitAdd(line);
        return 0;
    }
    case kHost16Bit:
    case kHostWin32s: {
        PrepareBatchFiles();
        // Put first, so the file reads "del" then "ren".
        char rename[3 * MAX_PATH + 32], remove[2 * MAX_PATH + 32];
        // DOS ren takes a plain name as the new name, so only the name part of the target is used.
        BatchLine(rename, sizeof rename, "if exist %s ren %s %s", temporary, temporary, NamePart(target));
        BatchLine(remove, sizeof remove, "if exist %s del %s", target, target);
        // When either line would be cut, nothing is written, so a del is never scheduled without
        // its ren.
        if (!rename[0] || !remove[0]) return -1;
        BatchPrepend(rename);
        BatchPrepend(remove);
        return 0;
    }
    default:
        return DelayedMove(temporary, target) ? 0 : -1;
    }
}

int RebootDeleteDir(const char* directory)
{
    if (!KindValid() || !directory || !*directory) return -1;
    char dir[MAX_PATH];
    SafeCopy(dir, sizeof dir, directory);
    size_t n = std::strlen(dir);
    // A trailing backslash is removed unless the path is a root such as "C:\" (length 3), and only
    // when it is a real character rather than a trail byte; "C:\Temp\" becomes "C:\Temp".
    if (n > 3 && dir[n - 1] == '\\' && TextPrev(dir, dir + n) == dir + n - 1) dir[n - 1] = '\0';
    int kind = g_reboot.hostKind;
    // On Windows 95 the files go to wininit.ini while the "rd" line goes into the batch chain.
    if (!IsNtKind(kind)) {
        // The "rd" line goes first, so the deletions put before it run first.
        PrepareBatchFiles();
        char line[MAX_PATH + 8];
        BatchLine(line, sizeof line, "rd %s", dir);
        if (line[0]) BatchPrepend(line);
    }
    char pattern[MAX_PATH + 8];
    int result = 0;
    if (std::snprintf(pattern, sizeof pattern, "%s\\*.*", dir) < static_cast<int>(sizeof pattern)) {
        // The walker gets a private heap, which is destroyed once the walk is done.
        int heap = EngHeapCreate(4096, 0);
        DirWalker* walker = heap >= 0 ? DirWalkOpen(heap, pattern, 0) : nullptr;
        if (walker) {
            DirWalkEntry entry;
            for (const char* name = DirWalkFirst(walker, &entry); name; name = DirWalkNext(walker, &entry)) {
                // This skips "." and ".." and also any other name that starts with a dot.
                if (entry.name[0] == '.') continue;
                char file[MAX_PATH + 1];
                if (std::snprintf(file, sizeof file, "%s%s", entry.directory, entry.name) >= static_cast<int>(MAX_PATH))
                    continue;
                // One failed deletion makes the result -1, but the walk goes on with the other
                // files.
                if (DeleteFileByKind(file) != 0) result = -1;
            }
            DirWalkClose(walker);
        }
        if (heap >= 0) EngHeapDestroy(heap);
    }
    // On NT the directory itself is scheduled after its files.
    if (IsNtKind(kind) && !DelayedMove(dir, nullptr)) result = -1;
    return result;
}

int RebootListCommit()
{
    // The list is committed only once per state, even when the first commit partly failed.
    if (g_reboot.committed) return -1;
    int result = 0;
    for (int i = 0; i < RestartListCount(); ++i) {
        const RestartListEntry* e = RestartListAt(i);
        if (!e) continue;
        // A failed entry marks the result -1 and is skipped, and its shared count is left
        // unchanged.
        if (RebootReplaceFile(e->temporary, e->target) != 0) {
            result = -1;
            continue;
        }
        // Unless the entry is flagged as not shared, the target's shared count is raised; the
        // second argument is true when the target already existed.
        if (!(e->flags & kRestartNotShared)) SharedFileCountRaise(e->target, !(e->flags & kRestartTargetNew));
    }
    g_reboot.committed = true;
    return result;
}

namespace {

// Every file named in the pending-deletions list is deleted at restart:
// sections "file0" to "file19", keys "main" and "alt0" to "alt99".
void ReadPendingList()
{
    // The list is read at most once per state, even when it is absent.
    if (g_reboot.pendingRead) return;
    g_reboot.pendingRead = true;
    const char* ini = g_reboot.pendingList;
    if (!ini[0] || GetFileAttributesA(ini) == INVALID_FILE_ATTRIBUTES) return;
    // The scan ends at the first section without "main", and within a section at the first missing
    // "altN"; for example, with alt0 and alt1 present but alt2 missing, alt5 is never read. Empty
    // values are skipped without ending the scan.
    for (int s = 0; s < 20; ++s) {
        char section[16];
        std::snprintf(section, sizeof section, "file%d", s);
        char value[MAX_PATH];
        GetPrivateProfileStringA(section, "main", kMissing, value, sizeof value, ini);
        if (lstrcmpA(value, kMissing) == 0) break;
        if (value[0]) RebootDeleteFile(value);
        for (int k = 0; k < 100; ++k) {
            char key[16];
            std::snprintf(key, sizeof key, "alt%d", k);
            GetPrivateProfileStringA(section, key, kMissing, value, sizeof value, ini);
            if (lstrcmpA(value, kMissing) == 0) break;
            if (value[0]) RebootDeleteFile(value);
        }
    }
}

UINT ExitFlags(int option, bool* ok)
{
    *ok = true;
    switch (option) {
    case 1:
    // Options 1 and kRebootOptionRestart both restart; any unknown option leaves *ok false, and
    // RebootRequest then returns -1.
    case kRebootOptionRestart: return EWX_REBOOT;
    case kRebootOptionShutdown: return EWX_SHUTDOWN;
    case kRebootOptionLogOff: return EWX_LOGOFF;
    default: *ok = false; return 0;
    }
}

bool EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

// The 16-bit hosts: the restart program performs the restart when its
// window receives the request.
int RequestThroughBootProgram(int option)
{
    char commandLine[MAX_PATH + 3];
    // A path with a blank is quoted unless it is quoted already, so CreateProcessA does not split
    // it at the blank.
    bool blank = std::strchr(g_reboot.boot16, ' ') != nullptr && g_reboot.boot16[0] != '"';
    std::snprintf(commandLine, sizeof commandLine, blank ? "\"%s\"" : "%s", g_reboot.boot16);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    if (!g_reboot.boot16[0] || !CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    DWORD start = GetTickCount();
    HWND window = nullptr;
    MSG msg;
    // The window is polled every 20 ms for up to kBootWindowWaitMs; the unsigned subtraction stays
    // right when GetTickCount wraps around.
    while (!(window = FindWindowA(kBootWindow, kBootWindow)) && GetTickCount() - start < kBootWindowWaitMs) {
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(20);
    }
    if (!window) return -1;
    // The result is whatever the restart program's window returns for the request.
    return static_cast<int>(SendMessageA(window, g_reboot.msgReboot16, static_cast<WPARAM>(option), 0));
}

}  // namespace

int RebootRequest(int option)
{
    if (!KindValid()) return -1;
    // The pending deletions are scheduled just before the restart request.
    ReadPendingList();
    // Set before the request and cleared again when it fails, so RestartInProgress stays true only
    // after a request that succeeded.
    g_reboot.restartInProgress = true;
    int result = -1;
    int kind = g_reboot.hostKind;
    if (IsBatchKind(kind)) {
        result = RequestThroughBootProgram(option);
    } else {
        bool known = false;
        UINT flags = ExitFlags(option, &known);
        if (known) {
            RebootSystemCall call = g_systemCall ? g_systemCall : DefaultSystemCall;
            DWORD reason = SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION | SHTDN_REASON_FLAG_PLANNED;
            // When the first call fails on NT, the shutdown privilege is enabled and the call is
            // tried exactly once more.
            if (call(flags, reason)) result = 0;
            else if (IsNtKind(kind) && EnableShutdownPrivilege() && call(flags, reason)) result = 0;
        }
    }
    if (result < 0) g_reboot.restartInProgress = false;
    return result;
}

bool RestartInProgress() { return g_reboot.restartInProgress; }

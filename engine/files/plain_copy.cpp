// Plain copy and removal.  Files move in blocks of 8192 bytes while a
// progress callback watches (so it sees every block), in blocks of 64 KiB
// otherwise, with the interface kept alive between blocks; each target is written whole or not
// at all (a failed file is deleted, programs go through a ".728" name), and
// searches never enter a link, so nothing outside the given tree is read,
// written or removed.
#include "files/plain_copy.h"

#include <cstring>

#include "core/engine_list.h"
#include "core/executor.h"
#include "core/message_loop.h"
#include "core/predefined_vars.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/directory_ops.h"
#include "files/dos_time.h"
#include "files/file_io.h"
#include "files/file_version.h"
#include "files/files_hooks.h"
#include "files/media_db.h"
#include "files/path_string.h"
#include "files/recursive_find.h"
#include "files/restart_list.h"
#include "files/shared_files_hook.h"
#include "files/transfer.h"
#include "files/wildcard.h"

namespace {

constexpr uint32_t kCopyBlock = 8192;          // with a progress callback
constexpr uint32_t kCopyLargeBlock = 65536;    // without one: fewer system calls per file
constexpr uint32_t kRawChunk = 16384;
constexpr uint32_t kRawReserve = 4196;
constexpr DWORD kPumpIntervalMs = 8;

struct CopyHooks {
    CopyProgressCallback progress;
    uintptr_t user;
    CopyDestinationCallback destination;
    MediaReadOnlyQuery readOnlyQuery;
    MediaFreeSpaceQuery freeSpaceQuery;
};

// The figures of the running copy.
struct CopyStatus {
    int barStart, barEnd, barPosition;
    uint64_t total, done;
    uint32_t fileSize, fileDone;
    char target[MAX_PATH];
    int readOnlyAnswer;
};

// The free space of the drive being written to, asked once per operation
// and drive and then counted down by the bytes written; asked again whenever
// the count says a file might not fit, so a full drive is still refused.
struct SpaceEstimate {
    char drive;  // the drive letter, 0 when nothing is known
    uint64_t bytes;
};

CopyHooks g_hooks;
CopyStatus g_status;
SpaceEstimate g_space;
DWORD g_lastPump;
uint8_t g_block[kCopyLargeBlock];

bool HasExtension(const char* path, const char* ext)
{
    char e[MAX_PATH];
    return PathExtPart(path, e) && lstrcmpiA(e, ext) == 0;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const char* path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

uint32_t SizeOfPath(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
    return data.nFileSizeHigh ? 0xFFFFFFFFu : data.nFileSizeLow;
}

bool AbortRequested() { return MediaAbortRequested() || g_run.abortPending; }

// The free bytes of the drive `path` is on: from the estimate when it says
// there is room for `need` bytes, else asked of the system.  Paths without a
// drive letter are always asked.
uint64_t FreeBytesFor(const char* path, uint64_t need)
{
    char drive = path[0] && path[1] == ':' ? path[0] : 0;
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    if (drive && g_space.drive == drive && g_space.bytes >= need) return g_space.bytes;
    uint64_t bytes = DriveFreeBytes(path, nullptr);
    g_space.drive = drive;
    g_space.bytes = bytes;
    return bytes;
}

// Counts `written` bytes off the estimate.
void SpaceUsed(uint64_t written) { g_space.bytes = g_space.bytes > written ? g_space.bytes - written : 0; }

void Pump()
{
    DWORD now = GetTickCount();
    if (now - g_lastPump < kPumpIntervalMs) return;
    g_lastPump = now;
    RunMessageLoop(kLoopDrain);
}

void StatusText(const char* text)
{
    const TransferDisplays& d = TransferDisplaysGet();
    if (d.statusText) d.statusText(text);
}

void FileBar(int percent)
{
    const TransferDisplays& d = TransferDisplaysGet();
    if (d.fileBar) d.fileBar(percent);
}

// Starts the figures of one operation of `total` bytes.
void StatusBegin(uint64_t total)
{
    const TransferDisplays& d = TransferDisplaysGet();
    TransferFigures figures;
    TransferGetFigures(&figures);
    g_status.barStart = d.statusBarPosition ? d.statusBarPosition() : figures.barPosition;
    g_status.barEnd = figures.barEnd;
    g_status.barPosition = g_status.barStart;
    g_status.total = total;
    g_status.done = 0;
}

// The status window's bar: start + percent done of (end - start), capped at end.
void StatusBar()
{
    if (!(TransferStatusFlags() & kTransferDriveBar)) return;
    CopyStatus& s = g_status;
    uint64_t hundredth = s.total / 100;
    uint64_t percent = hundredth ? (s.done / 100) * 100 / hundredth : (s.total ? s.done * 100 / s.total : 100);
    int64_t position = s.barStart + static_cast<int64_t>(percent) * (s.barEnd - s.barStart) / 100;
    if (s.barEnd >= s.barStart ? position > s.barEnd : position < s.barEnd) position = s.barEnd;
    if (position == s.barPosition) return;
    s.barPosition = static_cast<int>(position);
    const TransferDisplays& d = TransferDisplaysGet();
    if (d.statusBar) d.statusBar(s.barPosition);
}

// A finished operation: the status window's bar at its end, also when
// skipped files (or sources that shrank since they were listed) left the
// bytes counted below the total.
void StatusComplete() { TransferStatusBarToEnd(&g_status.barPosition, g_status.barEnd); }

// The progress callback; 0 to go on, -37 when it stops the copy.
int Report(uint32_t final)
{
    if (!g_hooks.progress) return 0;
    if (g_hooks.user == 0) return kCopyCallbackRefused;
    return g_hooks.progress(g_hooks.user, g_status.target, g_status.fileSize, 0, g_status.fileDone, final) == 0
               ? kCopyStopped
               : 0;
}

// A stop ends in the engine's abort handling when an abort is pending.
int Stopped(ScriptContext* context)
{
    if (context && g_run.abortPending) AbortCheck(context);
    return kCopyStopped;
}

// Copies the open source into the open target in blocks.
int CopyData(FileHandle in, FileHandle out, const char* target)
{
    const uint32_t block = g_hooks.progress ? kCopyBlock : kCopyLargeBlock;
    for (;;) {
        uint32_t length = block;
        if (FileReadBlock(in, g_block, &length) < 0) return kCopyFailed;
        if (length == 0) break;
        uint32_t written = length;
        if (FileWriteBlock(out, g_block, &written) < 0) {
            g_space.drive = 0;
            return DriveFreeBytes(target, nullptr) < length ? kCopyDiskFull : kCopyWriteError;
        }
        if (written != length) return kCopyFailed;
        SpaceUsed(length);
        g_status.fileDone += length;
        g_status.done += length;
        FileBar(g_status.fileSize ? static_cast<int>(static_cast<uint64_t>(g_status.fileDone) * 100 / g_status.fileSize)
                                  : 100);
        StatusBar();
        int r = Report(0);
        if (r != 0) return r;
        Pump();
        if (AbortRequested()) return kCopyStopped;
    }
    FileBar(100);
    return Report(1);
}

// Opens the source and creates `written` (the target or its stand-in) after
// the same-file and space tests.
int OpenPair(const char* source, const char* target, const char* written, bool writtenAbsent, FileHandle* in,
             FileHandle* out)
{
    if (PathSameFile(source, target)) return kCopySameFile;
    *in = FileOpen(source, kFileModeRead);
    if (*in == kNoFile) return kCopyNoSource;
    uint32_t size = FileSizeOf(*in);
    uint64_t need = size ? size : 1;
    WIN32_FILE_ATTRIBUTE_DATA old;
    bool existed = !writtenAbsent && GetFileAttributesExA(written, GetFileExInfoStandard, &old) != 0;
    uint64_t freed = existed ? (old.nFileSizeHigh ? 0xFFFFFFFFull : old.nFileSizeLow) + 512ull : 0;
    uint64_t room = FreeBytesFor(written, need > freed ? need - freed : 0) + freed;
    if (room < need) {
        FileClose(*in);
        return kCopyDiskFull;
    }
    *out = FileOpen(written, kFileModeCreate);
    if (*out == kNoFile) {
        FileClose(*in);
        return existed ? kCopyCannotReplace : kCopyCannotCreate;
    }
    g_status.fileSize = size;
    g_status.fileDone = 0;
    return 0;
}

// Writes one file: to `written` (a name beside an in-use target, or the
// target), programs through ".728"; the source's date and time are kept.
// `absent`: the caller has just found that `written` does not exist.
int CopyOne(const char* source, const char* target, const char* written, bool viaTemp, ScriptContext* context,
            bool absent = false)
{
    char path[MAX_PATH];
    SafeCopy(path, sizeof path, written);
    bool program = viaTemp && (HasExtension(target, "EXE") || HasExtension(target, "COM"));
    if (program && !PathSetExt(path, "728")) return kCopyCannotCreate;
    SafeCopy(g_status.target, sizeof g_status.target, target);
    FileHandle in = kNoFile, out = kNoFile;
    int r = OpenPair(source, target, path, absent && !program, &in, &out);
    if (r != 0) return r;
    if (TransferStatusFlags() & kTransferShowNames) StatusText(target);
    r = CopyData(in, out, path);
    uint16_t date, time;
    if (r == 0 && FileHandleDosTimeGet(in, &date, &time)) FileHandleDosTimeSet(out, date, time);
    FileClose(in);
    if (FileClose(out) != 0 && r == 0) r = kCopyWriteError;
    if (r != 0) {
        FileDelete(path);
        return r == kCopyStopped ? Stopped(context) : r;
    }
    if (program) {
        if (FileMove(path, written) != 0) {
            FileDelete(written);
            if (FileMove(path, written) != 0) {
                FileDelete(path);
                return Stopped(context);
            }
        }
    }
    return 0;
}

// The questions for an existing target that will be replaced: 0 to copy,
// 1 to skip, or a code.
int AskAboutTarget(const char* target, uint32_t size)
{
    if (!Exists(target) || !g_hooks.readOnlyQuery || !g_hooks.freeSpaceQuery) return 0;
    const MediaHooks& media = MediaHooksGet();
    int spaceAnswer = 1;
    if (g_hooks.freeSpaceQuery(media.owner, target, &spaceAnswer, size, media.context) != 0) return kCopyStopped;
    if (g_status.readOnlyAnswer == 0) g_status.readOnlyAnswer = 1;
    int asked = 0;
    if (g_hooks.readOnlyQuery(media.owner, target, &g_status.readOnlyAnswer, &asked, media.context) != 0)
        return kCopyFailed;
    if (asked && (g_status.readOnlyAnswer == 0 || g_status.readOnlyAnswer == 3)) return 1;
    return 0;
}

bool IsRelative(const char* path) { return !PathIsFullyQualified(path); }

EngineList* NewStringList() { return ListCreate(0); }

// The version (most significant half first) of a file; false when it has none.
bool VersionOf(const char* path, uint64_t* version)
{
    uint32_t high = 0, low = 0;
    QuietErrors quiet;
    if (FileVersionGet(path, &high, &low) != 0) return false;
    *version = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

// XCopyFiles' update rule: true when the source replaces the target.
bool UpdateWanted(const char* source, const char* target, uint32_t options)
{
    if (!(options & (kXCopyNewerDate | kXCopyNewerVersion))) return true;
    FileHandle probe = FileOpen(target, kFileModeRead);
    if (probe == kNoFile) return true;
    FileClose(probe);
    bool dateTest = (options & kXCopyNewerDate) != 0;
    if (options & kXCopyNewerVersion) {
        uint64_t targetVersion, sourceVersion;
        if (!VersionOf(target, &targetVersion)) return true;
        if (VersionOf(source, &sourceVersion)) {
            if (targetVersion < sourceVersion) return true;
            if (targetVersion > sourceVersion) return false;
            if (options & kXCopyEqualToo) return true;
            if (!(options & kXCopyNewerDate)) return false;
        }
        dateTest = true;
    }
    if (!dateTest) return true;
    uint16_t td, tt, sd, st;
    if (!FileDosTimeGet(target, &td, &tt)) return true;
    if (!FileDosTimeGet(source, &sd, &st)) return false;
    if (sd != td) return sd > td;
    if (st != tt) return st > tt;
    return (options & kXCopyEqualToo) != 0;
}

// The files matching a pattern (no directories), their sizes added up.
int CollectMatches(const char* pattern, EngineList* names, uint64_t* total)
{
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return 0;
    char directory[MAX_PATH];
    PathDirPart(pattern, directory);
    do {
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        DWORD a = data.dwFileAttributes;
        const DWORD usual = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL;
        if (a != 0 && !(a & usual)) continue;
        char path[MAX_PATH];
        if (!PathJoinName(path, directory, data.cFileName)) continue;
        if (!ListAppend(names, path)) {
            FindClose(h);
            return kCopyNoMemory;
        }
        *total += data.nFileSizeHigh ? 0xFFFFFFFFu : data.nFileSizeLow;
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return 0;
}

// Makes the directory a target goes into.
bool MakeTargetDirectory(const char* directory) { return !*directory || DirCreateTree(directory) != 0; }

}  // namespace

int CopySetHook(int kind, uintptr_t value)
{
    switch (kind) {
    case kCopyHookProgress: g_hooks.progress = reinterpret_cast<CopyProgressCallback>(value); return 0;
    case kCopyHookUser: g_hooks.user = value; return 0;
    case kCopyHookDestination: g_hooks.destination = reinterpret_cast<CopyDestinationCallback>(value); return 0;
    case kCopyHookReadOnlyQuery: g_hooks.readOnlyQuery = reinterpret_cast<MediaReadOnlyQuery>(value); return 0;
    case kCopyHookFreeSpaceQuery: g_hooks.freeSpaceQuery = reinterpret_cast<MediaFreeSpaceQuery>(value); return 0;
    default: return -1;
    }
}

int CopyFiles(const char* source, const char* target, ScriptContext* context)
{
    if (!source || !*source || IsRelative(source)) return kCopyNoSource;
    if (!target || !*target || IsRelative(target)) return kCopyCannotCreate;
    char sourceName[MAX_PATH], targetName[MAX_PATH], destination[MAX_PATH];
    if (!PathNamePart(source, sourceName) || !PathNamePart(target, targetName)) return kCopyFailed;
    bool wild = PathHasWildcards(sourceName) != 0;
    SafeCopy(destination, sizeof destination, target);
    if (wild && *targetName && PathHasWildcards(targetName)) PathDirPart(target, destination);
    if (!wild && PathHasWildcards(targetName)) return kCopyCannotCreate;

    EngineList* names = NewStringList();
    if (!names) return kCopyNoMemory;
    uint64_t total = 0;
    int r = 0;
    if (wild) {
        r = CollectMatches(source, names, &total);
    } else if (Exists(source) && !IsDirectory(source)) {
        if (!ListAppend(names, source)) r = kCopyNoMemory;
        total = SizeOfPath(source);
    }
    if (r == 0 && ListCount(names) == 0) {
        TrySetStringVar(kStrErrorFileName, source);
        r = kCopyNoSource;
    }
    // A wildcard set (or a single file given a directory) goes into the
    // destination directory under each file's own name.
    bool intoDirectory = wild || IsDirectory(destination) || destination[std::strlen(destination) - 1] == '\\';
    char directory[MAX_PATH];
    if (r == 0) {
        if (intoDirectory) SafeCopy(directory, sizeof directory, destination);
        else PathDirPart(destination, directory);
        PathTrimSlash(directory);
        if (!MakeTargetDirectory(directory)) r = kCopyNoDirectory;
    }
    StatusBegin(total);
    g_status.readOnlyAnswer = 1;
    g_space.drive = 0;
    for (const char* file = r == 0 ? static_cast<const char*>(ListFirst(names)) : nullptr; file && r == 0;
         file = static_cast<const char*>(ListNext(names))) {
        char to[MAX_PATH];
        SafeCopy(to, sizeof to, intoDirectory ? directory : destination);
        if (intoDirectory && !PathDestFile(file, to)) {
            r = kCopyCannotCreate;
            break;
        }
        int ask = AskAboutTarget(to, SizeOfPath(file));
        if (ask < 0) {
            r = ask == kCopyStopped ? Stopped(context) : ask;
            break;
        }
        if (ask == 1) continue;
        r = CopyOne(file, to, to, true, context);
        if (r == 0) g_filesHooks.logCopiedFile(to, 0, false);
    }
    ListDestroy(names);
    if (r == 0) StatusComplete();
    StatusText("");
    return r;
}

int XCopyFiles(const char* source, const char* target, uint32_t options, ScriptContext* context)
{
    if (!source || !*source || IsRelative(source)) return kCopyNoSource;
    if (!target || !*target || IsRelative(target)) return kCopyCannotCreate;
    char sourceDir[MAX_PATH], sourceName[MAX_PATH], targetName[MAX_PATH], destination[MAX_PATH];
    if (!PathNamePart(source, sourceName) || !*sourceName) return kCopyNoSource;
    if (!PathDirPart(source, sourceDir) || !PathEnsureSlash(sourceDir, 1)) return kCopyFailed;
    if (!PathNamePart(target, targetName)) return kCopyFailed;
    bool wild = PathHasWildcards(sourceName) != 0;
    SafeCopy(destination, sizeof destination, target);
    if (wild) {
        if (PathHasWildcards(targetName)) PathDirPart(target, destination);
    } else {
        if (PathHasWildcards(targetName)) return kCopyCannotCreate;
        if (lstrcmpiA(targetName, sourceName) == 0) PathDirPart(target, destination);
    }
    PathTrimSlash(destination);

    // The relative paths of every matching file, and their total size.
    RecursiveFind find{};
    int flags = kFindFiles | ((options & kXCopySubdirectories) ? kFindRecurse : 0);
    if (RecursiveFindStart(&find, sourceDir, sourceName, flags) != 0) return kCopyFailed;
    EngineList* names = NewStringList();
    if (!names) {
        RecursiveFindEnd(&find);
        return kCopyNoMemory;
    }
    uint64_t total = 0;
    int r = 0;
    size_t dirLength = std::strlen(sourceDir);
    char found[MAX_PATH];
    DWORD attributes = 0;
    uint32_t foundSize = 0;
    while (r == 0 && RecursiveFindNext(&find, found, sizeof found, &attributes, &foundSize) == 0) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // a link is not copied through
        if (std::strlen(found) <= dirLength || CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, found,
                                                              static_cast<int>(dirLength), sourceDir,
                                                              static_cast<int>(dirLength)) != CSTR_EQUAL) {
            r = kCopyOutsideSource;
            break;
        }
        if (!ListAppend(names, found + dirLength)) r = kCopyNoMemory;
        total += foundSize;
        Pump();
        if (AbortRequested()) r = Stopped(context);
    }
    RecursiveFindEnd(&find);
    if (r == 0 && ListCount(names) == 0) r = kCopyFailed;

    StatusBegin(total);
    g_status.readOnlyAnswer = 1;
    g_space.drive = 0;
    // The directory the previous file went into: made already.
    char made[MAX_PATH] = "";
    for (const char* rel = r == 0 ? static_cast<const char*>(ListFirst(names)) : nullptr; rel && r == 0;
         rel = static_cast<const char*>(ListNext(names))) {
        char from[MAX_PATH], to[MAX_PATH], directory[MAX_PATH];
        if (!PathJoinName(from, sourceDir, rel)) {
            r = kCopyFailed;
            break;
        }
        // The size is asked only where it is needed: the copy itself takes
        // it from the open file.
        uint32_t size = g_hooks.destination ? SizeOfPath(from) : 0;
        bool sized = g_hooks.destination != nullptr;
        SafeCopy(directory, sizeof directory, destination);
        if (g_hooks.destination) {
            char name[MAX_PATH];
            PathNamePart(rel, name);
            if (g_hooks.destination(g_hooks.user, directory, name, size) == 0) {
                r = kCopyCallbackRefused;
                break;
            }
            directory[MAX_PATH - 1] = '\0';
            if (IsRelative(directory)) {
                r = kCopyCallbackRefused;
                break;
            }
        }
        if (!PathJoinName(to, directory, rel)) {
            r = kCopyCannotCreate;
            break;
        }
        char toDirectory[MAX_PATH];
        PathDirPart(to, toDirectory);
        if (!*made || lstrcmpiA(toDirectory, made) != 0) {
            if (!MakeTargetDirectory(toDirectory)) {
                r = kCopyNoDirectory;
                break;
            }
            SafeCopy(made, sizeof made, toDirectory);
        }
        bool existed = Exists(to);
        bool copy = UpdateWanted(from, to, options);
        bool inUse = false;
        char written[MAX_PATH];
        SafeCopy(written, sizeof written, to);
        if (copy && existed && (options & (kXCopyShared | kXCopyInUse))) {
            int t = LockedTempName(to, written, sizeof written);
            if (t < 0) {
                r = kCopyFailed;
                break;
            }
            inUse = t == 1;
        }
        // A target that did not exist raises no question.
        if (copy && !inUse && existed) {
            if (!sized) {
                size = SizeOfPath(from);
                sized = true;
            }
            int ask = AskAboutTarget(to, size);
            if (ask < 0) {
                r = ask == kCopyStopped ? Stopped(context) : ask;
                break;
            }
            if (ask == 1) copy = false;
        }
        bool shared = (options & kXCopyShared) != 0;
        if (!copy) {
            if (shared) SharedFileCountRaise(to, existed);
            g_filesHooks.logCopiedFile(to, 0, shared);
            g_status.done += sized ? size : SizeOfPath(from);
            StatusBar();
            continue;
        }
        r = CopyOne(from, to, written, !inUse, context, !existed && !inUse);
        if (r != 0) break;
        if (options & (kXCopyShared | kXCopyInUse)) {
            int s = 0;
            if (inUse) {
                uint32_t restart = existed ? 0 : kRestartTargetNew;
                if (!shared) restart |= kRestartNotShared;
                s = ScheduleReplace(written, to, restart);
            } else if (shared) {
                s = SharedFileCountRaise(to, existed);
            }
            if (s != 0) {
                if (inUse) FileDelete(written);
                r = kCopyFailed;
                break;
            }
        }
        bool logShared = shared && !(options & kXCopyInUse);
        g_filesHooks.logCopiedFile(to, (options & kXCopyRegister) ? 0x20 : 0, logShared);
        if (inUse) g_filesHooks.logCopiedFile(written, 64, false);
        if (!existed && (options & kXCopyRegister) && SelfRegisterFile(to) != 0) r = kCopySelfRegister;
    }
    ListDestroy(names);
    if (r == 0) StatusComplete();
    StatusText("");
    return r;
}

int FileCopyRaw(const char* source, const char* target, uintptr_t value, RawCopyProgress progress)
{
    if (!source || !target || !*source || IsRelative(target)) return -1;
    FileHandle in = FileOpen(source, kFileModeRead);
    if (in == kNoFile) return -1;
    uint32_t size = FileSizeOf(in);
    uint64_t room = DriveFreeBytes(target, nullptr);
    if (room < static_cast<uint64_t>(size) + kRawReserve) {
        FileClose(in);
        return -2;
    }
    FileHandle out = FileOpen(target, kFileModeRecreate);
    if (out == kNoFile) {
        FileClose(in);
        return -1;
    }
    static uint8_t buffer[kRawChunk + 1];
    uint32_t done = 0;
    int r = 0;
    for (;;) {
        uint32_t length = kRawChunk;
        if (FileReadBlock(in, buffer, &length) < 0) {
            r = -1;
            break;
        }
        if (length == 0) break;
        uint32_t written = length;
        if (FileWriteBlock(out, buffer, &written) < 0 || written != length) {
            r = -1;
            break;
        }
        done += length;
        if (progress) progress(value, done, size);
    }
    if (r == 0 && done != size) r = -1;  // the source ended early
    FileClose(in);
    if (FileClose(out) != 0) r = -1;
    if (r != 0) {
        FileDelete(target);
        return r;
    }
    uint16_t date, time;
    if (FileDosTimeGet(source, &date, &time)) FileDosTimeSet(target, date, time);
    return 0;
}

int DeleteFiles(const char* pattern, bool subdirectories)
{
    if (!pattern || !*pattern || IsRelative(pattern)) return -1;
    char directory[MAX_PATH], name[MAX_PATH];
    if (!PathDirPart(pattern, directory) || !PathNamePart(pattern, name) || !*name) return -1;
    if (!IsDirectory(directory)) return -1;
    RecursiveFind find{};
    if (RecursiveFindStart(&find, directory, name, kFindFiles | (subdirectories ? kFindRecurse : 0)) != 0) return -1;
    int r = 0;
    char path[MAX_PATH];
    DWORD a = 0;
    const DWORD found = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    while (RecursiveFindNext(&find, path, sizeof path, &a) == 0) {
        if (a != 0 && !(a & found)) continue;  // hidden-only and system-only files are not found
        if (!DeleteFileA(path)) r = -1;
    }
    RecursiveFindEnd(&find);
    return r;
}

int DeleteTree(const char* directory, bool withContents)
{
    if (!directory || !*directory || IsRelative(directory)) return -1;
    char top[MAX_PATH];
    if (SafeCopy(top, sizeof top, directory) >= sizeof top - 1) return -1;
    PathTrimSlash(top);
    // Never a drive root, the Windows directory or the system directory.
    if (PathIsDriveSpec(top) || PathIsRootDir(top)) return -1;
    char unc[MAX_PATH], rest[MAX_PATH];
    if (PathSplitUnc(top, unc, rest) && lstrcmpA(rest, "\\") == 0) return -1;
    char windows[MAX_PATH], system[MAX_PATH];
    if (GetWindowsDirectoryA(windows, sizeof windows) && (PathTrimSlash(windows), lstrcmpiA(windows, top) == 0)) return -1;
    if (GetSystemDirectoryA(system, sizeof system) && (PathTrimSlash(system), lstrcmpiA(system, top) == 0)) return -1;

    DWORD a = GetFileAttributesA(top);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    // A link given as the tree is removed as a link.
    if (!withContents || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return RemoveDirectoryA(top) ? 0 : -1;

    char pattern[MAX_PATH];
    if (!PathJoinName(pattern, top, "*.*")) return -1;
    int r = DeleteFiles(pattern, true);
    EngineList* directories = NewStringList();
    if (!directories || !ListAppend(directories, top)) {
        ListDestroy(directories);
        return -1;
    }
    RecursiveFind find{};
    if (RecursiveFindStart(&find, top, "*", kFindDirectories | kFindRecurse) == 0) {
        char path[MAX_PATH];
        while (RecursiveFindNext(&find, path, sizeof path) == 0)
            if (!ListAppend(directories, path)) r = -1;
        RecursiveFindEnd(&find);
    }
    // Children before their parents.
    for (const char* d = static_cast<const char*>(ListLast(directories)); d;
         d = static_cast<const char*>(ListPrevious(directories))) {
        if (!RemoveDirectoryA(d)) r = -1;
        if (ListIsFirst(directories)) break;
    }
    ListDestroy(directories);
    return r;
}

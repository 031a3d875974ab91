// The engine side of the uninstall log: binding the nine log operations,
// opening a log (and merging it with an earlier log of the same product),
// recording changes with duplicate suppression and component tags, saving,
// and the built-ins that start logging.
#include "config/uninstall_log.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "config/app_info.h"
#include "config/shared_files.h"
#include "config/system_bindings.h"
#include "core/executor.h"
#include "core/heap.h"
#include "core/startup_settings.h"
#include "core/string_hash.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/directory_ops.h"
#include "files/support_files.h"
#include "formats/uninstall_log.h"
#include "core/ui_features.h"

namespace {

// The computer a registry record names while LogAddRegistryChange records it.
const char* g_recordComputer = nullptr;
// The key under "Uninstall" that UninstallStart registered.
char g_uninstallKeyName[1024] = "";

// The nine operations, with the outside library's calling convention.
struct LogOps {
    // Mode is a bit set: kModeCreate (3) has the 2 bit set and kModeRead (5) does not, so
    // StoreCreate probes the service control manager only for a new log.
    void*(WINAPI* create)(int reserved, const char* path, int mode);
    int(WINAPI* destroy)(void* log);
    int(WINAPI* save)(void* log, const char* name);
    int(WINAPI* addOp)(void* log, const char* kind, unsigned mask, const char* text, uint32_t number,
                       const char* const* items, size_t itemCount);
    int(WINAPI* setCmd)(void* log, const char* kind);
    // List items come back one by one through sink with sinkContext; which is kLogGetFirst for the
    // first call and kLogGetNext after.
    int(WINAPI* getOp)(void* log, char* kind, size_t kindSize, unsigned* mask, char* text, size_t textSize,
                       uint32_t* number, kvfmt::LogItemSink sink, void* sinkContext, int which);
    // For slots 5, 6 and 7 the value pointer carries a number, not text; StoreSetInfo and
    // LogFinish both follow this.
    int(WINAPI* setInfo)(void* log, int slot, const char* value);
    // LogFinish takes a result above zero from a string slot as a value it can copy, and takes the
    // result itself as the number for slots 5 to 7.
    long long(WINAPI* queryInfo)(void* log, int slot, char* buffer, size_t size);
    int(WINAPI* error)();
};

// The engine's own store behind the same signatures.
// A new log is marked as installed by an administrator when the service
// control manager opens with read, write and execute access.
void* WINAPI StoreCreate(int reserved, const char* path, int mode)
{
    uint32_t flags = 0;
    if (mode & 2) {
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
        if (manager) {
            flags = kvfmt::kLogFlagAdministrator;
            CloseServiceHandle(manager);
        }
    }
    // A failed probe leaves flags at 0, so the log is not marked as installed by an administrator.
    return kvfmt::LogCreate(reserved, path, mode, nullptr, flags);
}
int WINAPI StoreDestroy(void* log) { return kvfmt::LogDestroy(static_cast<kvfmt::LogHandle*>(log)); }
int WINAPI StoreSave(void* log, const char* name) { return kvfmt::LogSave(static_cast<kvfmt::LogHandle*>(log), name); }
int WINAPI StoreAddOp(void* log, const char* kind, unsigned mask, const char* text, uint32_t number,
                      const char* const* items, size_t count)
{
    return kvfmt::LogAddOp(static_cast<kvfmt::LogHandle*>(log), kind, mask, text, number, items, count);
}
int WINAPI StoreSetCmd(void* log, const char* kind) { return kvfmt::LogSetCmd(static_cast<kvfmt::LogHandle*>(log), kind); }
int WINAPI StoreGetOp(void* log, char* kind, size_t kindSize, unsigned* mask, char* text, size_t textSize,
                      uint32_t* number, kvfmt::LogItemSink sink, void* context, int which)
{
    return kvfmt::LogGetOp(static_cast<kvfmt::LogHandle*>(log), kind, kindSize, mask, text, textSize, number, sink,
                           context, which);
}
int WINAPI StoreSetInfo(void* log, int slot, const char* value)
{
    auto* h = static_cast<kvfmt::LogHandle*>(log);
    // The number is recovered from the pointer bits and cut to 32 bits; LogFinish passes it the
    // same way.
    if (slot == 5 || slot == 6 || slot == 7)
        return kvfmt::LogSetInfoNumber(h, slot, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    return kvfmt::LogSetInfo(h, slot, value);
}
long long WINAPI StoreQueryInfo(void* log, int slot, char* buffer, size_t size)
{
    return kvfmt::LogQueryInfo(static_cast<kvfmt::LogHandle*>(log), slot, buffer, size);
}
int WINAPI StoreError() { return kvfmt::LogError(); }

// The built-in store is the default; UninstallLogLibraryLoad starts from it and UninstallLogClose
// returns to it.
const LogOps kStore = {StoreCreate, StoreDestroy, StoreSave, StoreAddOp, StoreSetCmd,
                       StoreGetOp,  StoreSetInfo, StoreQueryInfo, StoreError};

// Indexed by the kind constants; entry 0 is null, so a kind used as an index must lie in 1 to 12.
const char* const kKindNames[13] = {nullptr, "CF", "CSF", "CDR", "CRK", "SRK", "CPG",
                                    "API",   "RPI", "URK", "MRK", "INI", "DSR"};
constexpr int kModeCreate = 3;
constexpr int kModeRead = 5;

// One instance, g, holds all logging state; at most one new log and one earlier log are open at a
// time.
struct LogState {
    LogOps ops;
    HMODULE library;
    void* log;
    // The earlier log of the same product, open for reading only while a merge is under way.
    void* earlier;
    char earlierPath[MAX_PATH + 1];
    // The earlier file's attributes, restored after the merged log replaces it, if they were
    // changed.
    DWORD earlierAttributes;
    bool attributesChanged;
    // The record text of every earlier record except URK and MRK, so LogAddChange can drop
    // repeats.
    StringHash* earlierTexts;
    EngineList* pending;     // created directories waiting for a log
    // Where the new log is written; after a merge LogFinish changes it to the earlier log's path.
    char path[MAX_PATH + 1];
    // When set, each change also writes a CMPT record naming the current media and component.
    bool tagging;
    // Set by LogFinish so a second finish is refused until LogClose clears it.
    bool saved;
} g = {kStore, nullptr, nullptr, nullptr, "", 0, false, nullptr, nullptr, "", false, false};

// The text a record is known by: kind;text;mask;number; and each list item
// followed by ';'.
void RecordText(const char* kind, unsigned mask, const char* text, uint32_t number, const char* const* items,
                size_t count, char* out, size_t size)
{
    char head[64];
    // The mask is printed in decimal; kind "CF", text "a.txt", number 7 and mask m give
    // "CF;a.txt;m;7;".
    std::snprintf(head, sizeof head, ";%u;%lu;", mask, static_cast<unsigned long>(number));
    SafeCopy(out, size, kind);
    SafeAppend(out, size, ";");
    SafeAppend(out, size, text ? text : "");
    SafeAppend(out, size, head);
    // Items count only when the mask has the list bit, so records without it compare on kind,
    // text, mask and number alone.
    if (mask & kvfmt::kLogFieldList) {
        for (size_t i = 0; i < count; ++i) {
            SafeAppend(out, size, items[i]);
            SafeAppend(out, size, ";");
        }
    }
}

// Up to 16 items of at most 1023 characters each; pointers gives addOp and RecordText a plain
// array over them.
struct ItemCollector {
    char items[16][1024];
    const char* pointers[16];
    size_t count;
};

bool CollectItem(void* context, const char* item, size_t length)
{
    auto* c = static_cast<ItemCollector*>(context);
    // Items past the sixteenth are dropped, and the function still returns true as for a kept
    // item.
    if (c->count >= 16) return true;
    // Longer items are cut to 1023 characters and terminated.
    size_t n = length < sizeof c->items[0] - 1 ? length : sizeof c->items[0] - 1;
    std::memcpy(c->items[c->count], item, n);
    c->items[c->count][n] = '\0';
    c->pointers[c->count] = c->items[c->count];
    ++c->count;
    return true;
}


// Works from the last entry back, so a directory recorded after its parent goes first;
// RemoveDirectoryA removes only empty directories and its failure is ignored.
void RemoveEmptyPendingDirectories()
{
    if (!g.pending) return;
    for (char* d = static_cast<char*>(ListLast(g.pending)); d; d = static_cast<char*>(ListLast(g.pending))) {
        RemoveDirectoryA(d);
        ListRemove(g.pending);
    }
}

void RecordPendingDirectories()
{
    if (!g.pending) return;
    // The path is copied before the entry is removed, since the copy is what gets recorded; a log
    // must be open here, or LogAddChange would put the entry back on the list.
    for (char* d = static_cast<char*>(ListFirst(g.pending)); d; d = static_cast<char*>(ListFirst(g.pending))) {
        char copy[MAX_PATH + 1];
        SafeCopy(copy, sizeof copy, d);
        ListRemove(g.pending);
        LogAddChange(kLogCreatedDirectory, copy, nullptr, 0, 0);
    }
}

// The created-directory observer: every directory the engine makes is
// recorded (or kept on the pending list until a log is open).
void WINAPI RecordDirectory(const char* path) { LogAddChange(kLogCreatedDirectory, path, nullptr, 0, 0); }

// At most 32 directories are kept; further ones are dropped.
char g_collected[32][MAX_PATH + 1];
int g_collectedCount = 0;
void WINAPI CollectDirectory(const char* path)
{
    if (g_collectedCount < 32) SafeCopy(g_collected[g_collectedCount++], MAX_PATH + 1, path);
}

// --- Built-ins -----------------------------------------------------------------

// Starts logging and registers the uninstaller with the log's path.
BuiltinResult UninstallStart(const Statement& statement, ScriptContext*)
{
    // Operands in order: the log directory, the variable that holds the log name, and the key name
    // under Uninstall.
    SlotReader r{statement.slots};
    char directory[1024], keyName[1024];
    FetchStringOperand(r.String(), directory, sizeof directory);
    int nameVar = r.VarIndex();
    FetchStringOperand(r.String(), keyName, sizeof keyName);
    const AppInfo& app = CurrentAppInfo();
    // Fails with a remote registry connected, with no application info set, or with an empty key
    // name.
    if (RegistryRemoteConnected() || !app.set || !keyName[0]) return Result(-1);
    // Directory recording is switched on before the empty-directory check, so it stays on even
    // when the call fails next.
    DirObserverSet(1, RecordDirectory);
    if (!directory[0]) return Result(-1);

    // Create the log directory, collecting (not yet recording) the
    // directories this creates.
    g_collectedCount = 0;
    // No log exists yet, so the directories made for it are collected and recorded only once
    // LogOpen succeeds.
    DirObserverSet(1, CollectDirectory);
    int made = DirCreateTree(directory);
    DirObserverSet(1, RecordDirectory);
    if (!made) return Result(-1);
    char name[MAX_PATH + 1];
    // An empty name asks LogOpen for a fresh numbered file; a name whose file exists starts a
    // merge.
    GetStringVar(nameVar, name, sizeof name);
    // Option 1 turns component tagging on.
    if (LogOpen(directory, name, sizeof name, 1) != 0) return Result(-1);
    // The final path: the earlier log's when this run merges into it.
    SetStringVar(nameVar, name);
    for (int i = 0; i < g_collectedCount; ++i) LogAddChange(kLogCreatedDirectory, g_collected[i], nullptr, 0, 0);

    // Register the uninstaller: "<UNINST> -f<log path>", the program and the
    // path each quoted when they have blanks.
    char key[1200];
    std::snprintf(key, sizeof key, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s", keyName);
    char command[3 * MAX_PATH];
    const char* program = StringVarText(14);
    bool quoteProgram = std::strchr(program, ' ') != nullptr;
    bool quote = std::strchr(name, ' ') != nullptr;
    std::snprintf(command, sizeof command, "%s%s%s -f%s%s%s", quoteProgram ? "\"" : "", program,
                  quoteProgram ? "\"" : "", quote ? "\"" : "", name, quote ? "\"" : "");
    // The machine root is used off NT or when AllUsersMode() is 1; on NT otherwise the current
    // user's root.
    HKEY root = (!g_flags.platformNT || AllUsersMode() == 1) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // On Win32s no key is written, but the log info and records below still are.
    if (!g_flags.platformWin32s) {
        HKEY h = nullptr;
        if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h, nullptr) !=
            ERROR_SUCCESS)
            return Result(-1);
        LONG w = RegSetValueExA(h, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                                static_cast<DWORD>(std::strlen(command) + 1));
        RegCloseKey(h);
        if (w != ERROR_SUCCESS) return Result(-1);
    }
    SafeCopy(g_uninstallKeyName, sizeof g_uninstallKeyName, keyName);
    // Slot 4 gets a one-character text: 2 for the machine root, 1 for the user root.
    char rootByte[2] = {static_cast<char>(root == HKEY_LOCAL_MACHINE ? 2 : 1), 0};
    g.ops.setInfo(g.log, 1, app.product);
    g.ops.setInfo(g.log, 2, app.version);
    g.ops.setInfo(g.log, 8, app.productKeyName);
    g.ops.setInfo(g.log, 9, app.company);
    g.ops.setInfo(g.log, 11, keyName);
    // Without startup settings, slots 12 and 13 stay unset.
    if (g_settings) {
        g.ops.setInfo(g.log, 12, g_settings->mifSerial);
        g.ops.setInfo(g.log, 13, g_settings->mifLocale);
    }
    g.ops.setInfo(g.log, 4, rootByte);
    // During a merge LogAddChange drops these two records, and the earlier log's copies arrive
    // through LogFinish.
    LogAddChange(kLogUninstallKey, "", nullptr, 0, 0);
    LogAddChange(kLogMainKey, "", nullptr, 0, 0);
    // Directories made before this call while the switch was on are recorded now, after the log's
    // own directories.
    RecordPendingDirectories();
    return Result(0);
}

// Records a path for the uninstaller to remove ("DSR").
BuiltinResult UninstallLogPath(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[1024];
    FetchStringOperand(r.String(), path, sizeof path);
    char full[MAX_PATH + 1];
    // A result of 0 means failure; a result of at least the buffer size means the full path did
    // not fit.
    DWORD n = path[0] ? GetFullPathNameA(path, sizeof full, full, nullptr) : 0;
    if (!CurrentAppInfo().set || n == 0 || n >= sizeof full) {
        return Result(-1);
    }
    // Any nonzero result from LogAddChange, including 1, becomes -1.
    return Result(LogAddChange(kLogUserPath, full, nullptr, 0, 0) == 0 ? 0 : -1);
}

}  // namespace

void UninstallLogLibraryLoad(const char* supportDirectory, const char* sourceDirectory)
{
    // Starting from the built-in store means any load failure leaves it in place.
    g.ops = kStore;
    const char* dirs[2] = {supportDirectory, sourceDirectory};
    // The support directory is tried first; the first existing file ends the search, even when it
    // fails to load or lacks an export.
    for (const char* dir : dirs) {
        if (!dir || !*dir) continue;
        char path[MAX_PATH + 1];
        SafeCopy(path, sizeof path, dir);
        // The name is appended directly, so each directory must end with a separator.
        SafeAppend(path, sizeof path, "_KVLOG.DLL");
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) continue;
        // Keeps the system from showing error dialogs while the library loads.
        UINT old = SetErrorMode(0x8001);
        HMODULE lib = LoadLibraryA(path);
        SetErrorMode(old);
        if (!lib) return;
        LogOps ops;
        // The order must match the LogOps fields, because the addresses are copied over the
        // structure as they stand.
        const char* names[9] = {"KVLogCreate", "KVLogDestroy", "KVLogSave",      "KVLogAddOp", "KVLogSetCmd",
                                "KVLogGetOp",  "KVLogSetInfo", "KVLogQueryInfo", "KVLogError"};
        void* found[9];
        for (int i = 0; i < 9; ++i) {
            found[i] = reinterpret_cast<void*>(GetProcAddress(lib, names[i]));
            if (!found[i]) {
                FreeLibrary(lib);
                return;
            }
        }
        // Relies on LogOps being nine function pointers with the layout of a nine-entry pointer
        // array.
        std::memcpy(&ops, found, sizeof ops);
        g.ops = ops;
        g.library = lib;
        return;
    }
}

void UninstallLogClose()
{
    // Saves the log, merging it with an earlier one if any; does nothing when there is no log or
    // it was already saved.
    LogFinish(0);
    LogClose();
    if (g.library) FreeLibrary(g.library);
    g.library = nullptr;
    g.ops = kStore;
    if (g.pending) ListDestroy(g.pending);
    g.pending = nullptr;
}

void UninstallLogRecordCreatedDirectories() { DirObserverSet(1, RecordDirectory); }

// Empty directories still pending are removed; the new log's path is handed back and the log saved
// without a merge, so an earlier log is left as it was.
void UninstallLogRollback(char* logPath, size_t size)
{
    RemoveEmptyPendingDirectories();
    SafeCopy(logPath, size, g.path);
    LogFinish(1);
}

bool LogUsesOutsideLibrary() { return g.library != nullptr; }
const char* LogPath() { return g.path; }

void LogSetSwitch(bool on) { UiLogSwitchSet(kLogUninstall, on); }
bool LogSwitch() { return UiFeatureState().logSwitch[kLogUninstall]; }

// Returns 0 or -1; fails when a log is already open or name is null.
int LogOpen(const char* directory, char* name, size_t nameSize, unsigned options)
{
    if (g.log || !name) return -1;
    char dir[MAX_PATH + 1];
    if (directory && *directory) {
        SafeCopy(dir, sizeof dir, directory);
    } else {
        // With no directory given, the Windows directory is used.
        UINT n = GetWindowsDirectoryA(dir, MAX_PATH - 1);
        if (n == 0 || n >= MAX_PATH - 1) return -1;
    }
    // The dir[0] test keeps strlen(dir) - 1 from wrapping on an empty text.
    if (dir[0] && dir[std::strlen(dir) - 1] != '\\') SafeAppend(dir, sizeof dir, "\\");

    char candidate[MAX_PATH + 1];
    bool merging = false;
    if (name[0]) {
        SafeCopy(candidate, sizeof candidate, dir);
        SafeAppend(candidate, sizeof candidate, name);
        DWORD attributes = GetFileAttributesA(candidate);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // A log merge: keep every record of the earlier log as text.
            g.earlierAttributes = attributes;
            // The earlier file is set to normal so it can be deleted when the merged log replaces
            // it; the old attributes are put back afterwards.
            g.attributesChanged = SetFileAttributesA(candidate, FILE_ATTRIBUTE_NORMAL) != 0;
            g.earlier = g.ops.create(0, candidate, kModeRead);
            g.earlierTexts = StringHashCreate(73);
            // Any failure while reading the earlier log closes everything opened so far.
            if (!g.earlier || !g.earlierTexts || g.ops.setCmd(g.earlier, "") != 0) {
                LogClose();
                return -1;
            }
            // Static buffers: this code is not reentrant.
            static char kind[256], text[kvfmt::kLogTextBuffer], record[8192];
            for (int which = kvfmt::kLogGetFirst;; which = kvfmt::kLogGetNext) {
                unsigned mask = 0;
                uint32_t number = 0;
                ItemCollector items = {};
                text[0] = '\0';
                int r = g.ops.getOp(g.earlier, kind, sizeof kind, &mask, text, sizeof text, &number, CollectItem,
                                    &items, which);
                if (r == kvfmt::kLogNoMore) break;
                if (r != 0) {
                    LogClose();
                    return -1;
                }
                // URK and MRK are left out because LogAddChange drops those kinds during any
                // merge.
                if (!std::strcmp(kind, "URK") || !std::strcmp(kind, "MRK")) continue;
                RecordText(kind, mask, text, number, items.pointers, items.count, record, sizeof record);
                StringHashInsert(g.earlierTexts, record, nullptr, true);
            }
            SafeCopy(g.earlierPath, sizeof g.earlierPath, candidate);
            merging = true;
        }
    }
    char path[MAX_PATH + 1];
    // A given name with no existing file is used as is; a merge writes to a fresh numbered file in
    // the same directory.
    if (name[0] && !merging) {
        SafeCopy(path, sizeof path, candidate);
    } else {
        path[0] = '\0';
        // Tries DeKvL1.kvu, DeKvL2.kvu, and so on below 100000, taking the first free name; a
        // directory "C:\L\" gives "C:\L\DeKvL1.kvu" first.
        for (int n = 1; n < 100000 && !path[0]; ++n) {
            char fresh[MAX_PATH + 16];
            std::snprintf(fresh, sizeof fresh, "%s%s%d.kvu", dir, "DeKvL", n);
            if (std::strlen(fresh) <= MAX_PATH && GetFileAttributesA(fresh) == INVALID_FILE_ATTRIBUTES)
                SafeCopy(path, sizeof path, fresh);
        }
        if (!path[0]) {
            LogClose();
            return -1;
        }
    }
    g.log = g.ops.create(0, path, kModeCreate);
    if (!g.log) {
        LogClose();
        return -1;
    }
    SafeCopy(g.path, sizeof g.path, path);
    // During a merge the caller gets the earlier log's path, which LogFinish later moves the new
    // file onto.
    SafeCopy(name, nameSize, merging ? g.earlierPath : path);
    g.tagging = (options & 1) != 0;
    LogSetSwitch(true);
    g.saved = false;
    // Scripts see the handle only when the outside library is loaded; it is cut to 32 bits.
    SetNumberVar(kNumLogHandle, g.library ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(g.log)) : 0);
    return 0;
}

// Returns 0 when recorded or knowingly skipped, 1 for a kind out of range, and -1 when there is no
// log, the switch is off, or a write fails.
int LogAddChange(int kind, const char* a, const char* b, int32_t number, uint32_t flags, EngineList* list)
{
    if (!g.log) {
        // With no log open, only created directories are kept, and only while the switch is on.
        if (kind == kLogCreatedDirectory && LogSwitch() && a) {
            if (!g.pending) g.pending = ListCreate(0);
            if (!g.pending) return -1;
            // Moving to the last entry makes the insert append.
            ListLast(g.pending);
            return ListInsertAfter(g.pending, a) ? 0 : -1;
        }
        return -1;
    }
    if (!LogSwitch()) return -1;
    if (kind < kLogCopiedFile || kind > kLogUserPath) return 1;
    const char* kindName = kKindNames[kind];
    unsigned mask = 0;
    const char* text = "";
    uint32_t value = 0;
    const char* items[16];
    size_t count = 0;
    switch (kind) {
    case kLogCopiedFile:
        // Core components are not logged, but the call still reports success.
        if (IsCoreComponent(a)) return 0;
        mask = kvfmt::kLogFieldText | kvfmt::kLogFieldNumber;
        text = a;
        value = static_cast<uint32_t>(number);
        break;
    case kLogCopiedSharedFile:
        // The second path decides when it is given; otherwise the first.
        if (IsCoreComponent(b && *b ? b : a)) return 0;
        mask = kvfmt::kLogFieldNumber | kvfmt::kLogFieldList;
        items[count++] = a;
        if (b && *b) items[count++] = b;
        value = static_cast<uint32_t>(number);
        break;
    case kLogCreatedRegKey:
        // Flag 0x10, set by LogAddRegistryChange when a computer is named, turns a key record into
        // the list form below so the computer is kept.
        if (!(flags & 0x10)) {
            mask = kvfmt::kLogFieldText;
            text = a;
            break;
        }
        [[fallthrough]];
    case kLogSetRegValue:
        mask = kvfmt::kLogFieldNumber | kvfmt::kLogFieldList;
        items[count++] = a;
        if (b && *b) items[count++] = b;
        if (g_recordComputer) items[count++] = g_recordComputer;
        value = flags;
        break;
    case kLogCreatedGroup:
        mask = kvfmt::kLogFieldText | kvfmt::kLogFieldNumber;
        text = a;
        value = flags;
        break;
    case kLogAddedItem:
    case kLogReplacedItem:
        mask = kvfmt::kLogFieldNumber | kvfmt::kLogFieldList;
        items[count++] = a;
        if (b && *b) items[count++] = b;
        value = flags;
        break;
    case kLogIniChange:
        mask = kvfmt::kLogFieldsAll;
        text = a;
        value = static_cast<uint32_t>(number);
        if (list) {
            for (char* s = static_cast<char*>(ListFirst(list)); s && count < 16;
                 s = static_cast<char*>(ListNext(list)))
                items[count++] = s;
        }
        break;
    default:  // CDR, URK, MRK, DSR
        mask = kvfmt::kLogFieldText;
        text = a ? a : "";
        break;
    }
    static char record[8192];
    RecordText(kindName, mask, text, value, items, count, record, sizeof record);
    // While merging, URK and MRK are never added and a record whose text the earlier log holds is
    // skipped, still as success; earlier records join the log in LogFinish.
    bool skip = g.earlier && (kind == kLogUninstallKey || kind == kLogMainKey ||
                              StringHashFind(g.earlierTexts, record, nullptr));
    int r = skip ? 0 : g.ops.addOp(g.log, kindName, mask, text, value, items, count);
    // The tag is written even for a skipped record, as media:component:record text, for example
    // "Disk1:Core:CF;a.txt;m;7;".
    if (g.tagging) {
        static char tag[4192];
        SafeCopy(tag, sizeof tag, TransferCurrentMedia());
        SafeAppend(tag, sizeof tag, ":");
        SafeAppend(tag, sizeof tag, TransferCurrentComponent());
        SafeAppend(tag, sizeof tag, ":");
        SafeAppend(tag, sizeof tag, record);
        g.ops.addOp(g.log, "CMPT", kvfmt::kLogFieldText, tag, 0, nullptr, 0);
    }
    // Only a negative addOp result counts as failure; the tag write's result is ignored.
    return r < 0 ? -1 : 0;
}

int LogAddRegistryChange(const char* keyText, const char* valueName, const char* computer)
{
    bool value = valueName && *valueName;
    g_recordComputer = computer;
    // A nonempty value name gives an SRK record, otherwise CRK; the computer is visible to
    // LogAddChange only during this call.
    int r = LogAddChange(value ? kLogSetRegValue : kLogCreatedRegKey, keyText, valueName, 0, computer ? 0x10 : 0);
    g_recordComputer = nullptr;
    return r;
}

const char* UninstallKeyName() { return g_uninstallKeyName; }

// Returns -1 with no earlier log, 0 when it holds a CSF record with path as both items and this
// number, else 1; the text matches LogAddChange's build for such a record.
int LogHasEarlierRecord(const char* path, int32_t number)
{
    if (!g.earlier) return -1;
    const char* items[2] = {path, path};
    char record[2048];
    RecordText("CSF", kvfmt::kLogFieldNumber | kvfmt::kLogFieldList, "", static_cast<uint32_t>(number), items, 2,
               record, sizeof record);
    return StringHashFind(g.earlierTexts, record, nullptr) ? 0 : 1;
}

int LogFinish(int mode)
{
    if (g.saved || !g.log) return -1;
    // Mode 1, or no earlier log, saves only the new records.
    if (mode == 1 || !g.earlier) {
        g.ops.save(g.log, nullptr);
    } else {
        static char value[1024];
        // Earlier string values overwrite those UninstallStart set, so the earlier log's product
        // info wins.
        for (int slot : kvfmt::kLogStringSlots) {
            if (g.ops.queryInfo(g.earlier, slot, value, sizeof value) > 0) g.ops.setInfo(g.log, slot, value);
        }
        // Slots 5 to 7 are always copied, passed through the pointer argument as StoreSetInfo
        // reads them.
        for (int slot = 5; slot <= 7; ++slot) {
            long long v = g.ops.queryInfo(g.earlier, slot, value, sizeof value);
            g.ops.setInfo(g.log, slot, reinterpret_cast<const char*>(static_cast<uintptr_t>(v)));
        }
        static char kind[256], text[kvfmt::kLogTextBuffer];
        for (int k = kLogCopiedFile; k <= kLogUserPath; ++k) {
            // A kind that cannot be selected is skipped; each kind's earlier records follow the
            // new ones.
            if (g.ops.setCmd(g.earlier, kKindNames[k]) != 0) continue;
            for (int which = kvfmt::kLogGetFirst;; which = kvfmt::kLogGetNext) {
                unsigned mask = 0;
                uint32_t number = 0;
                ItemCollector items = {};
                text[0] = '\0';
                if (g.ops.getOp(g.earlier, kind, sizeof kind, &mask, text, sizeof text, &number, CollectItem, &items,
                                which) != 0)
                    break;
                // The result of each copy is ignored.
                g.ops.addOp(g.log, kind, mask, text, number, items.pointers, items.count);
            }
        }
        g.ops.save(g.log, nullptr);
        // Both logs are destroyed before the files are replaced; g.log is cleared so LogClose will
        // not destroy it again.
        g.ops.destroy(g.earlier);
        g.earlier = nullptr;
        g.ops.destroy(g.log);
        g.log = nullptr;
        // The earlier file is deleted first because MoveFileA does not replace an existing file.
        DeleteFileA(g.earlierPath);
        MoveFileA(g.path, g.earlierPath);
        if (g.attributesChanged) SetFileAttributesA(g.earlierPath, g.earlierAttributes);
        SafeCopy(g.path, sizeof g.path, g.earlierPath);
    }
    // In mode 1 the log stays open until LogClose.
    g.saved = true;
    return 0;
}

void LogClose()
{
    if (g.log) g.ops.destroy(g.log);
    if (g.earlier) g.ops.destroy(g.earlier);
    g.log = g.earlier = nullptr;
    if (g.earlierTexts) StringHashDestroy(g.earlierTexts);
    g.earlierTexts = nullptr;
    // The handle variable is cleared only when the number variables reach that index.
    if (GlobalNumberCount() > kNumLogHandle) SetNumberVar(kNumLogHandle, 0);
    // The switch is left on, and the pending list and bound operations are kept; UninstallLogClose
    // handles those.
    LogSetSwitch(true);
    g.saved = false;
}

// The uninstall-log built-ins by operation.
constexpr BuiltinEntry kUninstallBuiltins[] = {
    {op::UninstallStart, UninstallStart},
    {op::UninstallLogPath, UninstallLogPath},
};

void RegisterUninstallBuiltins()
{
    DispatchRegister(kUninstallBuiltins);
}

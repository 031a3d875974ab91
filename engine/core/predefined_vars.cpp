/*
 * Works out the values of the predefined string variables from the start-up settings and system
 * paths, and stores them into the script's string variables. FillPredefinedStrings builds every
 * value in a local table first. It then lays over it any value kept earlier through
 * PredefinedStringKeep, and sets only the indices the script declares. The reserved negative-index
 * strings are filled last from message texts. Kept values live in g_kept across loads, so a value
 * reported before a script exists still wins over the computed one at each fill.
 */
#include "core/predefined_vars.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

// Indexed by the PredefinedString enum, so the order of these names must match it entry for entry.
const char* const kNames[kPredefinedStringCount] = {
    "SRCDIR", "SRCDISK", "TARGETDISK", "TARGETDIR", "WINDIR", "WINDISK", "WINSYSDIR", "WINSYSDISK",
    "ERRORFILENAME", "INFOFILENAME", "SUPPORTDIR", "CMDLINE", "KVVERSION", "SHARED", "UNINST", "KVRES",
    "KVUSER", "FOLDER_DESKTOP", "FOLDER_STARTMENU", "FOLDER_STARTUP", "PROGRAMFILES", "COMMONFILES", "MEDIA",
    "FOLDER_PROGRAMS", "SHELL_OBJECT_FOLDER",
};

// Adds one backslash unless the path is empty or already ends in one, so an unknown directory
// stays "" rather than becoming "\".
void WithBackslash(char* path, size_t size)
{
    size_t n = std::strlen(path);
    if (n && path[n - 1] != '\\') SafeAppend(path, size, "\\");
}

// Takes the drive part of a path, e.g. "C:\WINDOWS\" gives "C:". `to` needs three bytes, and a
// string shorter than two characters stops at its terminator.
void FirstTwo(const char* from, char* to)
{
    to[0] = from[0];
    to[1] = from[0] ? from[1] : '\0';
    to[2] = '\0';
}

void Upper(char* text) { CharUpperA(text); }

// Reserved string -k receives message id (0: stays empty).
struct ReservedText {
    int index;
    unsigned message;
};
// Each negative index gets its message text, or "" when no module holds it. MSG_RESERVED_TEXT_13
// is shared by -13, -15, -22 and -27.
const ReservedText kReserved[] = {
    {-1, MSG_RESERVED_TEXT_1},   {-2, MSG_RESERVED_TEXT_2},   {-3, MSG_RESERVED_TEXT_3},
    {-4, MSG_RESERVED_TEXT_4},   {-5, MSG_RESERVED_TEXT_5},   {-6, MSG_RESERVED_TEXT_6},
    {-7, MSG_RESERVED_TEXT_7},   {-8, MSG_RESERVED_TEXT_8},   {-11, MSG_TITLE_FONT},
    {-12, MSG_RESERVED_TEXT_12}, {-13, MSG_RESERVED_TEXT_13}, {-15, MSG_RESERVED_TEXT_13},
    {-22, MSG_RESERVED_TEXT_13}, {-27, MSG_RESERVED_TEXT_13}, {-14, MSG_RESERVED_TEXT_14},
    {-23, MSG_RESERVED_TEXT_23}, {-24, MSG_RESERVED_TEXT_24}, {-26, MSG_RESERVED_TEXT_26},
};

}  // namespace

const char* PredefinedStringName(int index)
{
    return index >= 0 && index < kPredefinedStringCount ? kNames[index] : nullptr;
}

namespace {
// MAX_PATH + 1 bytes hold the longest text PredefinedStringKeep accepts (260 characters) plus its
// terminator; g_isKept marks which slots hold one.
char g_kept[kPredefinedStringCount][MAX_PATH + 1];
bool g_isKept[kPredefinedStringCount];
}  // namespace

int WINAPI PredefinedStringKeep(int index, const char* text)
{
    if (index < 0 || index >= kPredefinedStringCount || !text || std::strlen(text) > MAX_PATH) return 0;
    SafeCopy(g_kept[index], sizeof g_kept[index], text);
    g_isKept[index] = true;
    TrySetStringVar(index, text);
    return 1;
}

void FillPredefinedStrings(int declaredCount)
{
    char values[kPredefinedStringCount][MAX_PATH + 16] = {};
    const StartupSettings* s = g_settings;

    // SRCDIR in its long-name form, and its disk.
    char src[MAX_PATH + 16] = "";
    if (s) {
        // Falls back to the directory as given when the long-name form cannot be had, or comes
        // back empty.
        if (!GetLongPathNameA(s->scriptDirectory, src, sizeof src) || src[0] == '\0')
            SafeCopy(src, sizeof src, s->scriptDirectory);
    }
    WithBackslash(src, sizeof src);
    SafeCopy(values[kStrSrcDir], sizeof values[0], src);
    // A UNC source has no drive letter. For "\\server\share\dir\" the scan from index 2 stops at
    // the backslash after "share", so n covers "\\server\share\". A path such as "\\server\" has
    // no second backslash, so the whole string is taken.
    if (src[0] == '\\' && src[1] == '\\') {
        // Server and share of a UNC path, with a trailing backslash.
        int slashes = 0;
        size_t i = 2;
        for (; src[i]; ++i) {
            if (src[i] == '\\' && ++slashes == 2) break;
        }
        size_t n = src[i] ? i + 1 : i;
        if (n >= sizeof values[0]) n = sizeof values[0] - 1;
        std::memcpy(values[kStrSrcDisk], src, n);
        values[kStrSrcDisk][n] = '\0';
        WithBackslash(values[kStrSrcDisk], sizeof values[0]);
    } else {
        FirstTwo(src, values[kStrSrcDisk]);
    }

    char win[MAX_PATH + 16] = "";
    if (s) SafeCopy(win, sizeof win, s->windowsDirectory);
    WithBackslash(win, sizeof win);
    SafeCopy(values[kStrWinDir], sizeof values[0], win);
    FirstTwo(win, values[kStrWinDisk]);
    char sys[MAX_PATH + 16] = "";
    // GetSystemDirectoryA returns the size it needs when the buffer is too small, so n >= MAX_PATH
    // means nothing usable was written.
    UINT n = GetSystemDirectoryA(sys, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) sys[0] = '\0';
    WithBackslash(sys, sizeof sys);
    SafeCopy(values[kStrWinSysDir], sizeof values[0], sys);
    FirstTwo(sys, values[kStrWinSysDisk]);

    // With a Windows directory "C:\WINDOWS\", this tries "C:\WIN32APP" and uses "C:\WIN32APP\" if
    // it is a directory, else "C:\WINDOWS\".
    char target[MAX_PATH + 16];
    FirstTwo(win, target);
    SafeAppend(target, sizeof target, "\\WIN32APP");
    DWORD a = GetFileAttributesA(target);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) WithBackslash(target, sizeof target);
    else SafeCopy(target, sizeof target, win);
    SafeCopy(values[kStrTargetDir], sizeof values[0], target);
    FirstTwo(target, values[kStrTargetDisk]);

    if (s) {
        SafeCopy(values[kStrSupportDir], sizeof values[0], s->supportDirectory);
        SafeCopy(values[kStrUninst], sizeof values[0], s->uninstallerTarget);
        SafeCopy(values[kStrKvRes], sizeof values[0], s->resourceLibraryPath);
        SafeCopy(values[kStrKvUser], sizeof values[0], s->userResourceLibraryPath);
    }
    // Runs even without settings; an empty value stays empty.
    Upper(values[kStrUninst]);
    Upper(values[kStrKvRes]);
    Upper(values[kStrKvUser]);
    EngineVersionText(values[kStrVersion], sizeof values[0]);

    // The Windows drive with a backslash, e.g. "C:\"; eight bytes hold the at most three
    // characters and the terminator.
    char root[8];
    FirstTwo(win, root);
    SafeAppend(root, sizeof root, "\\");
    bool win32s = g_flags.platformWin32s;
    SafeCopy(values[kStrProgramFiles], sizeof values[0], root);
    SafeAppend(values[kStrProgramFiles], sizeof values[0], win32s ? "ProgramF\\" : "Program Files\\");
    SafeCopy(values[kStrCommonFiles], sizeof values[0], values[kStrProgramFiles]);
    SafeAppend(values[kStrCommonFiles], sizeof values[0], win32s ? "CommonF\\" : "Common Files\\");
    SafeCopy(values[kStrMedia], sizeof values[0], "DATA");

    // Kept values replace the computed ones before anything is stored.
    for (int i = 0; i < kPredefinedStringCount; ++i)
        if (g_isKept[i]) SafeCopy(values[i], sizeof values[0], g_kept[i]);

    // Only indices below declaredCount are set. CMDLINE is skipped here and set from the
    // pass-through text only when settings exist.
    for (int i = 0; i < kPredefinedStringCount && i < declaredCount; ++i) {
        if (i == kStrCmdLine) continue;
        TrySetStringVar(i, values[i]);
    }
    if (kStrCmdLine < declaredCount && s) TrySetStringVar(kStrCmdLine, s->passThrough);

    // Reserved strings are set whatever declaredCount is.
    for (const ReservedText& r : kReserved) {
        const char* text = LoadMessage(r.message);
        TrySetStringVar(r.index, text ? text : "");
    }
}

void EngineVersionText(char* out, size_t outSize)
{
    // The default goes in first, so every early return below leaves it in place.
    SafeCopy(out, outSize, "5.00.000.0");
    char path[MAX_PATH + 1];
    if (!GetModuleFileNameA(nullptr, path, sizeof path)) return;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    // A zero size means no version resource; sizes over 64 KiB are not read.
    if (size == 0 || size > 65536) return;
    HANDLE heap = GetProcessHeap();
    void* data = HeapAlloc(heap, 0, size);
    if (!data) return;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (GetFileVersionInfoA(path, 0, size, data) &&
        VerQueryValueA(data, "\\", reinterpret_cast<void**>(&info), &len) && info && len >= sizeof *info) {
        char high[24];
        char low[24];
        std::snprintf(high, sizeof high, "%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS));
        std::snprintf(low, sizeof low, "%u.%u", HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
        char joined[64];
        std::snprintf(joined, sizeof joined, "%s.%s", high, low);
        SafeCopy(out, outSize, joined);
    }
    HeapFree(heap, 0, data);
}

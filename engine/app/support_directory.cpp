/*
 * Manages the per-run support directory. CreateRunSupportDirectory tries numbered names under a
 * parent until one is free, then creates it. RemoveRunSupportDirectory later empties and deletes
 * it, but refuses the Windows directory. Emptying walks the tree depth first with FindFirstFileA
 * and clears read-only attributes so the deletes succeed.
 */
#include "app/support_directory.h"

#include <windows.h>
#include <cstdio>

#include "core/text_dbcs.h"
#include "files/directory_ops.h"

namespace {

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void StripTrailingBackslash(char* path)
{
    size_t n = lstrlenA(path);
    // Keep the backslash of a root such as "C:\".
    if (n > 3 && path[n - 1] == '\\' && CharPrevA(path, path + n) == path + n - 1) path[n - 1] = '\0';
}

// Empties `dir` (no trailing backslash) depth first.
void EmptyDirectory(const char* dir)
{
    char pattern[MAX_PATH + 4];
    if (std::snprintf(pattern, sizeof pattern, "%s\\*", dir) >= static_cast<int>(sizeof pattern)) return;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (lstrcmpA(found.cFileName, ".") == 0 || lstrcmpA(found.cFileName, "..") == 0) continue;
        char child[MAX_PATH + 1];
        // Names too long for the buffer are skipped rather than truncated, so a cut path never
        // lands on another entry.
        if (std::snprintf(child, sizeof child, "%s\\%s", dir, found.cFileName) >= static_cast<int>(sizeof child)) continue;
        // Read-only is cleared first because DeleteFileA and RemoveDirectoryA fail on read-only
        // entries.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(child, found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            EmptyDirectory(child);
            RemoveDirectoryA(child);
        } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveDirectoryA(child);  // a link: remove the link, never follow it
        } else {
            DeleteFileA(child);
        }
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

}  // namespace

// The one directory-tree creator of the engine lives with the other
// directory operations.
bool CreateDirectoryTree(const char* path) { return path && DirCreateTree(path) == 1; }

bool CreateRunSupportDirectory(const char* parent, char* out, size_t outSize)
{
    for (int n = 0; n < 100000; ++n) {
        char candidate[MAX_PATH + 1];
        int len = std::snprintf(candidate, sizeof candidate, "%s_KVTMP%d.DIR", parent, n);
        // The 2 reserves room for the appended backslash and the terminator; e.g. parent
        // "C:\Temp\" and n 0 give "C:\Temp\_KVTMP0.DIR\" in out.
        if (len < 0 || len + 2 > static_cast<int>(sizeof candidate) || static_cast<size_t>(len) + 2 > outSize) return false;
        if (Exists(candidate)) continue;
        if (!CreateDirectoryTree(candidate)) return false;
        SafeCopy(out, outSize, candidate);
        SafeAppend(out, outSize, "\\");
        return true;
    }
    return false;
}

bool RemoveRunSupportDirectory(const char* directory, const char* windowsDirectory)
{
    if (!directory || !*directory) return false;
    char dir[MAX_PATH + 1];
    char win[MAX_PATH + 1];
    SafeCopy(dir, sizeof dir, directory);
    SafeCopy(win, sizeof win, windowsDirectory ? windowsDirectory : "");
    StripTrailingBackslash(dir);
    StripTrailingBackslash(win);
    // Both paths lose their trailing backslash and are compared case-insensitively, so
    // "C:\WINDOWS\" matches "c:\windows".
    if (lstrcmpiA(dir, win) == 0) return false;
    UINT oldMode = SetErrorMode(0x8001);
    EmptyDirectory(dir);
    BOOL removed = RemoveDirectoryA(dir);
    SetErrorMode(oldMode);
    return removed != 0;
}

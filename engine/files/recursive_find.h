// The recursive search: the matches of a name pattern in a start directory
// and, depth first, in every subdirectory below it.  A search holds up to 40
// levels of open find handles; the file built-ins keep one engine-wide search
// and the plain copy runs its own, so neither disturbs the other.
//
// Links (reparse points) are never entered: a search stays inside the tree
// it was given.  Names beginning with "." are skipped.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

constexpr int kFindMaxDepth = 40;
constexpr int kFindFiles = 0x1;        // report files
constexpr int kFindDirectories = 0x2;  // report directories
constexpr int kFindRecurse = 0x4;      // descend into subdirectories

struct FindLevel {
    char directory[MAX_PATH];  // ends in a separator
    HANDLE matches;            // the pattern search of this level (INVALID when not started or done)
    HANDLE subdirectories;     // the "*" search for the subdirectories to descend into
    bool matchesDone;
};

struct RecursiveFind {
    char pattern[MAX_PATH];
    int flags;
    int depth;                 // levels in use (0: no search)
    FindLevel levels[kFindMaxDepth];
};

// Starts (or restarts) `find` over `directory` (a separator is appended when
// missing: the first "\" or "/" of the directory, else "\") and `pattern`.
// 0, or -1 when the directory or the pattern is empty or too long.
int RecursiveFindStart(RecursiveFind* find, const char* directory, const char* pattern, int flags);
// The next match as a full path into `out`: 0, or -1 when there are no more.
// With `attributes` the entry's attributes are stored too, with `size` its
// size in bytes (0xFFFFFFFF from 4 GiB up), as the directory listing gives them.
int RecursiveFindNext(RecursiveFind* find, char* out, size_t outSize, DWORD* attributes = nullptr,
                      uint32_t* size = nullptr);
// Closes every open find handle; the search is over.
void RecursiveFindEnd(RecursiveFind* find);

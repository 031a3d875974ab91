// The directory walker: a depth-first search over a directory (and, when
// asked, its subdirectories) for names matching a pattern.  Its memory comes
// from an engine heap the caller creates before DirWalkOpen and destroys
// after DirWalkClose.  The shell-folder library uses it through the engine
// service table, so the entry layout and the four functions are fixed.
#pragma once
#include <windows.h>
#include <stdint.h>

#include "core/command_line.h"   // kPathBufferSize

// Walker flags.
constexpr int kDirWalkRecurse = 0x1;    // descend into subdirectories
constexpr int kDirWalkLowerCase = 0x2;  // lower-case every name the searches return
constexpr int kDirWalkDirectories = 0x4;// report directory entries instead of files

// One reported entry.
struct DirWalkEntry {
    char directory[kPathBufferSize];  // ends in "\"
    char name[kPathBufferSize];
    uint32_t dateTime;                // DOS date (high 16 bits) and time (low), as the search reports it
    uint32_t size;                    // low 32 bits
};

struct DirWalker;

// Service: a walker over `patternPath` (a directory, "\" and a name
// pattern); null when the heap is not valid or memory runs out.
DirWalker* WINAPI DirWalkOpen(int heap, const char* patternPath, int flags);
// Service: starts (or restarts) the walk; the first entry's name (inside
// `entry`), or null when nothing is reported at all.
const char* WINAPI DirWalkFirst(DirWalker* walker, DirWalkEntry* entry);
// Service: the next entry's name, or null at the end of the walk.
const char* WINAPI DirWalkNext(DirWalker* walker, DirWalkEntry* entry);
// Service: frees the walker and all its nodes; 1, or 0 for none.
int WINAPI DirWalkClose(DirWalker* walker);

// The list of files to be replaced when the system restarts: pairs of a
// temporary file written beside a target that was in use and that target.
// The transfer appends to it (ScheduleReplace); committing it to the
// system's restart-time mechanisms is done by the restart service.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr uint32_t kRestartTargetNew = 0x1;     // the target did not exist before the installation
constexpr uint32_t kRestartNotShared = 0x2;     // do not count the target as a shared file

struct RestartListEntry {
    char temporary[MAX_PATH];
    char target[MAX_PATH];
    uint32_t flags;
};

// Appends a pair; 0, or -1 when both paths are empty or memory fails.
int RestartListAppend(const char* temporary, const char* target, uint32_t flags);
int RestartListCount();
// Entry `index` (from 0), or null.
const RestartListEntry* RestartListAt(int index);
// Forgets every entry.
void RestartListClear();

// The restart replacement list, kept in memory in the order of scheduling.
#include "files/restart_list.h"

#include "core/engine_list.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/transfer.h"

namespace {

// Created on the first append, so count and lookup before any append are given a null list.
EngineList* g_restartList;

}  // namespace

int RestartListAppend(const char* temporary, const char* target, uint32_t flags)
{
    // A pair is refused only when both paths are empty; a single missing path is stored as an
    // empty string.
    if ((!temporary || !*temporary) && (!target || !*target)) return -1;
    if (!g_restartList) g_restartList = ListCreate(sizeof(RestartListEntry));
    if (!g_restartList) return -1;
    RestartListEntry entry{};
    SafeCopy(entry.temporary, sizeof entry.temporary, temporary ? temporary : "");
    SafeCopy(entry.target, sizeof entry.target, target ? target : "");
    entry.flags = flags;
    // When this append fails, a list just created above stays in place, empty.
    return ListAppend(g_restartList, &entry) ? 0 : -1;
}

int RestartListCount() { return ListCount(g_restartList); }

const RestartListEntry* RestartListAt(int index)
{
    return static_cast<const RestartListEntry*>(ListAt(g_restartList, index));
}

void RestartListClear()
{
    ListDestroy(g_restartList);
    g_restartList = nullptr;
}

int ScheduleReplace(const char* temporary, const char* target, uint32_t flags)
{
    int result = RestartListAppend(temporary, target, flags);
    if (result != 0) return result;
    // The script sees that a restart is needed.
    if (GlobalNumberCount() > kNumRestartNeeded) SetNumberVar(kNumRestartNeeded, 1);
    return 0;
}

/*
 * Lazily creates one engine heap, caches its handle, and resets it to -1 on release.
 */
#include "core/script_heap.h"

#include "core/heap.h"

namespace {
int g_heap = -1;
}

int ScriptHeap()
{
    if (g_heap == -1) g_heap = EngHeapCreate(64000, kEngineHeapFlags);
    return g_heap;
}

void ScriptHeapRelease()
{
    if (g_heap != -1) EngHeapDestroy(g_heap);
    g_heap = -1;
}

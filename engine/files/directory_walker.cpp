// The directory walker.  Each directory being searched has a node: its
// pattern path, its open search and the list of its subdirectories still to
// visit.  The nodes of the directories above the current one form a stack
// (linked through `parent`), so the walk is depth-first: a directory's own
// entries come before those of its subdirectories.
#include "files/directory_walker.h"

#include <string.h>

#include "core/engine_list.h"
#include "core/heap.h"
#include "core/text_dbcs.h"
#include "files/path_string.h"

struct DirWalkNode {
    char pattern[kPathBufferSize];  // the directory, "\" and the walker's name part
    char directory[kPathBufferSize];// the directory with its trailing "\"
    HANDLE search;                  // the open search, or INVALID_HANDLE_VALUE
    bool searched;                  // the pattern search has been started
    bool exhausted;                 // ... and has ended
    bool fresh;                     // no subdirectory taken yet
    EngineList* subdirectories;     // pattern paths still to visit
    DirWalkNode* parent;            // the node below on the stack
};

struct DirWalker {
    int heap;
    int flags;
    char pattern[kPathBufferSize];
    char namePart[kPathBufferSize];
    DirWalkNode* current;
};

namespace {

void FreeNode(DirWalker* w, DirWalkNode* node)
{
    if (node->search != INVALID_HANDLE_VALUE) FindClose(node->search);
    ListDestroy(node->subdirectories);
    EngHeapFree(w->heap, node);
}

void FreeAllNodes(DirWalker* w)
{
    while (DirWalkNode* node = w->current) {
        w->current = node->parent;
        FreeNode(w, node);
    }
}

DirWalkNode* NewNode(DirWalker* w, const char* pattern)
{
    void* block = EngHeapAlloc(w->heap, sizeof(DirWalkNode));
    if (!block) return nullptr;
    DirWalkNode* node = static_cast<DirWalkNode*>(block);
    memset(node, 0, sizeof *node);
    SafeCopy(node->pattern, sizeof node->pattern, pattern);
    PathDirPart(pattern, node->directory);
    if (!PathEnsureSlash(node->directory, 1)) node->directory[0] = '\0';
    node->search = INVALID_HANDLE_VALUE;
    node->fresh = true;
    node->subdirectories = ListCreate(0, w->heap);
    if (!node->subdirectories) {
        EngHeapFree(w->heap, node);
        return nullptr;
    }
    return node;
}

void Lower(const DirWalker* w, char* name)
{
    if (w->flags & kDirWalkLowerCase) TextLowerCase(name, strlen(name));
}

// Lists the subdirectories of `node` (for a recursive walk).  A subdirectory
// whose pattern path would not fit a path is passed over, never cut.
void ListSubdirectories(DirWalker* w, DirWalkNode* node)
{
    char all[kPathBufferSize];
    if (!PathJoinName(all, node->directory, "*.*")) return;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(all, &data);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || data.cFileName[0] == '.') continue;
        Lower(w, data.cFileName);
        char sub[kPathBufferSize], pattern[kPathBufferSize];
        if (!PathJoinName(sub, node->directory, data.cFileName) || !PathJoinName(pattern, sub, w->namePart))
            continue;
        ListAppend(node->subdirectories, pattern);
    } while (FindNextFileA(h, &data));
    FindClose(h);
}

bool Passes(const DirWalker* w, const WIN32_FIND_DATAA& data)
{
    DWORD a = data.dwFileAttributes;
    if (w->flags & kDirWalkDirectories) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return false;
    // A file that is only hidden or system is never reported.
    return a == 0 || (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) != 0;
}

void Fill(const DirWalker* w, const DirWalkNode* node, WIN32_FIND_DATAA& data, DirWalkEntry* entry)
{
    Lower(w, data.cFileName);
    SafeCopy(entry->directory, sizeof entry->directory, node->directory);
    SafeCopy(entry->name, sizeof entry->name, data.cFileName);
    WORD date = 0, time = 0;
    FileTimeToDosDateTime(&data.ftLastWriteTime, &date, &time);
    entry->dateTime = (static_cast<uint32_t>(date) << 16) | time;
    entry->size = data.nFileSizeLow;
}

// Continues the node's own search; true when an entry was reported.
bool SearchNode(DirWalker* w, DirWalkNode* node, DirWalkEntry* entry)
{
    if (node->exhausted) return false;
    WIN32_FIND_DATAA data;
    bool have;
    if (!node->searched) {
        node->searched = true;
        if (w->flags & kDirWalkRecurse) ListSubdirectories(w, node);
        node->search = FindFirstFileA(node->pattern, &data);
        have = node->search != INVALID_HANDLE_VALUE;
    } else {
        have = FindNextFileA(node->search, &data) != 0;
    }
    while (have) {
        if (Passes(w, data)) {
            Fill(w, node, data, entry);
            return true;
        }
        have = FindNextFileA(node->search, &data) != 0;
    }
    if (node->search != INVALID_HANDLE_VALUE) FindClose(node->search);
    node->search = INVALID_HANDLE_VALUE;
    node->exhausted = true;
    return false;
}

const char* Advance(DirWalker* w, DirWalkEntry* entry)
{
    while (DirWalkNode* node = w->current) {
        if (SearchNode(w, node, entry)) return entry->name;
        // The node's own entries are done: take its next subdirectory (the
        // list holds only those still to visit), or go back up.
        node->fresh = false;
        if (ListFirst(node->subdirectories)) {
            char sub[kPathBufferSize];
            bool copied = ListCopyOut(node->subdirectories, sub, sizeof sub);
            ListRemove(node->subdirectories);
            DirWalkNode* child = copied ? NewNode(w, sub) : nullptr;
            if (child) {
                child->parent = node;
                w->current = child;
            }
            continue;
        }
        w->current = node->parent;
        FreeNode(w, node);
    }
    return nullptr;
}

}  // namespace

DirWalker* WINAPI DirWalkOpen(int heap, const char* patternPath, int flags)
{
    if (!patternPath || EngHeapMaxBlock(heap) == 0 || strlen(patternPath) > kPathMaxChars) return nullptr;
    void* block = EngHeapAlloc(heap, sizeof(DirWalker));
    if (!block) return nullptr;
    DirWalker* w = static_cast<DirWalker*>(block);
    memset(w, 0, sizeof *w);
    w->heap = heap;
    w->flags = flags;
    SafeCopy(w->pattern, sizeof w->pattern, patternPath);
    PathNamePart(patternPath, w->namePart);
    return w;
}

const char* WINAPI DirWalkFirst(DirWalker* walker, DirWalkEntry* entry)
{
    if (!walker || !entry) return nullptr;
    FreeAllNodes(walker);
    walker->current = NewNode(walker, walker->pattern);
    return Advance(walker, entry);
}

const char* WINAPI DirWalkNext(DirWalker* walker, DirWalkEntry* entry)
{
    if (!walker || !entry) return nullptr;
    return Advance(walker, entry);
}

int WINAPI DirWalkClose(DirWalker* walker)
{
    if (!walker) return 0;
    FreeAllNodes(walker);
    EngHeapFree(walker->heap, walker);
    return 1;
}

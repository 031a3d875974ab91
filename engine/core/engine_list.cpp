// EngineList: nodes and element copies in a numbered heap, a cursor that
// follows navigation and insertion, and line reading and writing for string
// lists.
#include "core/engine_list.h"

#include <windows.h>
#include <string.h>

#include "core/heap.h"
#include "core/text_dbcs.h"

namespace {

constexpr unsigned kListMagic = 0x5453494Cu;   // "LIST"
constexpr unsigned kListHeapBlockSize = 65000;

int g_listHeap = -1;
SRWLOCK g_listHeapLock = SRWLOCK_INIT;

int HeapFor(int heap)
{
    return heap == kListDefaultHeap ? ListHeap() : heap;
}

// A copy of `element` as the list stores it: a string takes its length plus
// two bytes, a record its size plus one.  Null for pointer lists.
void* CopyElement(const EngineList* list, const void* element)
{
    if (element == nullptr || list->elementSize < 0)
        return nullptr;
    if (list->elementSize == 0) {
        size_t length = strlen(static_cast<const char*>(element));
        // A text too long for the heap's blocks cannot be stored; refuse it
        // here rather than have the heap report a size error.
        if (length + 2 > EngHeapMaxBlock(list->heap))
            return nullptr;
        char* copy = static_cast<char*>(EngHeapAlloc(list->heap, length + 2));
        if (copy != nullptr) {
            memcpy(copy, element, length);
            copy[length] = '\0';
            copy[length + 1] = '\0';
        }
        return copy;
    }
    size_t size = static_cast<size_t>(list->elementSize);
    if (size + 1 > EngHeapMaxBlock(list->heap))
        return nullptr;
    char* copy = static_cast<char*>(EngHeapAlloc(list->heap, size + 1));
    if (copy != nullptr) {
        memcpy(copy, element, size);
        copy[size] = '\0';
    }
    return copy;
}

// Gives an element the list no longer holds to its owner.
void ReleaseElement(const EngineList* list, void* element)
{
    if (list->release != nullptr)
        list->release(element);
    else if (list->elementSize >= 0 && element != nullptr)
        EngHeapFree(list->heap, element);
}

// Links `element` in a new node after `after` (before the first node when
// `after` is null) and makes it the cursor.
bool Link(EngineList* list, void* element, ListNode* after)
{
    auto* node = static_cast<ListNode*>(EngHeapAlloc(list->heap, sizeof(ListNode)));
    if (node == nullptr)
        return false;
    node->element = element;
    node->prev = after;
    node->next = after != nullptr ? after->next : list->first;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        list->last = node;
    if (after != nullptr)
        after->next = node;
    else
        list->first = node;
    list->cursor = node;
    ++list->count;
    return true;
}

bool Insert(EngineList* list, const void* element, bool copy, bool front)
{
    if (list == nullptr || element == nullptr)
        return false;
    void* stored = copy ? CopyElement(list, element) : const_cast<void*>(element);
    if (stored == nullptr)
        return false;
    ListNode* after = front ? nullptr : (list->cursor != nullptr ? list->cursor : list->last);
    if (Link(list, stored, after))
        return true;
    if (copy)
        EngHeapFree(list->heap, stored);
    return false;
}

// Takes the cursor's node out of the list; the cursor moves to the next node,
// or to the previous one when it was the last.  Returns the element.
void* UnlinkCursor(EngineList* list)
{
    ListNode* node = list->cursor;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list->last = node->prev;
    list->cursor = node->next != nullptr ? node->next : node->prev;
    --list->count;
    void* element = node->element;
    EngHeapFree(list->heap, node);
    return element;
}

void* Element(const ListNode* node)
{
    return node != nullptr ? node->element : nullptr;
}

// ---- the table of live lists -------------------------------------------------
//
// Every list of the list heap is entered here when created and taken out when
// destroyed.  A number a script passes as a list is looked up in this table
// before anything is read at that address: open addressing over the list
// addresses, with tombstones, grown by doubling in the process heap.

constexpr uintptr_t kSlotEmpty = 0;
constexpr uintptr_t kSlotGone = 1;

uintptr_t* g_live = nullptr;
size_t g_liveSlots = 0;   // a power of two, or 0
size_t g_liveUsed = 0;    // live entries plus tombstones
SRWLOCK g_liveLock = SRWLOCK_INIT;

size_t SlotOf(uintptr_t key, size_t slots)
{
    // The low bits of heap blocks repeat; mix them before masking.
    uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (slots - 1);
}

bool LivePut(uintptr_t* table, size_t slots, uintptr_t key)
{
    for (size_t i = SlotOf(key, slots), n = 0; n < slots; i = (i + 1) & (slots - 1), ++n) {
        if (table[i] == kSlotEmpty || table[i] == kSlotGone) {
            table[i] = key;
            return true;
        }
    }
    return false;
}

// Rebuilds the table with room for at least twice its live entries.
bool LiveGrow()
{
    size_t slots = g_liveSlots == 0 ? 64 : g_liveSlots * 2;
    auto* table = static_cast<uintptr_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, slots * sizeof(uintptr_t)));
    if (table == nullptr)
        return false;
    size_t used = 0;
    for (size_t i = 0; i < g_liveSlots; ++i) {
        if (g_live[i] > kSlotGone) {
            LivePut(table, slots, g_live[i]);
            ++used;
        }
    }
    if (g_live != nullptr)
        HeapFree(GetProcessHeap(), 0, g_live);
    g_live = table;
    g_liveSlots = slots;
    g_liveUsed = used;
    return true;
}

// The slot holding `key`, or -1.  Called with the lock held.
ptrdiff_t LiveFind(uintptr_t key)
{
    if (g_liveSlots == 0 || key <= kSlotGone)
        return -1;
    for (size_t i = SlotOf(key, g_liveSlots), n = 0; n < g_liveSlots; i = (i + 1) & (g_liveSlots - 1), ++n) {
        if (g_live[i] == key)
            return static_cast<ptrdiff_t>(i);
        if (g_live[i] == kSlotEmpty)
            return -1;
    }
    return -1;
}

bool LiveAdd(const EngineList* list)
{
    AcquireSRWLockExclusive(&g_liveLock);
    bool ok = true;
    if ((g_liveUsed + 1) * 4 > g_liveSlots * 3)
        ok = LiveGrow();
    if (ok) {
        ok = LivePut(g_live, g_liveSlots, reinterpret_cast<uintptr_t>(list));
        if (ok)
            ++g_liveUsed;
    }
    ReleaseSRWLockExclusive(&g_liveLock);
    return ok;
}

void LiveRemove(const EngineList* list)
{
    AcquireSRWLockExclusive(&g_liveLock);
    ptrdiff_t at = LiveFind(reinterpret_cast<uintptr_t>(list));
    if (at >= 0)
        g_live[at] = kSlotGone;
    ReleaseSRWLockExclusive(&g_liveLock);
}

bool LiveContains(const EngineList* list)
{
    AcquireSRWLockShared(&g_liveLock);
    bool found = LiveFind(reinterpret_cast<uintptr_t>(list)) >= 0;
    ReleaseSRWLockShared(&g_liveLock);
    return found;
}

// ---- text comparison ---------------------------------------------------------

unsigned char g_lower[256];
bool g_lowerReady = false;

// Lower-case forms of the single-byte characters of the system code page.
void BuildLowerTable()
{
    for (int b = 0; b < 256; ++b) {
        char c[2] = {static_cast<char>(b), '\0'};
        if (b != 0)
            TextLowerCase(c, 1);
        g_lower[b] = static_cast<unsigned char>(c[0]);
    }
    g_lowerReady = true;
}

// Compares two texts ignoring case; two-byte characters compare as they stand.
bool SameTextNoCase(const char* a, const char* b)
{
    if (!g_lowerReady)
        BuildLowerTable();
    auto* x = reinterpret_cast<const unsigned char*>(a);
    auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *y != 0) {
        if (TextIsLeadByte(*x)) {
            if (x[0] != y[0] || x[1] != y[1])
                return false;
            if (x[1] == 0)
                return true;
            x += 2;
            y += 2;
            continue;
        }
        if (g_lower[*x] != g_lower[*y])
            return false;
        ++x;
        ++y;
    }
    return *x == *y;
}

// ---- lines -------------------------------------------------------------------

// Splits bytes fed in pieces into lines appended to a string list.  One CR or
// LF directly after a line end belongs to it, even across pieces.
struct LineSplitter {
    EngineList* list;
    char* line;          // the line being gathered
    size_t length;
    size_t capacity;     // the longest line the list's heap can store
    bool swallow;        // the last byte ended a line
    bool failed;
    int added;
};

bool StartSplitter(LineSplitter& s, EngineList* list)
{
    memset(&s, 0, sizeof s);
    s.list = list;
    size_t limit = EngHeapMaxBlock(list->heap);
    s.capacity = (limit > kListHeapBlockSize ? kListHeapBlockSize : limit);
    if (s.capacity < 2)
        return false;
    s.capacity -= 2;
    s.line = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, s.capacity + 1));
    return s.line != nullptr;
}

void EmitLine(LineSplitter& s)
{
    s.line[s.length] = '\0';
    s.length = 0;
    if (ListAppend(s.list, s.line))
        ++s.added;
    else
        s.failed = true;
}

void Feed(LineSplitter& s, const char* data, size_t size)
{
    size_t i = 0;
    while (i < size && !s.failed) {
        char c = data[i];
        bool lineEnd = c == '\r' || c == '\n';
        if (s.swallow) {
            s.swallow = false;
            if (lineEnd) {
                ++i;
                continue;
            }
        }
        if (lineEnd) {
            EmitLine(s);
            s.swallow = true;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        size_t run = end - i;
        if (run > s.capacity - s.length) {
            s.failed = true;
            break;
        }
        memcpy(s.line + s.length, data + i, run);
        s.length += run;
        i = end;
    }
}

// Adds the text after the last line end, unless it starts with character 26;
// on failure removes every line added.  The lines added, or -1.
int FinishSplitter(LineSplitter& s, ListNode* savedCursor, bool ok)
{
    if (ok && !s.failed && s.length > 0 && s.line[0] != '\x1a')
        EmitLine(s);
    EngHeapFree(kHeapGlobalMemory, s.line);
    if (ok && !s.failed)
        return s.added;
    for (int i = 0; i < s.added; ++i) {
        s.list->cursor = s.list->last;
        ListRemove(s.list);
    }
    s.list->cursor = savedCursor;
    return -1;
}

// A write buffer for ListWriteLines.
struct LineWriter {
    HANDLE file;
    char buffer[kListReadPiece];
    size_t used;
    bool failed;
};

void Flush(LineWriter& w)
{
    DWORD written = 0;
    if (!w.failed && w.used > 0 &&
        (!WriteFile(w.file, w.buffer, static_cast<DWORD>(w.used), &written, nullptr) || written != w.used))
        w.failed = true;
    w.used = 0;
}

void Put(LineWriter& w, const char* data, size_t size)
{
    while (size > 0 && !w.failed) {
        size_t room = sizeof w.buffer - w.used;
        size_t n = size < room ? size : room;
        memcpy(w.buffer + w.used, data, n);
        w.used += n;
        data += n;
        size -= n;
        if (w.used == sizeof w.buffer)
            Flush(w);
    }
}

} // namespace

int ListHeap()
{
    // Created once, even when two threads ask at the same time.
    AcquireSRWLockExclusive(&g_listHeapLock);
    if (g_listHeap == -1)
        g_listHeap = EngHeapCreate(kListHeapBlockSize, kEngineHeapFlags);
    int heap = g_listHeap;
    ReleaseSRWLockExclusive(&g_listHeapLock);
    return heap;
}

EngineList* ListCreate(int elementSize, int heap)
{
    int h = HeapFor(heap);
    if (h == -1)
        return nullptr;
    auto* list = static_cast<EngineList*>(EngHeapAlloc(h, sizeof(EngineList)));
    if (list == nullptr)
        return nullptr;
    list->magic = kListMagic;
    list->count = 0;
    list->elementSize = elementSize;
    list->first = list->last = list->cursor = nullptr;
    list->heap = h;
    list->release = nullptr;
    // Only lists of the list heap can be script values; they are entered in
    // the table of live lists, and a list that cannot be entered is not made.
    if (h == g_listHeap && !LiveAdd(list)) {
        list->magic = 0;
        EngHeapFree(h, list);
        return nullptr;
    }
    return list;
}

bool ListDestroy(EngineList* list)
{
    if (list == nullptr)
        return false;
    ListNode* node = list->first;
    while (node != nullptr) {
        ListNode* next = node->next;
        ReleaseElement(list, node->element);
        EngHeapFree(list->heap, node);
        node = next;
    }
    LiveRemove(list);
    list->magic = 0;
    EngHeapFree(list->heap, list);
    return true;
}

void ListSetRelease(EngineList* list, ListReleaseFn release)
{
    if (list != nullptr)
        list->release = release;
}

bool ListIsValid(const EngineList* list, int elementSize)
{
    // Nothing is read at `list` until the table says it is a live list.
    if (list == nullptr || g_listHeap == -1 || !LiveContains(list))
        return false;
    return list->magic == kListMagic && list->heap == g_listHeap &&
           (elementSize == kListAnyKind || list->elementSize == elementSize);
}

int32_t ListScriptHandle(const EngineList* list)
{
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list)));
}

EngineList* ListFromScriptHandle(int32_t handle, int elementSize)
{
    auto* list = reinterpret_cast<EngineList*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    return handle != 0 && ListIsValid(list, elementSize) ? list : nullptr;
}

void* ListFirst(EngineList* list)
{
    if (list == nullptr || list->first == nullptr)
        return nullptr;
    list->cursor = list->first;
    return list->cursor->element;
}

void* ListLast(EngineList* list)
{
    if (list == nullptr || list->last == nullptr)
        return nullptr;
    list->cursor = list->last;
    return list->cursor->element;
}

void* ListCurrent(EngineList* list)
{
    return list != nullptr ? Element(list->cursor) : nullptr;
}

void* ListNext(EngineList* list)
{
    if (list == nullptr || list->cursor == nullptr || list->cursor->next == nullptr)
        return nullptr;
    list->cursor = list->cursor->next;
    return list->cursor->element;
}

void* ListPrevious(EngineList* list)
{
    if (list == nullptr || list->cursor == nullptr || list->cursor->prev == nullptr)
        return nullptr;
    list->cursor = list->cursor->prev;
    return list->cursor->element;
}

void* ListAt(EngineList* list, int index)
{
    if (list == nullptr || index < 0 || index >= list->count)
        return nullptr;
    ListNode* node;
    if (index < list->count / 2) {
        node = list->first;
        for (int i = 0; i < index; ++i)
            node = node->next;
    } else {
        node = list->last;
        for (int i = list->count - 1; i > index; --i)
            node = node->prev;
    }
    list->cursor = node;
    return node->element;
}

bool ListInsertAfter(EngineList* list, const void* element)
{
    return Insert(list, element, true, false);
}

bool ListInsertAfterNoCopy(EngineList* list, void* element)
{
    return Insert(list, element, false, false);
}

bool ListInsertFront(EngineList* list, const void* element)
{
    return Insert(list, element, true, true);
}

bool ListInsertFrontNoCopy(EngineList* list, void* element)
{
    return Insert(list, element, false, true);
}

bool ListAppend(EngineList* list, const void* element)
{
    if (list == nullptr)
        return false;
    ListNode* saved = list->cursor;
    list->cursor = list->last;
    if (Insert(list, element, true, false))
        return true;
    list->cursor = saved;
    return false;
}

bool ListRemove(EngineList* list)
{
    if (list == nullptr || list->cursor == nullptr)
        return false;
    ReleaseElement(list, UnlinkCursor(list));
    return true;
}

void* ListUnlink(EngineList* list)
{
    if (list == nullptr || list->cursor == nullptr)
        return nullptr;
    return UnlinkCursor(list);
}

bool ListReplace(EngineList* list, const void* element)
{
    if (list == nullptr || list->cursor == nullptr || element == nullptr || list->elementSize < 0)
        return false;
    if (list->elementSize > 0) {
        memcpy(list->cursor->element, element, static_cast<size_t>(list->elementSize));
        return true;
    }
    void* copy = CopyElement(list, element);
    if (copy == nullptr)
        return false;
    ReleaseElement(list, list->cursor->element);
    list->cursor->element = copy;
    return true;
}

bool ListCopyOut(EngineList* list, void* buffer, size_t bufferSize)
{
    if (list == nullptr || list->cursor == nullptr || buffer == nullptr || list->elementSize < 0)
        return false;
    size_t size = list->elementSize > 0 ? static_cast<size_t>(list->elementSize)
                                        : strlen(static_cast<const char*>(list->cursor->element)) + 1;
    if (size > bufferSize)
        return false;
    memcpy(buffer, list->cursor->element, size);
    return true;
}

int ListCount(const EngineList* list)
{
    return list != nullptr ? list->count : 0;
}

int ListElementSize(const EngineList* list)
{
    return list != nullptr ? list->elementSize : 0;
}

bool ListIsFirst(const EngineList* list)
{
    return list != nullptr && list->cursor != nullptr && list->cursor == list->first;
}

bool ListIsLast(const EngineList* list)
{
    return list != nullptr && list->cursor != nullptr && list->cursor == list->last;
}

EngineList* ListDuplicate(EngineList* list, bool sourceHeap)
{
    if (list == nullptr || list->elementSize < 0)
        return nullptr;
    EngineList* copy = ListCreate(list->elementSize, sourceHeap ? list->heap : kListDefaultHeap);
    if (copy == nullptr)
        return nullptr;
    ListNode* cursor = nullptr;
    for (ListNode* node = list->first; node != nullptr; node = node->next) {
        if (!Insert(copy, node->element, true, false)) {
            ListDestroy(copy);
            return nullptr;
        }
        if (node == list->cursor)
            cursor = copy->cursor;
    }
    copy->cursor = cursor;
    return copy;
}

bool ListFind(EngineList* list, const void* key, ListCompareFn compare, unsigned flags)
{
    if (list == nullptr)
        return false;
    bool strings = list->elementSize == 0;
    if (compare == nullptr && strings && key == nullptr)
        return false;
    for (ListNode* node = list->first; node != nullptr; node = node->next) {
        bool match;
        if (compare != nullptr)
            match = compare(node->element, key) == 0;
        else if (!strings)
            match = node->element == key;
        else if (flags & kListFindCaseSensitive)
            match = strcmp(static_cast<const char*>(node->element), static_cast<const char*>(key)) == 0;
        else
            match = SameTextNoCase(static_cast<const char*>(node->element), static_cast<const char*>(key));
        if (match) {
            list->cursor = node;
            return true;
        }
    }
    return false;
}

int ListReadLines(EngineList* list, const char* path)
{
    if (list == nullptr || list->elementSize != 0 || path == nullptr)
        return -1;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    ListNode* saved = list->cursor;
    LineSplitter s;
    if (!StartSplitter(s, list)) {
        CloseHandle(file);
        return -1;
    }
    char piece[kListReadPiece];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, piece, sizeof piece, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        Feed(s, piece, got);
        if (s.failed)
            break;
    }
    CloseHandle(file);
    return FinishSplitter(s, saved, ok);
}

int ListSplitLines(EngineList* list, const char* buffer, size_t size)
{
    if (list == nullptr || list->elementSize != 0 || (buffer == nullptr && size != 0))
        return -1;
    ListNode* saved = list->cursor;
    LineSplitter s;
    if (!StartSplitter(s, list))
        return -1;
    Feed(s, buffer, size);
    return FinishSplitter(s, saved, true);
}

bool ListWriteLines(EngineList* list, const char* path)
{
    if (list == nullptr || list->elementSize != 0 || path == nullptr)
        return false;
    LineWriter* w = static_cast<LineWriter*>(EngHeapAlloc(kHeapGlobalMemory, sizeof(LineWriter)));
    if (w == nullptr)
        return false;
    w->file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = w->file != INVALID_HANDLE_VALUE;
    if (ok) {
        for (ListNode* node = list->first; node != nullptr; node = node->next) {
            const char* text = static_cast<const char*>(node->element);
            Put(*w, text, strlen(text));
            if (node->next != nullptr)
                Put(*w, "\r\n", 2);
        }
        Flush(*w);
        ok = !w->failed;
        CloseHandle(w->file);
        // A file written only in part is not left behind as if complete.
        if (!ok)
            DeleteFileA(path);
    }
    EngHeapFree(kHeapGlobalMemory, w);
    return ok;
}

// EngineList: the doubly linked list with a cursor that holds the engine's
// collections and the script's list values.
//
// The element size decides what a list holds:
//   0         zero-terminated strings, copied in (the list owns the copies);
//   > 0       records of that many bytes, copied in (the list owns the copies);
//   < 0       the caller's pointers, stored as given and never freed by the list.
// Nodes and copies live in the list's heap; a list created without a heap
// (heap 0) uses the list heap (block size 65000, flags 4099, created on first
// use).  The cursor is the element the last navigation or insertion reached.
//
// Inserting "without copy" into a list of strings or records hands the block
// over: it must come from the list's heap, and the list frees it.
// Every function accepts a null list and then returns null, false or 0.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ListNode {
    void* element;
    ListNode* prev;
    ListNode* next;
};

// Called for each element the list frees, instead of returning the element
// to the heap (for pointer lists: called for each element removed).
typedef void (*ListReleaseFn)(void* element);

// 0 when `element` matches `key`.
typedef int (*ListCompareFn)(const void* element, const void* key);

struct EngineList {
    unsigned magic;          // set while the list lives; script values are checked against the table of live lists first
    int count;
    int elementSize;
    ListNode* first;
    ListNode* last;
    ListNode* cursor;
    int heap;
    ListReleaseFn release;
};

// The heap value that asks for the list heap.
constexpr int kListDefaultHeap = 0;
// ListFind flag: compare strings case-sensitively.
constexpr unsigned kListFindCaseSensitive = 1;
// The size of the pieces ListReadLines reads a file in.
constexpr size_t kListReadPiece = 8192;

// The list heap's handle (created on first call); -1 when it cannot be created.
int ListHeap();

// A new empty list in `heap` (kListDefaultHeap: the list heap); null on failure.
EngineList* ListCreate(int elementSize, int heap = kListDefaultHeap);
// Frees every element (through the release callback when set) and node, then the list.
bool ListDestroy(EngineList* list);
// Sets the callback that frees elements (null: the heap frees copies).
void ListSetRelease(EngineList* list, ListReleaseFn release);

// True when `list` is a live list of the list heap with element size
// `elementSize` (any size for kListAnyKind).  Lists of the list heap are kept
// in a table of live lists, and `list` is looked up there before it is read,
// so any pointer value, freed or never created, is answered safely.
constexpr int kListAnyKind = -0x7FFFFFFF;
bool ListIsValid(const EngineList* list, int elementSize);

// The number a script holds for a list (its address, which lies below 4 GiB).
int32_t ListScriptHandle(const EngineList* list);
// The live list of the list heap that a script's number names, with element
// size `elementSize` (kListAnyKind: any); null for any other number.
EngineList* ListFromScriptHandle(int32_t handle, int elementSize);

// Moves the cursor to the first element and returns it; null when empty.
void* ListFirst(EngineList* list);
// Moves the cursor to the last element and returns it; null when empty.
void* ListLast(EngineList* list);
// The element at the cursor; null when there is no cursor.
void* ListCurrent(EngineList* list);
// Moves the cursor one on and returns the element; null at the end (the cursor stays).
void* ListNext(EngineList* list);
// Moves the cursor one back and returns the element; null at the start (the cursor stays).
void* ListPrevious(EngineList* list);
// Moves the cursor to the 0-based `index` and returns the element; null when out of range.
void* ListAt(EngineList* list, int index);

// Inserts a copy of `element` after the cursor (at the end of an empty list); it becomes the cursor.
bool ListInsertAfter(EngineList* list, const void* element);
// As ListInsertAfter, storing `element` itself.
bool ListInsertAfterNoCopy(EngineList* list, void* element);
// Inserts a copy of `element` before the first element; it becomes the cursor.
bool ListInsertFront(EngineList* list, const void* element);
// As ListInsertFront, storing `element` itself.
bool ListInsertFrontNoCopy(EngineList* list, void* element);
// Appends a copy of `element` after the last element; it becomes the cursor.
bool ListAppend(EngineList* list, const void* element);

// Frees the element at the cursor and its node; the cursor moves to the next
// node, or to the previous one when the last was removed.
bool ListRemove(EngineList* list);
// As ListRemove without freeing the element, which is returned.
void* ListUnlink(EngineList* list);
// Replaces the element at the cursor: strings get a new copy, records are copied over.
bool ListReplace(EngineList* list, const void* element);
// Copies the element at the cursor (a string with its terminator, or the
// record) into `buffer`; false, copying nothing, when it does not fit.
bool ListCopyOut(EngineList* list, void* buffer, size_t bufferSize);

// The number of elements.
int ListCount(const EngineList* list);
// The element size the list was created with (0 for no list).
int ListElementSize(const EngineList* list);
// True when the cursor is on the first element.
bool ListIsFirst(const EngineList* list);
// True when the cursor is on the last element.
bool ListIsLast(const EngineList* list);

// A new list with copies of every element, in the source list's heap when
// `sourceHeap` is set, else in the list heap; its cursor matches the
// source's.  Null for pointer lists (nothing to copy) or on failure.
EngineList* ListDuplicate(EngineList* list, bool sourceHeap);

// Walks the list from the first element for one matching `key`: with
// `compare` when given, else strings by text (case-sensitive when `flags`
// has kListFindCaseSensitive, else ignoring case) and other lists by pointer
// equality.  True when found, with the cursor on it; the cursor stays otherwise.
bool ListFind(EngineList* list, const void* key, ListCompareFn compare = nullptr, unsigned flags = 0);

// Appends the lines of file `path` to a string list; the number of lines
// added, or -1 (the list unchanged) when the file cannot be read or a line
// cannot be stored.  A CR or LF ends a line, and one CR or LF directly after
// it belongs to the same line end; text after the last line end is a line
// unless it starts with the end-of-file character 26.
int ListReadLines(EngineList* list, const char* path);
// As ListReadLines, from `size` bytes of memory.
int ListSplitLines(EngineList* list, const char* buffer, size_t size);
// Writes the strings of a list to file `path`, separated by CR LF (none after the last).
bool ListWriteLines(EngineList* list, const char* path);

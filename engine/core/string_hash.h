// StringHash: a table from text keys to the caller's value pointers, with a
// fixed number of buckets.  Keys are copied in and compared exactly
// (case-sensitively); values are never copied or freed by the table.
// A new entry goes to the head of its bucket's chain.
//
// The table keeps one iteration position (StringHashFirst / StringHashNext).
// Removing the entry the iteration returned last steps the position back, so
// the next step yields the entry that followed it: an iteration that removes
// what it visits sees every entry exactly once.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct HashEntry {
    HashEntry* next;   // the next entry of the chain
    char* key;         // the table's own copy of the key
    void* value;       // the caller's value
};

struct StringHash {
    int heap;                 // the heap holding the table and its entries
    bool ownHeap;             // the heap was created with the table
    bool globalBuckets;       // the bucket array lives in global memory (too large for the heap)
    int count;                // entries
    uint16_t bucketCount;
    int iterBucket;           // the iteration position: the bucket of the entry returned last,
    HashEntry* iterEntry;     // and that entry (null: before the head of iterBucket)
    HashEntry** buckets;
};

// Insert results.
constexpr int kHashInserted = 0;      // a new key added, or a present key's value replaced
constexpr int kHashNoMemory = -1;
constexpr int kHashKeyPresent = -2;   // present and not replaced
constexpr int kHashNoTable = -3;

// Statistics kinds.
constexpr int kHashStatEntries = 1;
constexpr int kHashStatLongestChain = 2;
constexpr int kHashStatUsedBuckets = 3;
constexpr int kHashStatBuckets = 4;

// The bucket of `key` among `bucketCount`: the sum of its bytes taken as
// signed 8-bit values, kept to 16 bits and read as unsigned, modulo the count.
unsigned StringHashBucket(const char* key, unsigned bucketCount);

// A table of `bucketCount` (1..65535) buckets in a zero-filled heap of its own; null on failure.
StringHash* StringHashCreate(unsigned bucketCount);
// A table in the caller's `heap`; null when the heap is -1 or memory runs out.
StringHash* StringHashCreateInHeap(unsigned bucketCount, int heap);
// Destroys the table: its own heap goes whole, else every entry and the table return to the heap.
bool StringHashDestroy(StringHash* table);
// True when `key` is present, its value in `*value` (when `value` is not null).
bool StringHashFind(StringHash* table, const char* key, void** value);
// Adds `key` with `value`, or replaces a present key's value when `replace` is set; 0, -1, -2 or -3.
int StringHashInsert(StringHash* table, const char* key, void* value, bool replace);
// Removes `key` and frees its entry; true when it was present.
bool StringHashRemove(StringHash* table, const char* key);
// 1: entries, 2: the longest chain, 3: non-empty buckets, 4: buckets; 0 for any other kind or no table.
int StringHashStatistics(const StringHash* table, int kind);
// Restarts the iteration at bucket 0 and gives the first entry: its key
// copied into `keyBuffer` (truncated to `keyBufferSize`, always terminated;
// none when the buffer is null) and its value.  False when the table is empty.
bool StringHashFirst(StringHash* table, char* keyBuffer, size_t keyBufferSize, void** value);
// As StringHashFirst for the entry after the one returned last; false when none is left.
bool StringHashNext(StringHash* table, char* keyBuffer, size_t keyBufferSize, void** value);

// StringHash: chained buckets in a numbered heap.  An entry and its key copy
// share one block: the key bytes follow the entry.
#include "core/string_hash.h"

#include <string.h>

#include "core/heap.h"
#include "core/text_dbcs.h"

namespace {

// The own heap's block size: room for the table and its buckets, and never
// less than a 1,024-byte key with its entry needs.
size_t OwnHeapBlockSize(unsigned bucketCount)
{
    // A fixed 440 bytes plus the bucket array and the table header; for example 983 buckets with
    // 4-byte pointers need 440 + 3932 + sizeof(StringHash) bytes, well above the 1,024-byte key
    // block.
    size_t size = 10 * 44 + sizeof(HashEntry*) * bucketCount + sizeof(StringHash);
    size_t keyBlock = sizeof(HashEntry) + 1024 + 1;
    if (size < keyBlock)
        size = keyBlock;
    // Capped at 0xFFFF; a bucket array larger than the resulting block limit is moved to global
    // memory by StringHashCreateInHeap.
    return size > 0xFFFF ? 0xFFFF : size;
}

// Finds `key`: its entry and the entry before it in the chain (null at the head).
HashEntry* Lookup(const StringHash* table, const char* key, unsigned* bucket, HashEntry** before)
{
    *bucket = StringHashBucket(key, table->bucketCount);
    HashEntry* prev = nullptr;
    // `prev` trails `e` by one link so StringHashRemove can unlink the match without walking the
    // chain again.
    for (HashEntry* e = table->buckets[*bucket]; e != nullptr; prev = e, e = e->next) {
        if (strcmp(e->key, key) == 0) {
            if (before != nullptr)
                *before = prev;
            return e;
        }
    }
    return nullptr;
}

} // namespace

unsigned StringHashBucket(const char* key, unsigned bucketCount)
{
    if (key == nullptr || bucketCount == 0)
        return 0;
    // The sum wraps at 16 bits: "ab" gives 97 + 98 = 195, bucket 195 of 983; a single byte 0x80
    // adds -128, giving 65408, and 65408 % 983 = 530.
    uint16_t sum = 0;
    for (const char* p = key; *p != '\0'; ++p)
        sum = static_cast<uint16_t>(sum + static_cast<int8_t>(*p));
    return sum % bucketCount;
}

StringHash* StringHashCreate(unsigned bucketCount)
{
    // The count must fit the 16-bit bucketCount field.
    if (bucketCount == 0 || bucketCount > 0xFFFF)
        return nullptr;
    int heap = EngHeapCreate(static_cast<unsigned>(OwnHeapBlockSize(bucketCount)), kEngineHeapFlags);
    if (heap == -1)
        return nullptr;
    StringHash* table = StringHashCreateInHeap(bucketCount, heap);
    // The heap was made only for this table, so it is destroyed when the table cannot be built in
    // it.
    if (table == nullptr) {
        EngHeapDestroy(heap);
        return nullptr;
    }
    // Set after StringHashCreateInHeap, which stores false; StringHashDestroy reads it to drop the
    // whole heap instead of freeing entries one by one.
    table->ownHeap = true;
    return table;
}

StringHash* StringHashCreateInHeap(unsigned bucketCount, int heap)
{
    if (heap == -1 || bucketCount == 0 || bucketCount > 0xFFFF)
        return nullptr;
    // A heap whose largest block cannot hold the table header cannot hold anything else either.
    size_t limit = EngHeapMaxBlock(heap);
    if (limit < sizeof(StringHash))
        return nullptr;
    auto* table = static_cast<StringHash*>(EngHeapAlloc(heap, sizeof(StringHash)));
    if (table == nullptr)
        return nullptr;
    size_t bucketBytes = sizeof(HashEntry*) * bucketCount;
    // A bucket array larger than the heap's blocks goes to global memory.
    bool global = bucketBytes > limit;
    auto* buckets = static_cast<HashEntry**>(EngHeapAlloc(global ? kHeapGlobalMemory : heap, bucketBytes));
    if (buckets == nullptr) {
        // Only the header was allocated so far; releasing it leaves the heap as it was.
        EngHeapFree(heap, table);
        return nullptr;
    }
    // Every chain starts empty (null), which Lookup and iteration rely on.
    memset(buckets, 0, bucketBytes);
    table->heap = heap;
    table->ownHeap = false;
    table->globalBuckets = global;
    table->count = 0;
    table->bucketCount = static_cast<uint16_t>(bucketCount);
    table->iterBucket = 0;
    table->iterEntry = nullptr;
    table->buckets = buckets;
    return table;
}

bool StringHashDestroy(StringHash* table)
{
    if (table == nullptr)
        return false;
    int heap = table->heap;
    // With its own heap the entries disappear with the heap, so they are only freed one by one in
    // a shared heap.
    if (!table->ownHeap) {
        for (unsigned b = 0; b < table->bucketCount; ++b) {
            HashEntry* e = table->buckets[b];
            while (e != nullptr) {
                HashEntry* next = e->next;
                EngHeapFree(heap, e);
                e = next;
            }
        }
    }
    // The global bucket array is outside the heap, so it must be freed before and apart from
    // destroying the heap.
    if (table->globalBuckets)
        EngHeapFree(kHeapGlobalMemory, table->buckets);
    // The table header lives in that heap, so nothing may touch `table` after this call; its
    // result is the function's result.
    if (table->ownHeap)
        return EngHeapDestroy(heap);
    if (!table->globalBuckets)
        EngHeapFree(heap, table->buckets);
    // The header goes last because `heap` and `buckets` are read from it above.
    EngHeapFree(heap, table);
    return true;
}

bool StringHashFind(StringHash* table, const char* key, void** value)
{
    if (table == nullptr || key == nullptr)
        return false;
    unsigned bucket;
    HashEntry* e = Lookup(table, key, &bucket, nullptr);
    if (e == nullptr)
        return false;
    if (value != nullptr)
        *value = e->value;
    return true;
}

int StringHashInsert(StringHash* table, const char* key, void* value, bool replace)
{
    if (table == nullptr)
        return kHashNoTable;
    // A null key is reported as kHashNoMemory; there is no separate code for it.
    if (key == nullptr)
        return kHashNoMemory;
    unsigned bucket;
    if (HashEntry* e = Lookup(table, key, &bucket, nullptr)) {
        if (!replace)
            return kHashKeyPresent;
        // Replacing keeps the entry's place and key copy; `count` does not change.
        e->value = value;
        return kHashInserted;
    }
    size_t length = strlen(key);
    // One block for the entry, the key and its terminator: key "ab" needs sizeof(HashEntry) + 3
    // bytes.
    size_t size = sizeof(HashEntry) + length + 1;
    // A key too long for the heap's blocks cannot be stored; refuse it here
    // rather than have the heap report a size error.
    if (size > EngHeapMaxBlock(table->heap))
        return kHashNoMemory;
    auto* e = static_cast<HashEntry*>(EngHeapAlloc(table->heap, size));
    if (e == nullptr)
        return kHashNoMemory;
    // The key copy sits right after the entry, so freeing the entry frees the key too.
    e->key = reinterpret_cast<char*>(e + 1);
    memcpy(e->key, key, length + 1);
    e->value = value;
    // Head insertion: an entry added during an iteration to the bucket currently being visited
    // lands before the position and is not returned by that iteration.
    e->next = table->buckets[bucket];
    table->buckets[bucket] = e;
    ++table->count;
    return kHashInserted;
}

bool StringHashRemove(StringHash* table, const char* key)
{
    if (table == nullptr || key == nullptr)
        return false;
    unsigned bucket;
    HashEntry* before = nullptr;
    HashEntry* e = Lookup(table, key, &bucket, &before);
    if (e == nullptr)
        return false;
    // The entry the iteration returned last: step back to the one before it
    // (or before the chain's head), so the next step yields its successor.
    if (table->iterEntry == e)
        table->iterEntry = before;
    if (before != nullptr)
        before->next = e->next;
    else
        table->buckets[bucket] = e->next;
    --table->count;
    // The entry is unlinked and the iteration position moved off it before its block is released.
    EngHeapFree(table->heap, e);
    return true;
}

int StringHashStatistics(const StringHash* table, int kind)
{
    if (table == nullptr)
        return 0;
    switch (kind) {
    case kHashStatEntries:
        return table->count;
    case kHashStatBuckets:
        return table->bucketCount;
    case kHashStatLongestChain:
    case kHashStatUsedBuckets: {
        // One pass over all chains yields both the longest chain and the count of non-empty
        // buckets.
        int longest = 0, used = 0;
        for (unsigned b = 0; b < table->bucketCount; ++b) {
            int length = 0;
            for (const HashEntry* e = table->buckets[b]; e != nullptr; e = e->next)
                ++length;
            used += length > 0 ? 1 : 0;
            longest = length > longest ? length : longest;
        }
        return kind == kHashStatLongestChain ? longest : used;
    }
    default:
        return 0;
    }
}

bool StringHashFirst(StringHash* table, char* keyBuffer, size_t keyBufferSize, void** value)
{
    if (table == nullptr)
        return false;
    table->iterBucket = 0;
    // A null entry with bucket 0 means "before the head of bucket 0", so StringHashNext starts
    // with that bucket's head.
    table->iterEntry = nullptr;
    return StringHashNext(table, keyBuffer, keyBufferSize, value);
}

bool StringHashNext(StringHash* table, char* keyBuffer, size_t keyBufferSize, void** value)
{
    if (table == nullptr)
        return false;
    int bucket = table->iterBucket;
    HashEntry* e;
    // Resumes after the last returned entry, or at the head of iterBucket when the position is
    // before a head.
    if (table->iterEntry != nullptr)
        e = table->iterEntry->next;
    else
        e = bucket >= 0 && bucket < table->bucketCount ? table->buckets[bucket] : nullptr;
    // Skips empty buckets; `bucket` reaches bucketCount when no later bucket has an entry.
    while (e == nullptr && bucket < table->bucketCount) {
        ++bucket;
        if (bucket < table->bucketCount)
            e = table->buckets[bucket];
    }
    if (e == nullptr) {
        // Parking at the end makes every further StringHashNext return false until StringHashFirst
        // restarts.
        table->iterBucket = table->bucketCount;
        table->iterEntry = nullptr;
        return false;
    }
    table->iterBucket = bucket;
    table->iterEntry = e;
    if (keyBuffer != nullptr)
        SafeCopy(keyBuffer, keyBufferSize, e->key);
    if (value != nullptr)
        *value = e->value;
    return true;
}

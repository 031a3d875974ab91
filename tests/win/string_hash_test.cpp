// StringHash: the bucket rule, chains, insert results, statistics, the
// iteration with removal, and where the table's memory lives.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <map>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/string_hash.h"

namespace {

// Stores small integers as values, so tests compare pointers rather than point at real data.
void* Value(intptr_t n) { return reinterpret_cast<void*>(n); }

class StringHashTest : public ::testing::Test {
protected:
    // Heap reporting is off since some cases make allocations fail, such as the 70,000-byte key.
    void SetUp() override { EngHeapSetReporting(false); }
    void TearDown() override
    {
        for (StringHash* t : tables_)
            StringHashDestroy(t);
    }
    // Every table is recorded so TearDown destroys it even when an assertion ends the test early.
    StringHash* Make(unsigned buckets)
    {
        StringHash* t = StringHashCreate(buckets);
        EXPECT_NE(t, nullptr);
        tables_.push_back(t);
        return t;
    }
    std::vector<StringHash*> tables_;
};

TEST(StringHashBucket, SumsSignedBytesKeptTo16BitsUnsigned)
{
    struct Case { std::string key; unsigned buckets; unsigned bucket; };
    const Case cases[] = {
        {"", 7, 0},
        {"A", 11, 10},
        {"Hello", 983, 500},
        {"\xff", 983, 657},                   // -1 reads as 65535
        {"\x80\x80", 71, 31},                 // -256 reads as 65280
        {std::string(600, '\xff'), 73, 39},   // -600 reads as 64936
        {std::string(1000, 'z'), 191, 119},   // 122000 kept to 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.substr(0, 8));
        EXPECT_EQ(StringHashBucket(c.key.c_str(), c.buckets), c.bucket);
    }
    // Every key of two equal bytes lands below the bucket count, including the negative sums from
    // bytes 128 to 255.
    for (int b = 1; b < 256; ++b) {
        char key[3] = {static_cast<char>(b), static_cast<char>(b), '\0'};
        EXPECT_LT(StringHashBucket(key, 983), 983u) << b;
    }
}

TEST_F(StringHashTest, InsertReplacesOnlyWhenAsked)
{
    StringHash* t = Make(11);
    void* v = nullptr;
    // Without replace a second insert reports kHashKeyPresent and keeps value 1; with replace the
    // value changes, the result is kHashInserted and the entry count stays 1.
    EXPECT_EQ(StringHashInsert(t, "key", Value(1), false), kHashInserted);
    EXPECT_EQ(StringHashInsert(t, "key", Value(2), false), kHashKeyPresent);
    ASSERT_TRUE(StringHashFind(t, "key", &v));
    EXPECT_EQ(v, Value(1));
    EXPECT_EQ(StringHashInsert(t, "key", Value(3), true), kHashInserted);
    ASSERT_TRUE(StringHashFind(t, "key", &v));
    EXPECT_EQ(v, Value(3));
    EXPECT_EQ(StringHashStatistics(t, kHashStatEntries), 1);

    // Keys compare exactly.
    EXPECT_FALSE(StringHashFind(t, "KEY", &v));
    EXPECT_FALSE(StringHashFind(t, "ke", &v));
    EXPECT_FALSE(StringHashFind(t, "keys", &v));

    EXPECT_EQ(StringHashInsert(nullptr, "key", Value(1), true), kHashNoTable);
    // A key longer than the table's heap holds is refused, the table unchanged.
    EXPECT_EQ(StringHashInsert(t, std::string(70000, 'k').c_str(), Value(1), false), kHashNoMemory);
    EXPECT_EQ(StringHashStatistics(t, kHashStatEntries), 1);
    // A 1,023-byte key fits a table of few buckets.
    std::string longKey(1023, 'q');
    EXPECT_EQ(StringHashInsert(t, longKey.c_str(), Value(5), false), kHashInserted);
    EXPECT_TRUE(StringHashFind(t, longKey.c_str(), &v));
}

TEST_F(StringHashTest, CollidingKeysShareABucketLaterOneFirst)
{
    // "ab", "ba" and "`c" have the same byte sum.
    StringHash* t = Make(71);
    const char* keys[] = {"ab", "ba", "`c"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(StringHashInsert(t, keys[i], Value(i + 1), false), kHashInserted);
    EXPECT_EQ(StringHashStatistics(t, kHashStatUsedBuckets), 1);
    EXPECT_EQ(StringHashStatistics(t, kHashStatLongestChain), 3);
    for (int i = 0; i < 3; ++i) {
        void* v = nullptr;
        EXPECT_TRUE(StringHashFind(t, keys[i], &v)) << keys[i];
        EXPECT_EQ(v, Value(i + 1));
    }
    // The chain runs from the latest insertion back.
    char key[8];
    std::vector<std::string> order;
    // Iteration with a null value pointer still copies each key; the order shows each insert going
    // to the chain head.
    for (bool more = StringHashFirst(t, key, sizeof key, nullptr); more;
         more = StringHashNext(t, key, sizeof key, nullptr))
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"`c", "ba", "ab"}));

    // Removing the middle of the chain keeps both ends reachable.
    EXPECT_TRUE(StringHashRemove(t, "ba"));
    // A second remove of the same key finds nothing and returns false.
    EXPECT_FALSE(StringHashRemove(t, "ba"));
    EXPECT_TRUE(StringHashFind(t, "ab", nullptr));
    EXPECT_TRUE(StringHashFind(t, "`c", nullptr));
    EXPECT_EQ(StringHashStatistics(t, kHashStatLongestChain), 2);
}

TEST_F(StringHashTest, StatisticsByKind)
{
    StringHash* t = Make(11);
    for (const char* k : {"a", "b", "l"})   // buckets 9, 10, 9
        ASSERT_EQ(StringHashInsert(t, k, nullptr, false), kHashInserted);
    // Kinds 1 to 4 give 3, 2, 2 and 11 for these keys: entries, used buckets, the chain in bucket
    // 9, and the bucket count; kinds 0, 5 and -1 give 0, as does a null table.
    const int expected[][2] = {{1, 3}, {2, 2}, {3, 2}, {4, 11}, {0, 0}, {5, 0}, {-1, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(StringHashStatistics(t, e[0]), e[1]) << "kind " << e[0];
    EXPECT_EQ(StringHashStatistics(nullptr, 1), 0);
}

TEST_F(StringHashTest, RemovingDuringIterationSkipsNothingAndRepeatsNothing)
{
    // Long chains (few buckets) so removals hit heads, middles and tails.
    struct Case { const char* what; unsigned buckets; int removeEvery; };
    const Case cases[] = {
        {"remove every entry, 7 buckets", 7, 1},
        {"remove every second, 7 buckets", 7, 2},
        {"remove every third, 983 buckets", 983, 3},
        {"remove every entry, 1 bucket", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringHash* t = Make(c.buckets);
        // Keys "k0" to "k149"; removing every second step takes 75 and leaves 75.
        const int n = 150;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(StringHashInsert(t, ("k" + std::to_string(i)).c_str(), Value(i), false), kHashInserted);
        std::map<std::string, int> seen;
        int step = 0, removed = 0;
        char key[16];
        void* v = nullptr;
        for (bool more = StringHashFirst(t, key, sizeof key, &v); more;
             more = StringHashNext(t, key, sizeof key, &v)) {
            // Counting visits per key shows a skipped entry as fewer than 150 keys and a repeat as
            // a count above 1.
            ++seen[key];
            // key + 1 skips the "k", so the value must equal the number in the key.
            EXPECT_EQ(v, Value(std::stoi(key + 1)));
            if (++step % c.removeEvery == 0) {
                // The key just returned is removed before the next call, which must still reach
                // what followed it.
                ASSERT_TRUE(StringHashRemove(t, key));
                ++removed;
            }
        }
        EXPECT_EQ(static_cast<int>(seen.size()), n);
        for (const auto& [k, times] : seen)
            EXPECT_EQ(times, 1) << k;
        EXPECT_EQ(StringHashStatistics(t, kHashStatEntries), n - removed);
        // Once the walk has ended, Next keeps returning false.
        EXPECT_FALSE(StringHashNext(t, key, sizeof key, &v));
    }
}

TEST_F(StringHashTest, IterationCopiesKeysWithinTheCallersBuffer)
{
    StringHash* t = Make(11);
    ASSERT_EQ(StringHashInsert(t, "abcdefghij", Value(7), false), kHashInserted);
    char buf[8];
    memset(buf, '#', sizeof buf);
    void* v = nullptr;
    // A 5-byte buffer gets four characters and a terminator at buf[4]; buf[5] stays "#", so
    // nothing past the given size is written. A null buffer of size 0 still yields the value.
    ASSERT_TRUE(StringHashFirst(t, buf, 5, &v));
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], '#');
    EXPECT_EQ(v, Value(7));
    ASSERT_TRUE(StringHashFirst(t, nullptr, 0, &v));
    EXPECT_EQ(v, Value(7));
    EXPECT_FALSE(StringHashNext(t, buf, sizeof buf, &v));

    StringHash* empty = Make(3);
    EXPECT_FALSE(StringHashFirst(empty, buf, sizeof buf, &v));
}

TEST_F(StringHashTest, KeysWithHighBytesAreStoredAndFound)
{
    const char* keys[] = {"\xe9t\xe9", "\xff\xff\xff\xff", "\x80", "na\xefve", "\x82\xa0\x82\xa2"};
    // Bytes above 127 are negative chars; every such key must be stored and found under each of
    // these bucket counts.
    for (unsigned buckets : {983u, 191u, 73u, 71u, 11u}) {
        SCOPED_TRACE(buckets);
        StringHash* t = Make(buckets);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(StringHashInsert(t, keys[i], Value(i + 10), false), kHashInserted);
        for (int i = 0; i < 5; ++i) {
            void* v = nullptr;
            EXPECT_TRUE(StringHashFind(t, keys[i], &v));
            EXPECT_EQ(v, Value(i + 10));
        }
    }
}

TEST_F(StringHashTest, TablesLiveInTheirOwnOrTheCallersHeap)
{
    // Bucket counts 0 and 65536 and heap -1 are refused, while 65535 is accepted below; destroying
    // null returns false.
    EXPECT_EQ(StringHashCreate(0), nullptr);
    EXPECT_EQ(StringHashCreate(65536), nullptr);
    EXPECT_EQ(StringHashCreateInHeap(11, -1), nullptr);
    EXPECT_FALSE(StringHashDestroy(nullptr));

    // Its own heap goes with the table.
    int before = EngHeapLiveCount();
    StringHash* own = StringHashCreate(983);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(EngHeapLiveCount(), before + 1);
    EXPECT_TRUE(EngHeapIsLiveBlock(own->heap, own));
    ASSERT_EQ(StringHashInsert(own, "x", nullptr, false), kHashInserted);
    EXPECT_TRUE(StringHashDestroy(own));
    EXPECT_EQ(EngHeapLiveCount(), before);

    // In the caller's heap every block goes back, the heap stays; a bucket
    // array too large for that heap's blocks comes from global memory.
    int heap = EngHeapCreate(1000, kEngineHeapFlags);
    ASSERT_NE(heap, -1);
    for (unsigned buckets : {11u, 65535u}) {
        SCOPED_TRACE(buckets);
        StringHash* t = StringHashCreateInHeap(buckets, heap);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(StringHashStatistics(t, kHashStatBuckets), static_cast<int>(buckets));
        // An array of 11 bucket pointers is a block of this heap; one of 65535 is not.
        EXPECT_EQ(EngHeapIsLiveBlock(heap, t->buckets), buckets == 11u);
        std::vector<const void*> blocks = {t, t->buckets};
        for (int i = 0; i < 40; ++i) {
            std::string k = "entry" + std::to_string(i);
            ASSERT_EQ(StringHashInsert(t, k.c_str(), Value(i), false), kHashInserted);
            EXPECT_TRUE(StringHashFind(t, k.c_str(), nullptr));
        }
        for (unsigned b = 0; b < buckets; ++b)
            for (HashEntry* e = t->buckets[b]; e != nullptr; e = e->next) {
                EXPECT_TRUE(EngHeapIsLiveBlock(heap, e));
                blocks.push_back(e);
            }
        // The table, its bucket array and 40 entries make 42 blocks, all found by walking every
        // chain.
        EXPECT_EQ(static_cast<int>(blocks.size()), 42);
        EXPECT_TRUE(StringHashDestroy(t));
        EXPECT_FALSE(EngHeapIsLiveBlock(heap, blocks[0]));
        // After destroying, none of them is live in the caller's heap or in global memory, while
        // the heap itself stays until EngHeapDestroy.
        for (const void* b : blocks) {
            EXPECT_FALSE(EngHeapIsLiveBlock(heap, b));
            EXPECT_FALSE(EngHeapIsLiveBlock(kHeapGlobalMemory, b));
        }
    }
    EXPECT_TRUE(EngHeapDestroy(heap));
}

} // namespace

// Numbered heaps: handles, sizes, zero fill, damage detection, the 4 GiB
// limit on addresses and memory going back on destroy.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>
#include <string.h>
#include <set>
#include <string>
#include <vector>

#include "core/heap.h"

namespace {

// The value is shifted twice by 16 rather than once by 32, because a 32-bit shift of a 32-bit
// uintptr_t is undefined. For example, 0xFFFFFFFF gives 0 and passes, while 0x100000000 gives 1
// and fails.
bool Below4G(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16 >> 16) == 0; }

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reporting is off by default so that the many deliberate failures below send no reports.
        // Only the reporting test turns it on.
        EngHeapSetReporting(false);
        // Checking is the baseline here because several tests switch it off for single calls.
        EngHeapSetChecking(true);
    }
    void TearDown() override
    {
        // Checking is turned back on before the destroys, since an ASSERT can end a test while
        // checking is still off.
        EngHeapSetChecking(true);
        for (int h : created_)
            EngHeapDestroy(h);
    }
    // Each handle that succeeds is recorded, so TearDown destroys it even when an ASSERT stops the
    // test early. A result of -1 means failure and is not recorded.
    int Create(unsigned blockSize, uint32_t flags = kEngineHeapFlags)
    {
        int h = EngHeapCreate(blockSize, flags);
        if (h != -1)
            created_.push_back(h);
        return h;
    }
    // Heaps that TearDown still has to destroy. Clearing the list hands that duty back to the
    // test.
    std::vector<int> created_;
};

TEST_F(HeapTest, HandlesRunFrom2To39AndTheNextCreateFailsWithCode1)
{
    // Heaps left live by other code shrink the room, so the expected count is 38 minus this
    // number. With none live, 38 handles are collected.
    int before = EngHeapLiveCount();
    std::set<int> handles;
    int h;
    // Create runs before the size guard, so a heap made when the set is full is still destroyed by
    // TearDown. The guard only stops an endless loop if no limit exists.
    while ((h = Create(100)) != -1 && handles.size() < 40)
        handles.insert(h);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(EngHeapLastError(), kHeapNoSlot);
    EXPECT_EQ(static_cast<int>(handles.size()), 38 - before);
    for (int handle : handles) {
        EXPECT_GE(handle, 2);
        EXPECT_LE(handle, 39);
    }
    EXPECT_EQ(EngHeapLiveCount(), 38);

    // A destroyed handle is free again for the next create.
    int freed = *handles.begin();
    ASSERT_TRUE(EngHeapDestroy(freed));
    EXPECT_EQ(EngHeapLastError(), 0);
    // Only one slot is free, so the next create must land in the handle just destroyed.
    EXPECT_EQ(Create(100), freed);
}

TEST_F(HeapTest, CreateChecksBlockSizeAndFlags)
{
    struct Case { unsigned blockSize; uint32_t flags; int error; };
    // Block sizes from 1 to 65535 are accepted, and 0 or 65536 fail. Three flag values are
    // refused, while 0, 259, the engine flags and zero fill alone are accepted.
    const Case cases[] = {
        {0, kEngineHeapFlags, kHeapBadSize},
        {65536, kEngineHeapFlags, kHeapBadSize},
        {100, 0x2000, kHeapBadFlags},
        {100, kEngineHeapFlags | 0x80000000u, kHeapBadFlags},
        {100, 0x0004, kHeapBadFlags},
        {1, 0, kHeapOk},
        {100, 259, kHeapOk},
        {65535, kEngineHeapFlags, kHeapOk},
        {8198, kHeapZeroFill, kHeapOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block size " << c.blockSize << " flags " << c.flags);
        int h = Create(c.blockSize, c.flags);
        EXPECT_EQ(EngHeapLastError(), c.error);
        EXPECT_EQ(h != -1, c.error == kHeapOk);
        if (h != -1) {
            // The heap reports back exactly the block size it was created with.
            EXPECT_EQ(EngHeapMaxBlock(h), c.blockSize);
        }
    }
}

TEST_F(HeapTest, AllocationSizeMustLieWithinTheBlockSizeWhileChecking)
{
    int h = Create(1000);
    ASSERT_NE(h, -1);
    struct Case { bool checking; size_t size; int error; };
    // With checking on, a size must lie in 1..block size, here 1..1000. With checking off, 0 up to
    // 65535 is accepted whatever the block size.
    const Case cases[] = {
        {true, 0, kHeapBadSize},
        {true, 1001, kHeapBadSize},
        {true, 1000, kHeapOk},
        {true, 1, kHeapOk},
        {false, 0, kHeapOk},
        {false, 1001, kHeapOk},
        {false, 65535, kHeapOk},
        {false, 65536, kHeapBadSize},   // no longer fits the 16-bit header
        {true, 0, kHeapBadSize},         // global memory below uses the same rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " checking " << c.checking);
        EngHeapSetChecking(c.checking);
        void* p = EngHeapAlloc(h, c.size);
        EXPECT_EQ(EngHeapLastError(), c.error);
        EXPECT_EQ(p != nullptr, c.error == kHeapOk);
        if (p != nullptr) {
            // The recorded size is the requested one, including 0 or 1001 when checking is off.
            EXPECT_EQ(EngHeapBlockSize(h, p), c.size);
            EXPECT_TRUE(EngHeapFree(h, p));
        }
    }
    // Checking is restored here so that the global-memory call below runs under the checked rule
    // of the last case.
    EngHeapSetChecking(true);
    EXPECT_EQ(EngHeapAlloc(kHeapGlobalMemory, 0), nullptr);
    EXPECT_EQ(EngHeapLastError(), kHeapBadSize);
}

TEST_F(HeapTest, SmallestBlocksHoldTwelveBytes)
{
    // Fill every byte of many 1-byte blocks as if they were 12 long; any
    // overlap with a neighbour's header shows up when freeing with checking on.
    int h = Create(64);
    ASSERT_NE(h, -1);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 200; ++i) {
        auto* p = static_cast<unsigned char*>(EngHeapAlloc(h, 1));
        ASSERT_NE(p, nullptr);
        memset(p, 0xEE, 12);
        blocks.push_back(p);
    }
    for (unsigned char* p : blocks)
        EXPECT_TRUE(EngHeapFree(h, p)) << "error " << EngHeapLastError();
}

TEST_F(HeapTest, ZeroFillHoldsForFreshAndReusedBlocks)
{
    // No zero-fill flag is added here, so the test depends on the engine flags giving zeroed
    // blocks.
    int zeroed = Create(4000, kEngineHeapFlags);
    ASSERT_NE(zeroed, -1);
    struct Case { int heap; size_t size; };
    const Case cases[] = {{zeroed, 12}, {zeroed, 300}, {zeroed, 4000}, {kHeapGlobalMemory, 5000}, {kHeapGlobalMemory, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "heap " << c.heap << " size " << c.size);
        for (int round = 0; round < 3; ++round) {
            auto* p = static_cast<unsigned char*>(EngHeapAlloc(c.heap, c.size));
            ASSERT_NE(p, nullptr);
            for (size_t i = 0; i < c.size; ++i)
                ASSERT_EQ(p[i], 0) << "round " << round << " byte " << i;
            // Each block is dirtied before it is freed, so a block handed out again in the next
            // round must have been cleared again.
            memset(p, 0xA5, c.size);
            ASSERT_TRUE(EngHeapFree(c.heap, p));
        }
    }
}

TEST_F(HeapTest, InvalidHandlesGiveCode4)
{
    int gone = Create(100);
    ASSERT_NE(gone, -1);
    ASSERT_TRUE(EngHeapDestroy(gone));
    // The list is cleared so that TearDown does not destroy the already destroyed handle. The live
    // heap created next is recorded again.
    created_.clear();
    int live = Create(100);
    ASSERT_NE(live, -1);
    void* block = EngHeapAlloc(live, 10);
    ASSERT_NE(block, nullptr);

    // Handles 0, 1 and 40 lie just outside the valid range 2..39, and the rest are far outside it.
    const int handles[] = {-1, 0, 1, 40, 32000, 32765, 32767, 70000};
    for (int handle : handles) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(EngHeapAlloc(handle, 10), nullptr);
        EXPECT_EQ(EngHeapLastError(), kHeapBadHandle);
        EXPECT_FALSE(EngHeapFree(handle, block));
        EXPECT_EQ(EngHeapLastError(), kHeapBadHandle);
        EXPECT_FALSE(EngHeapDestroy(handle));
        EXPECT_EQ(EngHeapLastError(), kHeapBadHandle);
        EXPECT_FALSE(EngHeapIsLiveBlock(handle, block));
    }
    // The destroyed slot may be reused by the live heap, in which case its handle is valid again
    // and is skipped.
    if (gone != live) {
        EXPECT_EQ(EngHeapAlloc(gone, 10), nullptr);
        EXPECT_EQ(EngHeapLastError(), kHeapBadHandle);
    }
    EXPECT_FALSE(EngHeapDestroy(kHeapGlobalMemory));
    EXPECT_EQ(EngHeapLastError(), kHeapBadHandle);
    // The block is still freed normally, which shows that none of the failed calls touched it.
    EXPECT_TRUE(EngHeapFree(live, block));
    EXPECT_EQ(EngHeapLastError(), 0);
}

// Two neighbouring blocks of one heap whose headers the tests damage.
class HeapDamageTest : public HeapTest {
protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        // Block size 200 with two 40-byte blocks. The ASSERT on their order below means an overrun
        // of the first block reaches the second block's header.
        heap_ = Create(200);
        ASSERT_NE(heap_, -1);
        first_ = static_cast<unsigned char*>(EngHeapAlloc(heap_, 40));
        second_ = static_cast<unsigned char*>(EngHeapAlloc(heap_, 40));
        ASSERT_NE(first_, nullptr);
        ASSERT_NE(second_, nullptr);
        ASSERT_GT(second_, first_);
    }
    int heap_ = -1;
    unsigned char* first_ = nullptr;
    unsigned char* second_ = nullptr;
};

TEST_F(HeapDamageTest, EveryDamagedHeaderByteIsCaughtOnFree)
{
    // Offsets 1 to 8 cover each of the 8 bytes just before the block. XOR with 0x41 always changes
    // the byte.
    for (int offset = 1; offset <= 8; ++offset) {
        SCOPED_TRACE(offset);
        unsigned char saved = first_[-offset];
        first_[-offset] ^= 0x41;
        EXPECT_FALSE(EngHeapFree(heap_, first_));
        EXPECT_EQ(EngHeapLastError(), kHeapHeaderDamaged);
        // A block whose header is damaged is no longer reported as live.
        EXPECT_FALSE(EngHeapIsLiveBlock(heap_, first_));
        first_[-offset] = saved;
    }
    // The free succeeds once the header is restored, so the eight refused frees did not release
    // the block.
    EXPECT_TRUE(EngHeapFree(heap_, first_));
}

TEST_F(HeapDamageTest, DamagedNeighbourIsCaughtWhileChecking)
{
    // Writing past the end of the first block runs into the second's header.
    size_t gap = static_cast<size_t>(second_ - first_);
    memset(first_, 0x7F, gap);
    EXPECT_FALSE(EngHeapFree(heap_, first_));
    EXPECT_EQ(EngHeapLastError(), kHeapNeighbourDamaged);
    // A refused free leaves the block live.
    EXPECT_TRUE(EngHeapIsLiveBlock(heap_, first_));

    // Without checking the block itself is still freed; its neighbour stays damaged.
    EngHeapSetChecking(false);
    EXPECT_TRUE(EngHeapFree(heap_, first_));
    EngHeapSetChecking(true);
    // Freeing the first block unchecked did not repair its neighbour.
    EXPECT_FALSE(EngHeapFree(heap_, second_));
    EXPECT_EQ(EngHeapLastError(), kHeapHeaderDamaged);
}

TEST_F(HeapDamageTest, PointersThatAreNoLiveBlockOfTheHeapGiveCode5)
{
    int other = Create(200);
    ASSERT_NE(other, -1);
    void* foreign = EngHeapAlloc(other, 40);
    ASSERT_NE(foreign, nullptr);
    void* global = EngHeapAlloc(kHeapGlobalMemory, 40);
    ASSERT_NE(global, nullptr);
    char onStack[64] = {};
    struct Case { int heap; void* block; const char* what; };
    const Case cases[] = {
        {heap_, nullptr, "null"},
        {heap_, first_ + 4, "inside a block"},
        {heap_, second_ + 200, "past the carved part"},
        {heap_, foreign, "another heap's block"},
        {heap_, global, "a global block"},
        {heap_, onStack + 16, "the stack"},
        {heap_, reinterpret_cast<void*>(uintptr_t{8}), "a small number"},
        {kHeapGlobalMemory, first_, "a heap block as global memory"},
        {kHeapGlobalMemory, static_cast<char*>(global) + 8, "inside a global block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(EngHeapIsLiveBlock(c.heap, c.block));
        EXPECT_FALSE(EngHeapFree(c.heap, c.block));
        EXPECT_EQ(EngHeapLastError(), kHeapBlockNotLive);
    }
    // Freed twice: the second free is refused and the block is not handed out twice.
    ASSERT_TRUE(EngHeapFree(heap_, first_));
    // The second free is refused. The two allocations below must then differ, which shows the
    // block did not enter the free list twice.
    EXPECT_FALSE(EngHeapFree(heap_, first_));
    EXPECT_EQ(EngHeapLastError(), kHeapBlockNotLive);
    void* again = EngHeapAlloc(heap_, 40);
    void* fresh = EngHeapAlloc(heap_, 40);
    EXPECT_NE(again, fresh);
    EXPECT_TRUE(EngHeapIsLiveBlock(kHeapGlobalMemory, global));
    EXPECT_TRUE(EngHeapFree(kHeapGlobalMemory, global));
    EXPECT_FALSE(EngHeapIsLiveBlock(kHeapGlobalMemory, global));
}

TEST_F(HeapTest, EveryBlockLiesBelow4GiBAndBlocksNeverOverlap)
{
    // Enough memory to need several arena regions.
    struct Kind { unsigned blockSize; size_t sizes[3]; int count; };
    const Kind kinds[] = {
        {16, {1, 12, 16}, 3000},
        {1000, {13, 500, 1000}, 3000},
        {8198, {600, 4096, 8198}, 2000},
        {65000, {20000, 64999, 65000}, 1500},
    };
    struct Block { int heap; uint32_t* p; size_t size; uint32_t tag; };
    std::vector<Block> blocks;
    uint32_t tag = 1;
    for (const Kind& k : kinds) {
        int h = Create(k.blockSize);
        ASSERT_NE(h, -1);
        for (int i = 0; i < k.count; ++i) {
            // The three sizes are cycled, for example 1, 12, 16, 1, ... for the block size 16
            // heap.
            size_t size = k.sizes[i % 3];
            auto* p = static_cast<uint32_t*>(EngHeapAlloc(h, size));
            ASSERT_NE(p, nullptr) << "heap " << k.blockSize << " block " << i;
            blocks.push_back({h, p, size, tag});
            ++tag;
        }
    }
    // Global requests reach 100 MiB, well beyond the 16-bit limit of heap blocks.
    const size_t globalSizes[] = {1, 4096, 1 << 20, 100u << 20};
    for (size_t size : globalSizes) {
        auto* p = static_cast<uint32_t*>(EngHeapAlloc(kHeapGlobalMemory, size));
        ASSERT_NE(p, nullptr) << size;
        blocks.push_back({kHeapGlobalMemory, p, size, tag++});
    }
    // Tag the first and last word of every block, then read them back.
    for (const Block& b : blocks) {
        EXPECT_TRUE(Below4G(b.p)) << b.p;
        EXPECT_TRUE(Below4G(reinterpret_cast<char*>(b.p) + b.size - 1)) << b.p;
        // A 4-byte tag in a 1-byte block relies on the 12-byte minimum shown above.
        b.p[0] = b.tag;
        if (b.size >= 8)
            b.p[b.size / 4 - 1] = ~b.tag;
    }
    // Tags are unique and all written before any is read, so a block overlapping a later one shows
    // up as a changed tag.
    for (const Block& b : blocks) {
        EXPECT_EQ(b.p[0], b.tag);
        if (b.size >= 8) {
            EXPECT_EQ(b.p[b.size / 4 - 1], ~b.tag);
        }
    }
    for (const Block& b : blocks)
        ASSERT_TRUE(EngHeapFree(b.heap, b.p)) << "error " << EngHeapLastError();
}

TEST_F(HeapTest, DestroyGivesEveryBlockBack)
{
    // 10 rounds of 512 MiB: more than the space below 4 GiB unless destroy
    // really returns the memory.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // EngHeapCreate is called directly because each round destroys its own heap.
        int h = EngHeapCreate(65000, kEngineHeapFlags);
        ASSERT_NE(h, -1);
        void* first = nullptr;
        // 8192 blocks of 65000 bytes come to about 532 MB per round, or about 5.3 GB over 10
        // rounds.
        for (int i = 0; i < 8192; ++i) {
            void* p = EngHeapAlloc(h, 65000);
            ASSERT_NE(p, nullptr) << "block " << i << " error " << EngHeapLastError();
            if (first == nullptr)
                first = p;
        }
        ASSERT_TRUE(EngHeapDestroy(h));
        // After destroy, the handle's old block is no longer reported as live.
        EXPECT_FALSE(EngHeapIsLiveBlock(h, first));
    }
    for (int round = 0; round < 10; ++round) {
        // The global 512 MiB blocks must also fit, so memory given back by destroy has to be
        // usable by global memory.
        void* p = EngHeapAlloc(kHeapGlobalMemory, 512u << 20);
        ASSERT_NE(p, nullptr) << "round " << round;
        ASSERT_TRUE(EngHeapFree(kHeapGlobalMemory, p));
    }
}

std::vector<std::string> g_reports;
// The sink keeps only the report text and ignores the second argument.
void CollectReport(const char* text, const char*) { g_reports.push_back(text); }

TEST_F(HeapTest, ErrorsAreReportedWithTheirNumberWhileReportingIsOn)
{
    g_reports.clear();
    EngHeapSetReportSink(CollectReport);
    EngHeapSetReporting(true);
    // Handle 1 is invalid, as the handle test shows, so this call fails and is reported.
    EXPECT_EQ(EngHeapAlloc(1, 10), nullptr);
    EXPECT_EQ(EngHeapCreate(0, 0), -1);
    int h = Create(10);
    EXPECT_NE(EngHeapAlloc(h, 10), nullptr);   // a success reports nothing
    EngHeapSetReporting(false);
    // The same failure produces no report once reporting is off.
    EXPECT_EQ(EngHeapAlloc(1, 10), nullptr);
    // The sink is removed so that later tests do not write to g_reports.
    EngHeapSetReportSink(nullptr);
    ASSERT_EQ(g_reports.size(), 2u);
    // The first report names the number 3004 for the bad handle, and the second names 3009 for the
    // zero block size.
    EXPECT_NE(g_reports[0].find("3004"), std::string::npos) << g_reports[0];
    EXPECT_NE(g_reports[1].find("3009"), std::string::npos) << g_reports[1];
}

} // namespace

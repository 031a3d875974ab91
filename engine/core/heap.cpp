// Numbered heaps over an arena of address ranges below 4 GiB.
//
// The arena is a set of regions, each reserved with VirtualAlloc at an
// explicit low base (64 MiB or more).  A region hands out spans of whole
// pages, committed on demand and decommitted when freed, so a span always
// starts out zero-filled.  Per-page tables (outside the regions) record which
// heap owns a page, where its span starts, how long the span is and how much
// of it is in use; they let a free validate any pointer without touching
// memory that is not ours.
//
// A numbered heap carves its blocks out of segments (spans it owns) with a
// bump pointer, in size classes of 16-byte steps up to 512 bytes and eight
// steps per doubling above.  A freed block goes onto its class's free list
// and is reused by the next allocation of that class; destroying the heap
// returns all its segments to the arena.  Blocks sit back to back in a
// segment, which makes "the block after it" well defined for checking.
//
// A block of global memory is a span of its own, its header at the start of
// the span's first page.
#include "core/heap.h"

#include <windows.h>
#include <bit>
#include <string.h>

#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/safe_format.h"

namespace {

constexpr size_t kPageBytes = 4096;
constexpr uint64_t kRegionStep = 64ull << 20;        // candidate bases and region size unit
constexpr uint64_t kFirstCandidate = 0x10000000ull;
constexpr uint64_t kAddressLimit = 0x100000000ull;   // every block ends below 4 GiB
constexpr int kMaxRegions = 64;
constexpr int kHeapSlots = kHeapLastHandle + 1;

constexpr uint8_t kOwnerFree = 0;
constexpr uint8_t kOwnerGlobal = 0xFE;
constexpr uint8_t kMarkLive = 0xB7;
constexpr uint8_t kMarkFree = 0x4E;
constexpr uint8_t kGlobalClass = 0xFF;

constexpr size_t kHeaderBytes = 8;
constexpr size_t kMinPayload = 12;
constexpr size_t kMaxBlockSize = 0xFFFF;
constexpr int kSmallClasses = 32;                     // totals 16..512 in steps of 16
constexpr int kClassCount = 89;                       // up to the class of 65535 bytes

constexpr uint32_t kFirstSegmentPages = 8;            // 32 KiB, doubling per segment
constexpr uint32_t kMaxSegmentPages = 64;             // up to 256 KiB

struct BlockHeader {
    uint8_t marker;
    uint8_t owner;     // heap handle, or kOwnerGlobal
    uint16_t size;     // the size asked for (low 16 bits for global memory)
    uint8_t sizeClass; // kGlobalClass for global memory
    uint8_t spare;
    uint16_t check;
};
static_assert(sizeof(BlockHeader) == kHeaderBytes, "block header is 8 bytes");

struct Region {
    char* base;
    size_t pages;
    size_t freePages;
    size_t firstFree;       // no free page lies before this one
    uint8_t* owner;         // per page: kOwnerFree, a heap handle or kOwnerGlobal
    uint32_t* spanStart;    // per page: the first page of its span
    uint32_t* spanPages;    // at a span's first page: its length in pages
    uint32_t* spanUsed;     // at a span's first page: bytes carved (heaps) or the block size (global)
    void* meta;
};

struct Heap {
    bool live;
    uint16_t blockSize;
    uint32_t flags;
    char* segBase;          // the segment blocks are carved from, or null
    uint32_t* segUsed;      // its spanUsed entry
    size_t segBytes;
    uint32_t nextSegPages;
    void* freeList[kClassCount];
};

SRWLOCK g_lock = SRWLOCK_INIT;
Region g_regions[kMaxRegions];
int g_regionCount = 0;
uint64_t g_nextCandidate = kFirstCandidate;
Heap g_heaps[kHeapSlots];
bool g_managerStarted = false;
bool g_checking = true;
bool g_reporting = true;
int g_lastError = 0;
HeapReportSink g_sink = nullptr;

struct Locked {
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// ---- block headers ---------------------------------------------------------

// A polynomial over the first six header bytes with an odd multiplier, so a
// change to any single byte always changes the result.
uint16_t HeaderCheck(const BlockHeader& h)
{
    const uint8_t bytes[] = {h.marker, h.owner, static_cast<uint8_t>(h.size & 0xFF),
                             static_cast<uint8_t>(h.size >> 8), h.sizeClass, h.spare};
    uint16_t c = 0xC35A;
    for (uint8_t b : bytes)
        c = static_cast<uint16_t>(c * 31u + b);
    return c;
}

void WriteHeader(char* at, uint8_t marker, uint8_t owner, size_t size, uint8_t sizeClass)
{
    BlockHeader h{};
    h.marker = marker;
    h.owner = owner;
    h.size = static_cast<uint16_t>(size & 0xFFFF);
    h.sizeClass = sizeClass;
    h.spare = 0;
    h.check = HeaderCheck(h);
    memcpy(at, &h, sizeof h);
}

BlockHeader ReadHeader(const char* at)
{
    BlockHeader h;
    memcpy(&h, at, sizeof h);
    return h;
}

bool HeaderIntact(const BlockHeader& h)
{
    return (h.marker == kMarkLive || h.marker == kMarkFree) && h.check == HeaderCheck(h);
}

// ---- size classes ----------------------------------------------------------

size_t ClassTotal(int sizeClass)
{
    if (sizeClass < kSmallClasses)
        return static_cast<size_t>(sizeClass + 1) * 16;
    int j = sizeClass - kSmallClasses;
    size_t power = size_t{1} << (9 + j / 8);
    return power + static_cast<size_t>(j % 8 + 1) * (power / 8);
}

// The class whose blocks hold `payload` bytes after the header.
int ClassOf(size_t payload)
{
    if (payload < kMinPayload)
        payload = kMinPayload;
    size_t total = (payload + kHeaderBytes + 15) & ~size_t{15};
    if (total <= 512)
        return static_cast<int>(total / 16) - 1;
    size_t power = std::bit_floor(total - 1);
    size_t step = power / 8;
    size_t k = (total - power + step - 1) / step;
    return kSmallClasses + (std::countr_zero(power) - 9) * 8 + static_cast<int>(k) - 1;
}

// ---- the arena -------------------------------------------------------------

// Reserves `bytes` of address space ending below 4 GiB: explicit bases first
// (plain allocations land far above 4 GiB on 64-bit systems), then wherever
// the system likes if that happens to be low enough (always so on 32-bit).
char* ReserveLow(uint64_t bytes)
{
    if (bytes == 0 || bytes >= kAddressLimit - kFirstCandidate)
        return nullptr;
    uint64_t span = kAddressLimit - kFirstCandidate;
    uint64_t tries = span / kRegionStep;
    uint64_t start = g_nextCandidate;
    for (uint64_t i = 0; i < tries; ++i) {
        uint64_t base = kFirstCandidate + ((start - kFirstCandidate) + i * kRegionStep) % span;
        if (base + bytes > kAddressLimit)
            continue;
        void* p = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(base)),
                               static_cast<SIZE_T>(bytes), MEM_RESERVE, PAGE_NOACCESS);
        if (p != nullptr) {
            uint64_t next = base + ((bytes + kRegionStep - 1) / kRegionStep) * kRegionStep;
            g_nextCandidate = next + kRegionStep > kAddressLimit ? kFirstCandidate : next;
            return static_cast<char*>(p);
        }
    }
    void* p = VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_RESERVE, PAGE_NOACCESS);
    if (p != nullptr && static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) + bytes <= kAddressLimit)
        return static_cast<char*>(p);
    if (p != nullptr)
        VirtualFree(p, 0, MEM_RELEASE);
    return nullptr;
}

// Adds a region able to hold at least `pages` pages; null when no address
// range is left below 4 GiB.
Region* AddRegion(size_t pages)
{
    if (g_regionCount >= kMaxRegions)
        return nullptr;
    uint64_t bytes = static_cast<uint64_t>(pages) * kPageBytes;
    bytes = ((bytes + kRegionStep - 1) / kRegionStep) * kRegionStep;
    if (bytes == 0)
        bytes = kRegionStep;
    char* base = ReserveLow(bytes);
    if (base == nullptr)
        return nullptr;
    size_t count = static_cast<size_t>(bytes / kPageBytes);
    size_t metaBytes = count * (1 + 3 * sizeof(uint32_t));
    void* meta = VirtualAlloc(nullptr, metaBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (meta == nullptr) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    Region& r = g_regions[g_regionCount++];
    r.base = base;
    r.pages = count;
    r.freePages = count;
    r.firstFree = 0;
    r.meta = meta;
    r.spanStart = static_cast<uint32_t*>(meta);
    r.spanPages = r.spanStart + count;
    r.spanUsed = r.spanPages + count;
    r.owner = reinterpret_cast<uint8_t*>(r.spanUsed + count);
    return &r;
}

bool StartArena()
{
    return g_regionCount > 0 || AddRegion(1) != nullptr;
}

// Finds `pages` free pages in `r` (first fit) and commits them for `owner`.
char* TakeSpan(Region& r, size_t pages, uint8_t owner)
{
    if (r.freePages < pages)
        return nullptr;
    size_t run = 0;
    for (size_t i = r.firstFree; i < r.pages; ++i) {
        if (r.owner[i] != kOwnerFree) {
            run = 0;
            continue;
        }
        if (++run < pages)
            continue;
        size_t first = i + 1 - pages;
        char* at = r.base + first * kPageBytes;
        if (VirtualAlloc(at, pages * kPageBytes, MEM_COMMIT, PAGE_READWRITE) == nullptr)
            return nullptr;
        for (size_t p = first; p <= i; ++p) {
            r.owner[p] = owner;
            r.spanStart[p] = static_cast<uint32_t>(first);
        }
        r.spanPages[first] = static_cast<uint32_t>(pages);
        r.spanUsed[first] = 0;
        r.freePages -= pages;
        if (first == r.firstFree) {
            size_t next = i + 1;
            while (next < r.pages && r.owner[next] != kOwnerFree)
                ++next;
            r.firstFree = next;
        }
        return at;
    }
    return nullptr;
}

// A committed, zero-filled span of `pages` pages for `owner`; its region and
// first page index through the out parameters.
char* AllocSpan(size_t pages, uint8_t owner, Region** region, size_t* firstPage)
{
    if (!StartArena())
        return nullptr;
    for (int i = 0; i < g_regionCount; ++i) {
        if (char* at = TakeSpan(g_regions[i], pages, owner)) {
            *region = &g_regions[i];
            *firstPage = static_cast<size_t>(at - g_regions[i].base) / kPageBytes;
            return at;
        }
    }
    Region* r = AddRegion(pages);
    if (r == nullptr)
        return nullptr;
    char* at = TakeSpan(*r, pages, owner);
    if (at != nullptr) {
        *region = r;
        *firstPage = static_cast<size_t>(at - r->base) / kPageBytes;
    }
    return at;
}

void FreeSpan(Region& r, size_t first)
{
    size_t pages = r.spanPages[first];
    VirtualFree(r.base + first * kPageBytes, pages * kPageBytes, MEM_DECOMMIT);
    for (size_t p = first; p < first + pages; ++p) {
        r.owner[p] = kOwnerFree;
        r.spanStart[p] = 0;
    }
    r.spanPages[first] = 0;
    r.spanUsed[first] = 0;
    r.freePages += pages;
    if (first < r.firstFree)
        r.firstFree = first;
}

Region* RegionOf(uintptr_t address)
{
    for (int i = 0; i < g_regionCount; ++i) {
        uintptr_t base = reinterpret_cast<uintptr_t>(g_regions[i].base);
        if (address >= base && address - base < g_regions[i].pages * kPageBytes)
            return &g_regions[i];
    }
    return nullptr;
}

// ---- locating blocks -------------------------------------------------------

// Where a pointer handed out by a heap sits: its header and its segment.
struct BlockPlace {
    Region* region;
    size_t spanFirst;
    char* header;
    char* segBase;
    size_t used;   // bytes carved from the segment (heaps) or the block size (global)
};

// Finds the block whose bytes start at `block` among the spans of `owner`;
// kHeapOk, or kHeapBlockNotLive when no block of that owner can start there.
int Locate(uint8_t owner, const void* block, BlockPlace* place)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (address < kHeaderBytes)
        return kHeapBlockNotLive;
    uintptr_t headerAddress = address - kHeaderBytes;
    Region* r = RegionOf(headerAddress);
    if (r == nullptr)
        return kHeapBlockNotLive;
    size_t page = (headerAddress - reinterpret_cast<uintptr_t>(r->base)) / kPageBytes;
    if (r->owner[page] != owner)
        return kHeapBlockNotLive;
    size_t first = r->spanStart[page];
    char* segBase = r->base + first * kPageBytes;
    size_t offset = headerAddress - reinterpret_cast<uintptr_t>(segBase);
    size_t used = r->spanUsed[first];
    if (owner == kOwnerGlobal) {
        if (offset != 0)
            return kHeapBlockNotLive;
    } else if (offset % 16 != 0 || offset + kHeaderBytes > used) {
        return kHeapBlockNotLive;
    }
    place->region = r;
    place->spanFirst = first;
    place->header = segBase + offset;
    place->segBase = segBase;
    place->used = used;
    return kHeapOk;
}

// Verifies the header of a block about to be freed (or asked about); with
// `neighbour` set also the header of the block after it.
int VerifyBlock(uint8_t owner, const BlockPlace& place, bool neighbour)
{
    BlockHeader h = ReadHeader(place.header);
    if (!HeaderIntact(h) || h.owner != owner)
        return kHeapHeaderDamaged;
    if (h.marker != kMarkLive)
        return kHeapBlockNotLive;
    if (owner == kOwnerGlobal)
        return h.sizeClass == kGlobalClass && h.size == (place.used & 0xFFFF) ? kHeapOk : kHeapHeaderDamaged;
    if (h.sizeClass >= kClassCount)
        return kHeapHeaderDamaged;
    size_t end = static_cast<size_t>(place.header - place.segBase) + ClassTotal(h.sizeClass);
    if (end > place.used || h.size > ClassTotal(h.sizeClass) - kHeaderBytes)
        return kHeapHeaderDamaged;
    if (neighbour && end < place.used) {
        BlockHeader next = ReadHeader(place.segBase + end);
        if (!HeaderIntact(next) || next.owner != owner || next.sizeClass >= kClassCount ||
            end + ClassTotal(next.sizeClass) > place.used)
            return kHeapNeighbourDamaged;
    }
    return kHeapOk;
}

Heap* HeapOf(int handle)
{
    if (handle < kHeapFirstHandle || handle > kHeapLastHandle || !g_heaps[handle].live)
        return nullptr;
    return &g_heaps[handle];
}

// ---- operations, run with the lock held; each returns an error code --------

int CreateLocked(unsigned blockSize, uint32_t flags, int* handle)
{
    if (!g_managerStarted) {
        if (!StartArena())
            return kHeapStartFailed;
        g_managerStarted = true;
    }
    if (blockSize == 0 || blockSize > kMaxBlockSize)
        return kHeapBadSize;
    if ((flags & ~kHeapAcceptedFlags) != 0)
        return kHeapBadFlags;
    for (int h = kHeapFirstHandle; h <= kHeapLastHandle; ++h) {
        if (g_heaps[h].live)
            continue;
        Heap& heap = g_heaps[h];
        memset(&heap, 0, sizeof heap);
        heap.live = true;
        heap.blockSize = static_cast<uint16_t>(blockSize);
        heap.flags = flags;
        heap.nextSegPages = kFirstSegmentPages;
        *handle = h;
        return kHeapOk;
    }
    return kHeapNoSlot;
}

int AllocGlobalLocked(size_t size, void** out)
{
    if (size == 0) {
        if (g_checking)
            return kHeapBadSize;
        size = kMinPayload;
    }
    if (size > 0xFFFFFFFFull - kPageBytes - kHeaderBytes)
        return kHeapOutOfMemory;
    size_t pages = (size + kHeaderBytes + kPageBytes - 1) / kPageBytes;
    Region* r = nullptr;
    size_t first = 0;
    char* at = AllocSpan(pages, kOwnerGlobal, &r, &first);
    if (at == nullptr)
        return kHeapOutOfMemory;
    r->spanUsed[first] = static_cast<uint32_t>(size);
    WriteHeader(at, kMarkLive, kOwnerGlobal, size, kGlobalClass);
    *out = at + kHeaderBytes;
    return kHeapOk;
}

int AllocLocked(int handle, size_t size, void** out)
{
    if (handle == kHeapGlobalMemory)
        return AllocGlobalLocked(size, out);
    Heap* heap = HeapOf(handle);
    if (heap == nullptr)
        return kHeapBadHandle;
    if (g_checking && (size == 0 || size > heap->blockSize))
        return kHeapBadSize;
    if (size > kMaxBlockSize)
        return kHeapBadSize;
    int sizeClass = ClassOf(size);
    size_t total = ClassTotal(sizeClass);
    char* block = nullptr;
    if (heap->freeList[sizeClass] != nullptr) {
        block = static_cast<char*>(heap->freeList[sizeClass]) - kHeaderBytes;
        void* next;
        memcpy(&next, heap->freeList[sizeClass], sizeof next);
        heap->freeList[sizeClass] = next;
        if (heap->flags & kHeapZeroFill)
            memset(block + kHeaderBytes, 0, total - kHeaderBytes);
    } else {
        if (heap->segBase == nullptr || *heap->segUsed + total > heap->segBytes) {
            size_t pages = heap->nextSegPages;
            size_t needed = (total + kPageBytes - 1) / kPageBytes;
            if (pages < needed)
                pages = needed;
            Region* r = nullptr;
            size_t first = 0;
            char* seg = AllocSpan(pages, static_cast<uint8_t>(handle), &r, &first);
            if (seg == nullptr)
                return kHeapOutOfMemory;
            heap->segBase = seg;
            heap->segUsed = &r->spanUsed[first];
            heap->segBytes = pages * kPageBytes;
            if (heap->nextSegPages < kMaxSegmentPages)
                heap->nextSegPages *= 2;
        }
        // Fresh segment memory is zero-filled by the system.
        block = heap->segBase + *heap->segUsed;
        *heap->segUsed += static_cast<uint32_t>(total);
    }
    WriteHeader(block, kMarkLive, static_cast<uint8_t>(handle), size, static_cast<uint8_t>(sizeClass));
    *out = block + kHeaderBytes;
    return kHeapOk;
}

int FreeLocked(int handle, void* block)
{
    uint8_t owner;
    if (handle == kHeapGlobalMemory) {
        owner = kOwnerGlobal;
    } else {
        if (HeapOf(handle) == nullptr)
            return kHeapBadHandle;
        owner = static_cast<uint8_t>(handle);
    }
    BlockPlace place;
    int error = Locate(owner, block, &place);
    if (error == kHeapOk)
        error = VerifyBlock(owner, place, g_checking);
    if (error != kHeapOk)
        return error;
    if (owner == kOwnerGlobal) {
        FreeSpan(*place.region, place.spanFirst);
        return kHeapOk;
    }
    BlockHeader h = ReadHeader(place.header);
    WriteHeader(place.header, kMarkFree, owner, h.size, h.sizeClass);
    Heap& heap = g_heaps[handle];
    memcpy(block, &heap.freeList[h.sizeClass], sizeof(void*));
    heap.freeList[h.sizeClass] = block;
    return kHeapOk;
}

int DestroyLocked(int handle)
{
    if (!g_managerStarted)
        return kHeapNotStarted;
    Heap* heap = HeapOf(handle);
    if (heap == nullptr)
        return kHeapBadHandle;
    for (int i = 0; i < g_regionCount; ++i) {
        Region& r = g_regions[i];
        for (size_t p = 0; p < r.pages;) {
            if (r.owner[p] == handle && r.spanStart[p] == p) {
                size_t pages = r.spanPages[p];
                FreeSpan(r, p);
                p += pages;
            } else {
                ++p;
            }
        }
    }
    memset(heap, 0, sizeof *heap);
    return kHeapOk;
}

// Finds a live block without reporting anything.
bool LiveLocked(int handle, const void* block, BlockPlace* place)
{
    uint8_t owner;
    if (handle == kHeapGlobalMemory)
        owner = kOwnerGlobal;
    else if (HeapOf(handle) != nullptr)
        owner = static_cast<uint8_t>(handle);
    else
        return false;
    return Locate(owner, block, place) == kHeapOk && VerifyBlock(owner, *place, false) == kHeapOk;
}

// ---- reporting -------------------------------------------------------------

// Shows a heap error: message MSG_HEAP_ERROR filled with 3000 plus the code.
// Runs without the lock: a message box runs a message loop that may allocate.
void Report(int error, HeapReportSink sink)
{
    char text[1024];
    const char* format = LoadMessage(MSG_HEAP_ERROR);
    FormatWithNumber(text, sizeof text, format != nullptr ? format : "%d", 3000 + error);
    const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
    if (sink != nullptr)
        sink(text, caption != nullptr ? caption : "");
    else
        MessageBoxA(nullptr, text, caption, MB_ICONERROR | MB_OK);
}

// Runs `op` under the lock, records its code as the last error and reports
// a failure while reporting is on.
template <typename Op>
int Run(Op op)
{
    int error;
    bool report;
    HeapReportSink sink;
    {
        Locked lock;
        error = op();
        g_lastError = error;
        report = error != kHeapOk && g_reporting;
        sink = g_sink;
    }
    if (report)
        Report(error, sink);
    return error;
}

} // namespace

int EngHeapCreate(unsigned blockSize, uint32_t flags)
{
    int handle = -1;
    int error = Run([&] { return CreateLocked(blockSize, flags, &handle); });
    return error == kHeapOk ? handle : -1;
}

void* EngHeapAlloc(int heap, size_t size)
{
    void* block = nullptr;
    int error = Run([&] { return AllocLocked(heap, size, &block); });
    return error == kHeapOk ? block : nullptr;
}

bool EngHeapFree(int heap, void* block)
{
    return Run([&] { return FreeLocked(heap, block); }) == kHeapOk;
}

bool EngHeapDestroy(int heap)
{
    return Run([&] { return DestroyLocked(heap); }) == kHeapOk;
}

bool EngHeapIsLiveBlock(int heap, const void* block)
{
    Locked lock;
    BlockPlace place;
    return LiveLocked(heap, block, &place);
}

size_t EngHeapBlockSize(int heap, const void* block)
{
    Locked lock;
    BlockPlace place;
    if (!LiveLocked(heap, block, &place))
        return 0;
    if (heap == kHeapGlobalMemory)
        return place.used;
    return ReadHeader(place.header).size;
}

size_t EngHeapMaxBlock(int heap)
{
    if (heap == kHeapGlobalMemory)
        return SIZE_MAX;
    Locked lock;
    Heap* h = HeapOf(heap);
    return h != nullptr ? h->blockSize : 0;
}

int EngHeapLiveCount()
{
    Locked lock;
    int count = 0;
    for (int h = kHeapFirstHandle; h <= kHeapLastHandle; ++h)
        count += g_heaps[h].live ? 1 : 0;
    return count;
}

void EngHeapSetChecking(bool on)
{
    Locked lock;
    g_checking = on;
}

void EngHeapSetReporting(bool on)
{
    Locked lock;
    g_reporting = on;
}

int EngHeapLastError()
{
    Locked lock;
    return g_lastError;
}

void EngHeapSetReportSink(HeapReportSink sink)
{
    Locked lock;
    g_sink = sink;
}

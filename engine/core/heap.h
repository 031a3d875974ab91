// Numbered heaps: the engine's memory.  A heap is known by a handle from 2 to
// 39 and hands out blocks of at most its block size (16 bits).  Every block
// lies below 4 GiB on both architectures, because scripts hold addresses in
// 32-bit numbers.  Each block carries an 8-byte header directly before the
// bytes handed out: a marker byte, the owning heap, the 16-bit size and a
// check value, so a damaged header is caught when the block is freed.
//
// Handle kHeapGlobalMemory names no heap: its blocks come from global memory
// (zero-filled, of any size) and go back there when freed with that handle.
//
// Errors set the code read by EngHeapLastError (0 after a success) and, while
// reporting is on (it is on from the start), show message MSG_HEAP_ERROR
// formatted with 3000 plus the code, captioned MSG_PRODUCT_TITLE.
//
// Accepted heap flags (kHeapAcceptedFlags): kHeapZeroFill, and the bits
// 0x0001, 0x0002 and 0x0100 that the engine's own heaps pass (4099 and 259);
// those three are accepted and kept but change nothing here.  Any other bit
// is refused with code 19.
//
// Checking (on from the start) refuses allocation sizes of 0 or above the
// heap's block size, and on free also verifies the header of the block that
// follows.  The freed block's own header is verified always, so a bad pointer
// or a double free never corrupts a heap.
//
// All functions are safe to call from several threads.
#pragma once
#include <stddef.h>
#include <stdint.h>

constexpr int kHeapGlobalMemory = 32766;
constexpr uint32_t kHeapZeroFill = 0x1000;
constexpr uint32_t kEngineHeapFlags = 4099;
constexpr uint32_t kHeapAcceptedFlags = 0x0001 | 0x0002 | 0x0100 | kHeapZeroFill;

// The first and last handle a heap can have.
constexpr int kHeapFirstHandle = 2;
constexpr int kHeapLastHandle = 39;

// Heap error codes (reported as 3000 plus the code).
enum HeapError : int {
    kHeapOk = 0,
    kHeapNoSlot = 1,          // all 38 heaps exist
    kHeapOutOfMemory = 2,
    kHeapHeaderDamaged = 3,   // the freed block's header is damaged
    kHeapBadHandle = 4,
    kHeapBlockNotLive = 5,    // not a live block of that heap (foreign pointer, freed twice)
    kHeapNeighbourDamaged = 6,// the header of the block after it is damaged
    kHeapBadSize = 9,         // block size 0 or above 65535, or allocation size out of range
    kHeapStartFailed = 10,    // no address range below 4 GiB could be reserved
    kHeapNotStarted = 11,     // a heap destroyed before any heap was created
    kHeapBadFlags = 19,
};

// Creates a heap for blocks of up to `blockSize` bytes (1..65535); its handle
// (2..39) or -1.  The first call starts the heap manager.
int EngHeapCreate(unsigned blockSize, uint32_t flags);

// A block of at least `size` bytes (never fewer than 12), zero-filled when
// the heap's flags say so (always for global memory); null on failure.
void* EngHeapAlloc(int heap, size_t size);

// Returns `block` to `heap`; false (and an error) when it is not a live
// block of that heap or a header is found damaged.
bool EngHeapFree(int heap, void* block);

// Frees every block of `heap` and releases its handle for reuse.
bool EngHeapDestroy(int heap);

// True when `block` is a live block of `heap` (no error is set or shown).
bool EngHeapIsLiveBlock(int heap, const void* block);

// The size asked for when `block` (a live block of `heap`) was allocated, 0
// when it is not a live block of that heap.
size_t EngHeapBlockSize(int heap, const void* block);

// The block size `heap` was created with (SIZE_MAX for global memory), 0
// for an invalid handle.
size_t EngHeapMaxBlock(int heap);

// How many numbered heaps exist now.
int EngHeapLiveCount();

// Turns size and neighbour checking on or off (on from the start).
void EngHeapSetChecking(bool on);

// Turns error boxes on or off (on from the start).
void EngHeapSetReporting(bool on);

// The code of the last heap error, 0 when the last operation succeeded.
int EngHeapLastError();

// Where error reports go instead of a message box while reporting is on
// (null restores the box); lets tests observe a report without a window.
typedef void (*HeapReportSink)(const char* text, const char* caption);
void EngHeapSetReportSink(HeapReportSink sink);

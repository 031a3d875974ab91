// The transfer's writer thread and its ring of blocks.
//
// One producer (the engine's thread, inside the compression library's write
// callback) and one consumer (the writer thread).  `produced` and `consumed`
// count blocks since the file began; slot n % kSlots holds block n.  A slot
// between consumed and produced belongs to the writer, any other to the
// engine's thread, so the bytes themselves are copied without the lock; only
// the counters, the flags and the failure are shared under it.  Each side
// sleeps on its own condition variable and is woken only when it sleeps, so
// a ring that neither fills nor empties costs no wake-ups at all.
//
// Slots lie back to back, so the writer puts several full blocks that follow
// one another in the ring into the file with one write.
#include "files/transfer_writer.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "files/media_db.h"
#include "formats/media_format.h"

namespace {

constexpr uint32_t kSlotSize = kMediaTransferBufferSize;
constexpr uint32_t kSlots = 16;            // about 500 KB in all
constexpr uint32_t kMostSlotsPerWrite = 8;
// The writer sleeps until this many blocks wait (or the file ends), then
// puts them into the file with one write.
constexpr uint32_t kWakeWriterAt = kMostSlotsPerWrite;

struct Writer {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE blocksReady = CONDITION_VARIABLE_INIT;  // the writer sleeps on it
    CONDITION_VARIABLE slotsFree = CONDITION_VARIABLE_INIT;    // the engine's thread sleeps on it
    HANDLE thread = nullptr;
    uint8_t* slots = nullptr;              // kSlots * kSlotSize bytes
    uint32_t lengths[kSlots] = {};
    // Shared under the lock.
    uint64_t produced = 0, consumed = 0;
    HANDLE output = INVALID_HANDLE_VALUE;
    bool writerSleeps = false, producerSleeps = false;
    bool discard = false;                  // skip the queued blocks
    bool stop = false;
    std::atomic<int> failure{0};           // read without the lock by TransferWriterFailure
    // The engine's thread only.
    bool active = false;
};

Writer g_writer;

// The failure set up by a test: bytes still allowed, and whether it is armed.
std::atomic<uint64_t> g_failAfter{0};
std::atomic<bool> g_failArmed{false};

DWORD WINAPI WriterMain(void*)
{
    Writer& w = g_writer;
    AcquireSRWLockExclusive(&w.lock);
    for (;;) {
        while (!w.stop && w.consumed == w.produced) {
            w.writerSleeps = true;
            SleepConditionVariableSRW(&w.blocksReady, &w.lock, INFINITE, 0);
            w.writerSleeps = false;
        }
        if (w.consumed == w.produced) break;   // stopping, nothing left
        // A run of blocks that follow one another in memory: full ones, and
        // at most one short block at its end.
        uint32_t first = static_cast<uint32_t>(w.consumed % kSlots);
        uint32_t count = 0, bytes = 0;
        while (w.consumed + count < w.produced && first + count < kSlots && count < kMostSlotsPerWrite) {
            uint32_t length = w.lengths[first + count];
            bytes += length;
            ++count;
            if (length != kSlotSize) break;
        }
        bool write = !w.discard && w.failure.load(std::memory_order_relaxed) == 0;
        HANDLE output = w.output;
        ReleaseSRWLockExclusive(&w.lock);
        const uint8_t* run = w.slots + static_cast<size_t>(first) * kSlotSize;
        bool ok = !write || TransferWriteAll(reinterpret_cast<FileHandle>(output), run, bytes);
        AcquireSRWLockExclusive(&w.lock);
        if (!ok && w.failure.load(std::memory_order_relaxed) == 0) w.failure.store(kMeWrite);
        w.consumed += count;
        if (w.producerSleeps) {
            w.producerSleeps = false;
            WakeConditionVariable(&w.slotsFree);
        }
    }
    ReleaseSRWLockExclusive(&w.lock);
    return 0;
}

bool StartThread()
{
    Writer& w = g_writer;
    if (w.thread) return true;
    w.slots = static_cast<uint8_t*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(kSlots) * kSlotSize,
                                                 MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!w.slots) return false;
    w.produced = w.consumed = 0;
    w.stop = w.discard = false;
    w.thread = CreateThread(nullptr, 64 * 1024, &WriterMain, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!w.thread) {
        VirtualFree(w.slots, 0, MEM_RELEASE);
        w.slots = nullptr;
        return false;
    }
    return true;
}

// Waits, with the lock held, until the writer has taken every queued block.
void WaitUntilWritten(Writer& w)
{
    while (w.consumed != w.produced) {
        // Fewer blocks than wake the writer may be waiting.
        if (w.writerSleeps) {
            w.writerSleeps = false;
            WakeConditionVariable(&w.blocksReady);
        }
        w.producerSleeps = true;
        SleepConditionVariableSRW(&w.slotsFree, &w.lock, INFINITE, 0);
        w.producerSleeps = false;
    }
}

}  // namespace

bool TransferWriterBegin(FileHandle output)
{
    Writer& w = g_writer;
    if (w.active || output == kNoFile || !StartThread()) return false;
    AcquireSRWLockExclusive(&w.lock);
    w.output = reinterpret_cast<HANDLE>(output);
    w.failure.store(0);
    w.discard = false;
    ReleaseSRWLockExclusive(&w.lock);
    w.active = true;
    return true;
}

bool TransferWriterActive() { return g_writer.active; }

int TransferWriterFailure() { return g_writer.active ? g_writer.failure.load(std::memory_order_relaxed) : 0; }

int TransferWriterPut(const void* data, uint32_t length)
{
    Writer& w = g_writer;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        int failed = w.failure.load(std::memory_order_relaxed);
        if (failed != 0) return failed;
        AcquireSRWLockExclusive(&w.lock);
        while (w.produced - w.consumed == kSlots) {
            w.producerSleeps = true;
            SleepConditionVariableSRW(&w.slotsFree, &w.lock, INFINITE, 0);
            w.producerSleeps = false;
        }
        uint64_t block = w.produced;
        ReleaseSRWLockExclusive(&w.lock);
        // The slot is the engine thread's until `produced` moves past it.
        uint32_t slot = static_cast<uint32_t>(block % kSlots);
        uint32_t take = length < kSlotSize ? length : kSlotSize;
        std::memcpy(w.slots + static_cast<size_t>(slot) * kSlotSize, bytes, take);
        AcquireSRWLockExclusive(&w.lock);
        w.lengths[slot] = take;
        w.produced = block + 1;
        // A sleeping writer is woken once a full run of blocks waits, not for
        // every block: each wake-up is a kernel call and a thread switch.
        // Once woken it is not woken again before it sleeps again.
        if (w.writerSleeps && w.produced - w.consumed >= kWakeWriterAt) {
            w.writerSleeps = false;
            WakeConditionVariable(&w.blocksReady);
        }
        ReleaseSRWLockExclusive(&w.lock);
        bytes += take;
        length -= take;
    }
    return 0;
}

int TransferWriterFinish()
{
    Writer& w = g_writer;
    if (!w.active) return 0;
    AcquireSRWLockExclusive(&w.lock);
    WaitUntilWritten(w);
    w.output = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&w.lock);
    w.active = false;
    return w.failure.load();
}

int TransferWriterDiscard()
{
    Writer& w = g_writer;
    if (!w.active) return 0;
    AcquireSRWLockExclusive(&w.lock);
    w.discard = true;
    WaitUntilWritten(w);
    w.discard = false;
    w.output = INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&w.lock);
    w.active = false;
    return w.failure.load();
}

void TransferWriterStop()
{
    Writer& w = g_writer;
    if (!w.thread) return;
    TransferWriterDiscard();
    AcquireSRWLockExclusive(&w.lock);
    w.stop = true;
    w.writerSleeps = false;
    WakeConditionVariable(&w.blocksReady);
    ReleaseSRWLockExclusive(&w.lock);
    WaitForSingleObject(w.thread, INFINITE);
    CloseHandle(w.thread);
    w.thread = nullptr;
    VirtualFree(w.slots, 0, MEM_RELEASE);
    w.slots = nullptr;
    w.produced = w.consumed = 0;
    w.stop = false;
}

bool TransferWriteAll(FileHandle output, const void* data, uint32_t length)
{
    if (g_failArmed.load(std::memory_order_relaxed)) {
        uint64_t left = g_failAfter.load();
        if (length > left) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        g_failAfter.store(left - length);
    }
    DWORD put = 0;
    return WriteFile(reinterpret_cast<HANDLE>(output), data, length, &put, nullptr) && put == length;
}

void TransferWriteFailAfter(uint64_t bytes)
{
    g_failAfter.store(bytes);
    g_failArmed.store(bytes != 0);
}

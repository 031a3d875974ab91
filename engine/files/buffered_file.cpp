// The buffered file layer.  A slot's window covers the file bytes from
// `start` to `last`; `position` is the next byte within the window and
// `count` the valid bytes in it.  Failures leave the offsets as they were
// before the failing step.
#include "files/buffered_file.h"

#include <string.h>

#include "core/heap.h"

namespace {

// With data in the window, `last` is start + count - 1; an empty window has `last` equal to
// `start`.
struct BufSlot {
    int32_t position;
    uint32_t count;
    uint32_t start;
    uint32_t last;
    FileHandle handle;  // 0 when free
    bool writable;
    bool dirty;
    unsigned char* buffer;  // kBufWindow + 10 bytes
};

// All slot buffers come from one shared heap, created on the first open and destroyed when the
// last slot closes; -1 means no heap.
BufSlot g_slots[kBufSlotCount];
int g_pool = -1;

BufSlot* Find(FileHandle handle)
{
    // Free slots hold 0, so neither 0 nor kNoFile may match one.
    if (handle == 0 || handle == kNoFile) return nullptr;
    for (BufSlot& s : g_slots)
        if (s.handle == handle) return &s;
    return nullptr;
}

bool SeekHandle(FileHandle handle, uint32_t offset)
{
    // Succeeds only when the position reached is the one asked for.
    uint32_t at = offset;
    return FileSeekTo(handle, &at) >= 0 && at == offset;
}

// Writes the pending bytes and moves the window on to the current position.
int32_t Flush(BufSlot& s)
{
    if (!s.writable || s.count == 0) return 0;
    int32_t written = 0;
    if (s.dirty) {
        // The whole valid window is written from `start`, however little of it changed.
        if (!SeekHandle(s.handle, s.start)) return -1;
        uint32_t length = s.count;
        if (FileWriteBlock(s.handle, s.buffer, &length) < 0 || length != s.count) return -1;
        written = static_cast<int32_t>(length);
    }
    // The window starts again at the current position (the end of the data
    // after sequential writes; an earlier byte after a seek back into it).
    s.start += static_cast<uint32_t>(s.position);
    s.last = s.start;
    s.position = 0;
    s.count = 0;
    s.dirty = false;
    return written;
}

// Refills an exhausted window; false at the end of the file or on failure.
bool Refill(BufSlot& s)
{
    if (s.writable && Flush(s) < 0) return false;
    // The next read begins after the window's last byte, or at `start` when the window is empty: a
    // window at 100 holding 50 bytes ends at 149, so reading resumes at 150.
    uint32_t start = s.count > 0 ? s.last + 1 : s.start;
    if (!SeekHandle(s.handle, start)) return false;
    uint32_t length = kBufWindow;
    if (FileReadBlock(s.handle, s.buffer, &length) <= 0) return false;
    s.start = start;
    s.count = length;
    // `last` follows the bytes actually read, so a short read at the end of the file gives a
    // shorter window.
    s.last = start + length - 1;
    s.position = 0;
    return true;
}

void ReleasePoolWhenIdle()
{
    for (const BufSlot& s : g_slots)
        if (s.handle != 0) return;
    if (g_pool != -1) EngHeapDestroy(g_pool);
    g_pool = -1;
}

}  // namespace

FileHandle BufOpen(const char* path, int mode)
{
    // These modes open no file that could be buffered.
    if (mode == kFileModeDelete || mode == kFileModeExists) return kNoFile;
    BufSlot* slot = nullptr;
    for (BufSlot& s : g_slots) {
        if (s.handle == 0) {
            slot = &s;
            break;
        }
    }
    if (!slot) return kNoFile;
    if (g_pool == -1) {
        g_pool = EngHeapCreate(kBufWindow * 7 / 6, 0);
        if (g_pool == -1) return kNoFile;
    }
    unsigned char* buffer = static_cast<unsigned char*>(EngHeapAlloc(g_pool, kBufWindow + 10));
    if (!buffer) {
        // A failed open destroys the shared heap again when no other slot uses it.
        ReleasePoolWhenIdle();
        return kNoFile;
    }
    FileHandle h = FileOpen(path, mode);
    if (h == kNoFile || h == 0) {
        EngHeapFree(g_pool, buffer);
        ReleasePoolWhenIdle();
        return kNoFile;
    }
    *slot = BufSlot{};
    slot->handle = h;
    slot->buffer = buffer;
    // Only these two modes accept writes; a read-only slot never flushes.
    slot->writable = mode == kFileModeRecreate || mode == kFileModeReadWrite;
    return h;
}

int BufClose(FileHandle handle)
{
    BufSlot* s = Find(handle);
    if (!s) return -1;
    // The file is closed and the slot freed even when the flush fails; the result is then -1.
    int32_t flushed = Flush(*s);
    int closed = FileClose(handle);
    // The buffer must go before ReleasePoolWhenIdle, which may destroy its heap.
    EngHeapFree(g_pool, s->buffer);
    *s = BufSlot{};
    ReleasePoolWhenIdle();
    return flushed < 0 ? -1 : closed;
}

int32_t BufRead(FileHandle handle, void* destination, uint32_t count)
{
    BufSlot* s = Find(handle);
    if (!s || (!destination && count)) return -1;
    unsigned char* out = static_cast<unsigned char*>(destination);
    uint32_t done = 0;
    while (done < count) {
        // A window is refilled only once all its bytes are consumed; a read that ends early
        // returns the bytes taken so far, and -1 only when none were.
        if (static_cast<uint32_t>(s->position) >= s->count && !Refill(*s)) {
            if (done == 0) return -1;
            break;
        }
        uint32_t take = s->count - static_cast<uint32_t>(s->position);
        if (take > count - done) take = count - done;
        memcpy(out + done, s->buffer + s->position, take);
        s->position += static_cast<int32_t>(take);
        done += take;
    }
    return static_cast<int32_t>(done);
}

int32_t BufWrite(FileHandle handle, const void* source, uint32_t count)
{
    BufSlot* s = Find(handle);
    if (!s || !s->writable || (!source && count)) return -1;
    const unsigned char* in = static_cast<const unsigned char*>(source);
    uint32_t done = 0;
    while (done < count) {
        // A full window is flushed, which moves it on to the current position and leaves the whole
        // window as room.
        if (static_cast<uint32_t>(s->position) >= kBufWindow && Flush(*s) < 0) return -1;
        uint32_t room = kBufWindow - static_cast<uint32_t>(s->position);
        uint32_t take = room < count - done ? room : count - done;
        memcpy(s->buffer + s->position, in + done, take);
        s->position += static_cast<int32_t>(take);
        // `count` grows only past its old end, so overwriting after a seek back keeps the later
        // buffered bytes valid.
        if (static_cast<uint32_t>(s->position) > s->count) s->count = static_cast<uint32_t>(s->position);
        s->last = s->start + s->count - 1;
        s->dirty = true;
        done += take;
    }
    return static_cast<int32_t>(count);
}

int BufPutByte(int byte, FileHandle handle)
{
    unsigned char b = static_cast<unsigned char>(byte);
    return BufWrite(handle, &b, 1) == 1 ? byte : -1;
}

int BufGetByte(FileHandle handle)
{
    unsigned char b;
    if (BufRead(handle, &b, 1) != 1) return -1;
    return static_cast<signed char>(b);
}

int32_t BufPutU16(uint32_t value, FileHandle handle)
{
    unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    // Only the low 16 bits are written and returned.
    return BufWrite(handle, bytes, 2) == 2 ? static_cast<int32_t>(value & 0xFFFF) : -1;
}

int32_t BufPutU32(uint32_t value, FileHandle handle)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return BufWrite(handle, bytes, 4) == 4 ? static_cast<int32_t>(value) : -1;
}

uint32_t BufGetU16(FileHandle handle)
{
    // The mask turns a failed byte read (-1) into 0xFF.
    uint32_t lo = static_cast<uint32_t>(BufGetByte(handle)) & 0xFF;
    uint32_t hi = static_cast<uint32_t>(BufGetByte(handle)) & 0xFF;
    return lo | (hi << 8);
}

uint32_t BufGetU32(FileHandle handle)
{
    // The low half is read in its own statement so it is surely read first, giving little-endian
    // order.
    uint32_t lo = BufGetU16(handle);
    return lo | (BufGetU16(handle) << 16);
}

int BufTell(FileHandle handle, uint32_t* out)
{
    BufSlot* s = Find(handle);
    if (!s) return -1;
    // The logical position includes bytes written but not yet flushed.
    if (out) *out = s->start + static_cast<uint32_t>(s->position);
    return 0;
}

int BufSeek(FileHandle handle, uint32_t offset)
{
    BufSlot* s = Find(handle);
    if (!s) return -1;
    // An offset from `start` to `last` stays inside the window: only `position` moves and the
    // buffered bytes are kept.
    if (offset >= s->start && offset <= s->last && offset - s->start <= s->count) {
        s->position = static_cast<int32_t>(offset - s->start);
        return 0;
    }
    // Otherwise pending bytes are written and an empty window opens at `offset`, so the next read
    // refills from there.
    if (s->writable && Flush(*s) < 0) return -1;
    s->start = s->last = offset;
    s->position = 0;
    s->count = 0;
    SeekHandle(handle, offset);
    return 0;
}

uint32_t BufSize(FileHandle handle)
{
    BufSlot* s = Find(handle);
    if (!s) return 0;
    uint32_t size = FileSizeOf(handle);
    uint32_t end = s->start + s->count;
    // Bytes appended but not yet flushed count toward the size.
    return end > size ? end : size;
}

int32_t BufFlush(FileHandle handle)
{
    BufSlot* s = Find(handle);
    if (!s) return -1;
    // The bytes written, 0 when nothing was pending, -1 on failure.
    return Flush(*s);
}

int BufDelete(const char* path) { return FileDelete(path); }

int BufSlotsInUse()
{
    int n = 0;
    for (const BufSlot& s : g_slots)
        if (s.handle != 0) ++n;
    return n;
}

// VPAK51.DLL: streams zlib data between a caller's read and write callbacks.
// Decompression expands what the read callback supplies with the library's
// own decoder (formats/inflate_stream.*, faster than zlib's inflate on the
// literal-heavy data setups carry) and hands the write callback each piece
// of the caller's buffer size where the decoder holds it; compression
// fills the caller's buffer and hands it over, the reverse with
// zlib's deflate.  Memory use is fixed: the caller's buffer, the decoder's
// window and input buffer or zlib's own state, whatever the data size.
// One caller at a time: the state is process-wide, as the engine binds the
// library for one file group at a time.
#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "formats/inflate_stream.h"
#include "formats/vpak_protocol.h"

namespace {

// Input is read in pieces of this size at most: large enough that reading
// costs few calls, small enough to stay in the cache beside the output.
constexpr uint32_t kInputSize = 64 * 1024;

struct State {
    bool setUp = false;
    VpakCallback read = nullptr;
    VpakCallback write = nullptr;
    void* user = nullptr;
    unsigned char* buffer = nullptr;
    uint32_t bufferSize = 0;
    int lastError = kVpakOk;
};

State g_state;
unsigned char g_input[kInputSize];

int Fail(int code)
{
    g_state.lastError = code;
    return code;
}

// The result for a call that needs an accepted setup and a complete SetInfo.
int CheckReady()
{
    if (!g_state.setUp)
        return kVpakErrNotSetUp;
    if (!g_state.read || !g_state.write || !g_state.buffer || g_state.bufferSize == 0)
        return kVpakErrIncomplete;
    return kVpakOk;
}

// Reads the next piece of input into g_input; *length is 0 at end of input.
int ReadInput(uint32_t* length)
{
    *length = kInputSize;
    int rc = g_state.read(g_input, length, g_state.user);
    if (rc != 0)
        return rc;
    if (*length > kInputSize)
        return kVpakErrCallbackLength;
    return kVpakOk;
}

// Hands `length` bytes at the start of the caller's buffer to the write callback.
int WriteOutput(uint32_t length)
{
    if (length == 0)
        return kVpakOk;
    uint32_t taken = length;
    int rc = g_state.write(g_state.buffer, &taken, g_state.user);
    if (rc != 0)
        return rc;
    if (taken < length)
        return kVpakErrCallbackLength;
    return kVpakOk;
}

int ZlibFailure(int z)
{
    return z == Z_MEM_ERROR ? kVpakErrMemory : kVpakErrCorrupt;
}

// The decoder's callbacks, over the caller's: input straight into the
// decoder's buffer, output straight from its window.
int DecodeRead(void* /*context*/, uint8_t* buffer, uint32_t* length)
{
    uint32_t asked = *length;
    int rc = g_state.read(buffer, length, g_state.user);
    if (rc != 0)
        return rc;
    return *length > asked ? kVpakErrCallbackLength : kVpakOk;
}

int DecodeWrite(void* /*context*/, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return kVpakOk;
    // The piece is handed over where the decoder holds it, which saves a
    // copy of every expanded byte; the callback only reads it.
    uint32_t taken = length;
    int rc = g_state.write(const_cast<uint8_t*>(data), &taken, g_state.user);
    if (rc != 0)
        return rc;
    return taken < length ? kVpakErrCallbackLength : kVpakOk;
}

int Deflate(z_stream& zs)
{
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        uint32_t length = 0;
        int rc = ReadInput(&length);
        if (rc != 0)
            return rc;
        if (length == 0)
            flush = Z_FINISH;
        zs.next_in = g_input;
        zs.avail_in = length;
        // Drain deflate until it has taken all this input (or finished).
        for (;;) {
            zs.next_out = g_state.buffer;
            zs.avail_out = g_state.bufferSize;
            int z = deflate(&zs, flush);
            if (z == Z_STREAM_ERROR)
                return kVpakErrCorrupt;
            rc = WriteOutput(g_state.bufferSize - zs.avail_out);
            if (rc != 0)
                return rc;
            if (z == Z_STREAM_END || (zs.avail_out != 0 && flush != Z_FINISH))
                break;
        }
    }
    return kVpakOk;
}

}  // namespace

extern "C" {

// Accepts the caller when mode and value match the agreed ones; any earlier
// settings are dropped either way.
int WINAPI VpakSetup(uint32_t mode, uint32_t value, uint32_t /*reserved*/)
{
    g_state = State{};
    if (mode != kVpakSetupMode || value != kVpakSetupValue)
        return Fail(kVpakErrBadSetup);
    g_state.setUp = true;
    return kVpakOk;
}

// Forgets the caller and its settings.
int WINAPI VpakUnSetup()
{
    g_state = State{};
    return kVpakOk;
}

// Stores one setting: buffer size, user value, read or write callback, buffer.
int WINAPI VpakSetInfo(int selector, uintptr_t value)
{
    if (!g_state.setUp)
        return Fail(kVpakErrNotSetUp);
    switch (selector) {
    case kVpakInfoBufferSize:
        if (value > 0xFFFFFFFFu)
            return Fail(kVpakErrIncomplete);
        g_state.bufferSize = static_cast<uint32_t>(value);
        return kVpakOk;
    case kVpakInfoUser:
        g_state.user = reinterpret_cast<void*>(value);
        return kVpakOk;
    case kVpakInfoReadCallback:
        g_state.read = reinterpret_cast<VpakCallback>(value);
        return kVpakOk;
    case kVpakInfoWriteCallback:
        g_state.write = reinterpret_cast<VpakCallback>(value);
        return kVpakOk;
    case kVpakInfoBuffer:
        g_state.buffer = reinterpret_cast<unsigned char*>(value);
        return kVpakOk;
    default:
        return Fail(kVpakErrBadSelector);
    }
}

// The result of the last failed call since the last VpakStart, 0 when none.
int WINAPI VpakGetLastError()
{
    return g_state.lastError;
}

// Begins a file: clears the last error.
int WINAPI VpakStart(uint32_t /*reserved*/)
{
    if (!g_state.setUp)
        return Fail(kVpakErrNotSetUp);
    g_state.lastError = kVpakOk;
    return kVpakOk;
}

// Ends a file.  Each operation releases its zlib state before it returns, so
// nothing is left to close here.
int WINAPI VpakEnd()
{
    return g_state.setUp ? kVpakOk : Fail(kVpakErrNotSetUp);
}

// Deflates everything the read callback supplies into one zlib stream for the
// write callback.  `level` is zlib's: 0..9, or -1 for its default.
int WINAPI VpakCompress(int level)
{
    int rc = CheckReady();
    if (rc != 0)
        return Fail(rc);
    if (level < -1 || level > 9)
        return Fail(kVpakErrBadLevel);
    z_stream zs{};
    int z = deflateInit(&zs, level);
    if (z != Z_OK)
        return Fail(ZlibFailure(z));
    rc = Deflate(zs);
    deflateEnd(&zs);
    return rc == 0 ? kVpakOk : Fail(rc);
}

// Inflates one zlib stream from the read callback into the write callback.
int WINAPI VpakDecompress(uint32_t /*reserved*/)
{
    int rc = CheckReady();
    if (rc != 0)
        return Fail(rc);
    const kvfmt::InflateIo io{&DecodeRead, &DecodeWrite, nullptr};
    rc = kvfmt::InflateZlibStream(io, g_state.bufferSize);
    return rc == 0 ? kVpakOk : Fail(rc);
}

}  // extern "C"

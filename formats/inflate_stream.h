// The compression library's decoder: expands one zlib stream (a two-byte
// header, deflate blocks, an Adler-32 check) pulled from a read callback and
// pushed to a write callback in pieces of a fixed size.  It keeps the last
// 32 KB of output for back references and a 64 KB input buffer, so memory
// stays flat whatever the stream's size.  Portable: no <windows.h>.
//
// Decoding runs straight through the stream: when input runs low it calls
// the read callback, when its output window fills it calls the write
// callback, so no state is kept between calls and every block type and
// symbol is decoded by one tight loop.  Results are the library's codes
// (formats/vpak_protocol.h); a callback's nonzero result is returned
// unchanged and ends the decoding at once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvfmt {

struct InflateIo {
    // Fills up to *length bytes of `buffer` and sets *length to the count
    // given; 0 bytes means the end of the input.  Nonzero result: an error.
    int (*read)(void* context, uint8_t* buffer, uint32_t* length);
    // Takes `length` bytes (never more than the piece size).  Nonzero
    // result: an error.
    int (*write)(void* context, const uint8_t* data, uint32_t length);
    void* context;
};

// Expands one zlib stream.  Output leaves in pieces of exactly `pieceSize`
// bytes but the last; the last piece leaves only once the stream's check
// has passed and the input is known to end with the stream.  Returns 0,
// kVpakErrCorrupt (not a valid stream, or its check fails),
// kVpakErrTruncated (input ends before the stream), kVpakErrTrailing (input
// goes on after it), kVpakErrCallbackLength (a read gave more than asked),
// kVpakErrMemory, or a callback's own nonzero result.
int InflateZlibStream(const InflateIo& io, uint32_t pieceSize);

// Adler-32 of `size` bytes, continuing from `adler` (1 to start).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace kvfmt

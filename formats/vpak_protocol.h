// The calling protocol of the compression library VPAK51.DLL, shared by the
// library, the engine's binding and the tools: the setup value, the SetInfo
// selectors, the callback signature, the export signatures and the library's
// own result codes.  Portable: no <windows.h>.
#pragma once
#include <cstdint>

// Calling convention of every export and callback: stdcall on 32-bit x86,
// the platform's only convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define VPAK_CALL __stdcall
#else
#define VPAK_CALL
#endif

// The fixed value VpakSetup(kVpakSetupMode, kVpakSetupValue, 0) checks
// ("VP51" in ASCII).  Any other value or mode is refused.
constexpr uint32_t kVpakSetupMode = 2;
constexpr uint32_t kVpakSetupValue = 0x56503531u;

// VpakSetInfo selectors.
constexpr int kVpakInfoBufferSize = 1;     // size in bytes of the caller's buffer
constexpr int kVpakInfoUser = 3;           // value handed back to both callbacks
constexpr int kVpakInfoReadCallback = 4;   // VpakCallback that supplies input
constexpr int kVpakInfoWriteCallback = 5;  // VpakCallback that takes output
constexpr int kVpakInfoBuffer = 6;         // the caller's buffer for output

// Read: fills up to *length bytes of `buffer`, sets *length to the count it
// gave; 0 bytes means end of input.  Write: takes the *length bytes of
// `buffer`.  Both return 0, or an error code that the library hands back
// unchanged as the result of the running operation.
using VpakCallback = int(VPAK_CALL*)(void* buffer, uint32_t* length, void* user);

// The library's own result codes (positive, so they never collide with the
// negative codes the engine's callbacks return).
constexpr int kVpakOk = 0;
constexpr int kVpakErrNotSetUp = 1;       // no accepted VpakSetup, or after VpakUnSetup
constexpr int kVpakErrBadSetup = 2;       // wrong setup mode or value
constexpr int kVpakErrBadSelector = 3;    // unknown VpakSetInfo selector
constexpr int kVpakErrIncomplete = 4;     // a callback, the buffer or its size is missing
constexpr int kVpakErrCorrupt = 5;        // the stream is not valid zlib data (or its check fails)
constexpr int kVpakErrTruncated = 6;      // input ended before the stream did
constexpr int kVpakErrTrailing = 7;       // input goes on after the end of the stream
constexpr int kVpakErrCallbackLength = 8; // a read gave more than asked, or a write took less
constexpr int kVpakErrMemory = 9;         // zlib could not allocate its state
constexpr int kVpakErrBadLevel = 10;      // compression level outside -1..9

// Export signatures.
using VpakSetupFn = int(VPAK_CALL*)(uint32_t mode, uint32_t value, uint32_t reserved);
using VpakUnSetupFn = int(VPAK_CALL*)();
using VpakSetInfoFn = int(VPAK_CALL*)(int selector, uintptr_t value);
using VpakGetLastErrorFn = int(VPAK_CALL*)();
using VpakStartFn = int(VPAK_CALL*)(uint32_t reserved);
using VpakEndFn = int(VPAK_CALL*)();
using VpakCompressFn = int(VPAK_CALL*)(int level);
using VpakDecompressFn = int(VPAK_CALL*)(uint32_t reserved);

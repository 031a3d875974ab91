// Reading the answers of a response file: a value as text or number, a list
// (its type, count and items, the form component selections use too) and
// the header with the dialog order.  The file itself is read by the caller's
// profile reader (the engine uses the system's profile functions); this code
// decides what the values mean and refuses what does not fit.  Portable: no
// <windows.h>.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvfmt {

// Result codes, the same numbers the engine's response-file layer reports.
constexpr int kResponseOk = 0;
constexpr int kResponseGeneral = -1;
constexpr int kResponseMissing = -3;
constexpr int kResponseInvalidFile = -8;
constexpr int kResponseWrongType = -9;

// A value a recording could not give; read back as a missing value.
constexpr char kResponseMissingMarker[] = "SILENTNOTPOSSIBLEVALUE";
constexpr char kResponseHeaderSection[] = "Corvane Silent";
constexpr char kResponseOrderSection[] = "DlgOrder";
// A value read is at most 511 bytes; a key with its list suffix fits 300
// bytes; a dialog-order entry holds up to 99 characters.
constexpr size_t kResponseValueSize = 512;
constexpr size_t kResponseKeySize = 300;
constexpr size_t kResponseOrderNameSize = 100;
// The longest list (and dialog order) read.
constexpr int32_t kResponseMaxListCount = 10000;

// Where values come from.
struct ProfileReader {
    void* context;
    // Copies the value of `key` in `section` into `out` (`size` bytes, always
    // terminated, cut to fit), or `fallback` when the key is missing.
    void (*get)(void* context, const char* section, const char* key, const char* fallback, char* out, size_t size);
    // True when two texts are equal ignoring case (null: A to Z folded).
    bool (*sameNoCase)(const char* a, const char* b);
};

// A number as the engine reads it: blanks, tabs and line feeds skipped, an
// optional sign, then decimal digits up to the first other character;
// wraps at 32 bits.
int32_t ResponseParseNumber(const char* text);

// `key` of `section` as text into `out`; kResponseMissing when the key is
// missing, empty or holds the missing marker.
int ResponseReadText(const ProfileReader& reader, const char* section, const char* key, char* out, size_t size);
// `key` of `section` as a number.
int ResponseReadNumber(const ProfileReader& reader, const char* section, const char* key, int32_t* out);

// Receives one item read: its text and its value as a number.  False stops
// the read with kResponseGeneral.
using ResponseItemFn = bool (*)(void* context, const char* text, int32_t number);

// The list `key` of `section`: `key-type` ("string" or "number"; the other
// one than `texts` asks for is kResponseWrongType), `key-count` (0 to
// kResponseMaxListCount, else kResponseGeneral) and the items `key-0`,
// `key-1`, ..., each given to `add`.
int ResponseReadList(const ProfileReader& reader, const char* section, const char* key, bool texts,
                     ResponseItemFn add, void* context);

// The header (a version in the header section) and the dialog order: its
// count and each `DlgN` name, given to `add` in order; kResponseInvalidFile
// when the header, the count or a name is missing or the count is out of
// range.  `*count` receives the number of dialogs.
int ResponseReadOrder(const ProfileReader& reader, ResponseItemFn add, void* context, int32_t* count);

}  // namespace kvfmt

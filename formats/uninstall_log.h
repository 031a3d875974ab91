// The uninstall log store: writes and reads the uninstall log file that the
// engine fills while it installs and the uninstaller reads back.
//
// Portable: no <windows.h>, no exceptions, no RTTI.  Memory comes from
// new (std::nothrow) and std::malloc only, and never in a size taken from a
// file without checking it against the bytes present.  File access goes
// through LogFileIo, so the engine can plug its own file calls; the host
// uses the stdio implementation.
//
// Layout (little-endian), described field by field in
// docs/uninstall-log-format.md:
//   0   u16 magic 0xA871
//   2   u32 format version 0x02010000
//   6   u32 checksum: sum of every byte from offset 10 on, each taken as a
//       signed 8-bit value, wrapping at 32 bits
//   10  u16 banner length B, then B bytes of banner text
//   H = 12 + B: the reserved area of 1,058 bytes: the header block (2 + 30
//       bytes), then the kind table block
//   H + 1058: record blocks, in the order they were added
//   end: the information block, appended when the log is saved
// Every block is a u16 length and that many bytes; a saved file holds every
// block scrambled (LogScramble).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvfmt {

// ---- File format constants (shared by the writer and every reader) ----

constexpr uint16_t kLogMagic = 0xA871;
constexpr uint32_t kLogVersion = 0x02010000;     // the newest version we read; the one we write
constexpr size_t kLogVersionOffset = 2;
constexpr size_t kLogChecksumOffset = 6;
constexpr size_t kLogSummedFrom = 10;            // the checksum covers the bytes from here to the end
constexpr size_t kLogBannerOffset = 10;          // u16 length, then the text

// The banner: a fixed text that tells a person looking at the file what it
// is.  Readers skip it by its stored length.
constexpr char kLogBanner[] = "KvSetup uninstall log - read it with kvlog";
constexpr size_t kLogBannerLength = sizeof(kLogBanner) - 1;

// The reserved area after the banner: header block then kind table block.
constexpr size_t kLogReservedSize = 1058;
constexpr uint16_t kLogHeaderLength = 30;                      // header block contents
constexpr size_t kLogKindTableAt = 2 + kLogHeaderLength;        // offset of the kind table block in the area
constexpr size_t kLogKindTableCapacity = kLogReservedSize - kLogKindTableAt - 2;  // 1,024 content bytes
constexpr size_t kLogKindEntryFixed = 2 + 4 + 4 + 4 + 2;        // name length, count, first, last, index

// Record blocks: next offset (u32), kind index (u16), field mask (u16), then
// the fields the mask names.
constexpr size_t kLogRecordFixed = 8;
constexpr size_t kLogMaxKindName = 255;
constexpr uint16_t kLogFirstKindIndex = 100;   // kind indexes are handed out from here, process-wide
constexpr unsigned kLogKindBuckets = 73;       // buckets of the kind lookup table

// Information slots: nine strings, two fixed numbers, one 16-bit number and
// the record count (read only).  The information block stores the strings in
// this order.
constexpr int kLogStringSlots[9] = {1, 2, 3, 4, 9, 8, 11, 12, 13};
constexpr int kLogSlotNumber5 = 5;       // 16-bit
constexpr int kLogSlotFlags = 6;         // header flags (16: installed by an administrator)
constexpr int kLogSlotNumber7 = 7;
constexpr int kLogSlotRecordCount = 10;  // read only
constexpr uint32_t kLogFlagAdministrator = 16;

// The block scrambler.  Within the first kLogScrambleLimit bytes of a block,
// 32-bit word i (from 0) is increased by
//   (kLogScrambleStep * (i + 1)) % kLogScrambleModulus + kLogScrambleKey + kLogScrambleAddend
// modulo 2^32, and each of the (length % 4) trailing bytes, counted from the
// last, is increased by the key byte of the same position counted from the
// key's low byte.  Unscrambling subtracts the same amounts.
constexpr size_t kLogScrambleLimit = 65000;
constexpr uint32_t kLogScrambleStep = 37;
constexpr uint32_t kLogScrambleModulus = 251;
constexpr uint32_t kLogScrambleKey = 0x5AC3E71Du;
constexpr uint32_t kLogScrambleAddend = 0x0B17D2C9u;

// ---- Operation constants ----

// KVLogCreate modes: a mode holding the write bit creates a new file; one
// holding the read bit opens an existing file (the engine passes 3 and 5).
constexpr int kLogModeWrite = 2;
constexpr int kLogModeRead = 4;

// Field mask bits of a record.
constexpr unsigned kLogFieldText = 1;
constexpr unsigned kLogFieldNumber = 2;
constexpr unsigned kLogFieldList = 4;
constexpr unsigned kLogFieldsAll = 7;

// LogGetOp: which record.
constexpr int kLogGetFirst = 1;
constexpr int kLogGetNext = 2;

// The text buffer size the engine hands LogGetOp; texts longer than the
// buffer are cut to fit (always terminated).
constexpr size_t kLogTextBuffer = 4096;

// Results (returned, and kept for LogError).
constexpr int kLogOk = 0;
constexpr int kLogNoMore = 1;
constexpr int kLogErrMagic = -1;
constexpr int kLogErrShortBlock = -2;     // a block or field runs past the bytes present, or a chain is broken
constexpr int kLogErrSaved = -3;
constexpr int kLogErrCreate = -4;
constexpr int kLogErrNoFile = -5;
constexpr int kLogErrOpen = -6;
constexpr int kLogErrArgument = -7;       // no handle, a bad argument, or a write failed
constexpr int kLogErrNotReading = -8;
constexpr int kLogErrNotWriting = -9;
constexpr int kLogErrMemory = -10;
constexpr int kLogErrKindRefused = -11;   // a kind table entry cannot be taken (empty, duplicate, bad index)
constexpr int kLogErrNeedFirst = -12;
constexpr int kLogErrVersion = -13;
constexpr int kLogErrKindTableFull = -14;
constexpr int kLogErrChecksum = -15;

// A short English description of a result code (static text).
const char* LogErrorMessage(int code);

// ---- File layer ----

// How LogFileIo::open opens a file.
enum class LogOpenHow {
    Create,   // create or truncate, for reading and writing
    Read,     // an existing file, for reading
};

// The file calls the store makes.  Every function returns false (or null) on
// failure; `read` fails unless it delivers exactly `size` bytes.
struct LogFileIo {
    void* context;
    bool (*exists)(void* context, const char* path);
    void* (*open)(void* context, const char* path, LogOpenHow how);
    bool (*read)(void* file, void* buffer, size_t size);
    bool (*write)(void* file, const void* data, size_t size);
    bool (*seek)(void* file, uint64_t offset);
    bool (*size)(void* file, uint64_t* size);
    bool (*close)(void* file);   // false when buffered data could not be written
};

// The std::FILE implementation.
const LogFileIo* LogStdioFiles();

// The largest file the store reads into memory (a larger one gives -10).
constexpr uint64_t kLogMaxReadSize = 64u << 20;

// ---- The store ----

struct LogHandle;

// Receives the list items of a record from LogGetOp, in order; returns false
// when it cannot take one (LogGetOp then gives -10).  `item` is not
// terminated.
typedef bool (*LogItemSink)(void* context, const char* item, size_t length);

// KVLogCreate.  `reserved` must be 0.  A write log takes `headerFlags` as its
// header flags (information slot 6): the engine passes 16 when the installing
// user is an administrator.  `io` null: the stdio file layer.  Returns null on
// failure, with the reason in LogError.
LogHandle* LogCreate(int reserved, const char* path, int mode, const LogFileIo* io = nullptr,
                     uint32_t headerFlags = 0);
// A read log over a copy of `size` bytes of `data`, checked as LogCreate
// checks a file.  Null on failure, with the reason in `*error` (when given)
// and in LogError.
LogHandle* LogOpenBuffer(const uint8_t* data, size_t size, int* error = nullptr);
// KVLogDestroy: closes the file when still open, without saving, and frees
// the handle.  0, or -7 for no handle.
int LogDestroy(LogHandle* log);
// KVLogSave: 0; a non-empty `name` does nothing and gives 0; -7 no handle or
// a write failed; -9 a read log; -3 already saved.  Closes the file.
int LogSave(LogHandle* log, const char* name);
// KVLogAddOp: appends a record of `kind` (1..255 characters) with the fields
// `mask` names: `text`, `number`, and `itemCount` list items.  0 or a
// negative code.
int LogAddOp(LogHandle* log, const char* kind, unsigned mask, const char* text, uint32_t number,
             const char* const* items, size_t itemCount);
// KVLogSetCmd: chooses the kind LogGetOp enumerates ("" = every kind, in the
// kind table's order).  A kind the log does not hold enumerates nothing.
int LogSetCmd(LogHandle* log, const char* kind);
// KVLogGetOp: with `which` kLogGetFirst or kLogGetNext, the next record:
// its kind into `kind` (cut to `kindSize`), its mask, its text into `text`
// (when the mask has it; cut to `textSize`), its number (when the mask has
// it), and its list items handed to `sink` (when the mask has it).  0 = a
// record, 1 = no more, -8 a write log, -12 "next" before "first".
int LogGetOp(LogHandle* log, char* kind, size_t kindSize, unsigned* mask, char* text, size_t textSize,
             uint32_t* number, LogItemSink sink, void* sinkContext, int which);
// KVLogSetInfo for a string slot (1, 2, 3, 4, 8, 9, 11, 12, 13; 12 and 13
// ignore an empty value).  0, -7 for another slot or a value that does not
// fit the information block, -9 a read log, -3 already saved.
int LogSetInfo(LogHandle* log, int slot, const char* value);
// KVLogSetInfo for a numeric slot (5: kept to 16 bits, 6, 7).
int LogSetInfoNumber(LogHandle* log, int slot, uint32_t value);
// KVLogQueryInfo: a string slot's value copied into `buffer` (cut to
// `bufferSize`, "" when unset) and the length copied; for slots 5, 6, 7 and
// 10 the number.  -7 for no handle or another slot.
int64_t LogQueryInfo(LogHandle* log, int slot, char* buffer, size_t bufferSize);
// KVLogError: the code of the last failed store operation (reset to 0 by a
// successful LogCreate or LogOpenBuffer; other successes leave it).  One
// value per process, like the kind index counter: the store is meant for one
// thread.
int LogError();

// ---- Inspection (tools and tests) ----

struct LogHeaderView {
    uint32_t version;          // offset 2
    uint32_t checksum;         // offset 6 (0 on a write log)
    uint16_t bannerLength;
    const char* banner;        // not terminated; valid while the handle lives
    uint32_t headerVersion;    // the header block's own copy
    uint16_t number5;
    uint32_t flags;
    uint32_t number7;
    uint32_t recordCount;
    uint32_t infoOffset;
    uint32_t kindTableOffset;
};

struct LogKindView {
    const char* name;          // terminated; valid while the handle lives
    uint16_t index;
    uint32_t count;
    uint32_t first;            // file offset of the first record
    uint32_t last;             // file offset of the last record
};

bool LogGetHeader(const LogHandle* log, LogHeaderView* header);
int LogKindCount(const LogHandle* log);
bool LogKindAt(const LogHandle* log, int position, LogKindView* kind);
// The file offset of the record LogGetOp returned last (0 when none).
uint32_t LogLastRecordOffset(const LogHandle* log);

// ---- Building blocks (shared with tests) ----

// The kind lookup bucket of a name: the sum of its bytes taken as signed
// 8-bit values, kept to 16 bits and read as unsigned, modulo the bucket
// count.  Never negative, always below `buckets` (0 when `buckets` is 0).
unsigned LogNameBucket(const char* name, size_t length, unsigned buckets);
// The checksum of a whole file: every byte from offset 10 on, as signed 8-bit
// values, summed into a wrapping 32-bit total (0 for a file of 10 bytes or less).
uint32_t LogChecksum(const uint8_t* file, size_t size);
void LogScramble(uint8_t* block, size_t length);
void LogUnscramble(uint8_t* block, size_t length);

}  // namespace kvfmt

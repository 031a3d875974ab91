// The uninstall log store.
//
// Writing streams: the prologue and a zero-filled reserved area are written
// when the log is created, each record is appended as it is added, and the
// information block, kind table, header and checksum are written when the
// log is saved.  Only each kind's last record is kept in memory, because its
// next-record link is not known until the kind's next record (or the save).
//
// Reading takes the whole file into memory and checks it completely before
// the handle is handed out: checksum, every block inside the file, every
// field inside its block, every kind's chain running forward through
// records of that kind and ending exactly at the kind's last record with the
// kind's count.  Enumeration afterwards cannot meet a damaged record.
#include "formats/uninstall_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

namespace kvfmt {
namespace {

// Every block starts with a 16-bit length word, so no block's contents can exceed this; it also
// sizes the reading scratch buffer and the save work buffer.
constexpr size_t kMaxBlock = 0xFFFF;
constexpr int kSlotCount = 14;   // slots 1..13, index 0 unused
// Values for `chosen` and `cursorKind` that can never be kind positions, which are zero or more.
constexpr int kAllKinds = -1;
constexpr int kNoKind = -2;
// The most kinds a written log can hold: every entry takes at least one name
// byte besides its fixed fields.
constexpr int kWriteKindCapacity = static_cast<int>((kLogKindTableCapacity - 2) / (kLogKindEntryFixed + 1));

// Shared by every handle in the process, not kept per handle; LogError reports it.
int g_lastError = 0;
// Also process-wide, so kind indices keep counting up across every log written in the process, not
// from the start for each log.
uint16_t g_nextKindIndex = kLogFirstKindIndex;

// Records the code and hands it back, so callers can write `return Fail(code)` in one step.
int Fail(int code)
{
    g_lastError = code;
    return code;
}

// Little-endian: the low byte comes first. For example, bytes 0x34 0x12 give 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads fields from one block; any read past its end clears `ok` and
// yields zeros, so a parse checks `ok` once at the end of a step.
struct FieldReader {
    const uint8_t* p;
    size_t size;
    size_t at = 0;
    bool ok = true;

    // `at` never passes `size`, so `size - at` cannot wrap. For example, with size 5 and at 4,
    // Has(2) is false because only 1 byte is left.
    bool Has(size_t n) const { return ok && n <= size - at; }
    uint16_t U16()
    {
        if (!Has(2)) { ok = false; return 0; }
        at += 2;
        return Get16(p + at - 2);
    }
    uint32_t U32()
    {
        if (!Has(4)) { ok = false; return 0; }
        at += 4;
        return Get32(p + at - 4);
    }
    const uint8_t* Bytes(size_t n)
    {
        if (!Has(n)) { ok = false; return nullptr; }
        at += n;
        return p + at - n;
    }
};

// Only the first kLogScrambleLimit bytes are touched. Whole 32-bit words each get an amount added
// that depends on the word's position. The leftover bytes, counted back from the end of that
// range, get one byte of the key each. For n = 10, words 0 and 1 cover bytes 0..7, byte 9 gets the
// key's low byte, and byte 8 gets its second byte. Sums wrap modulo 2^32 or 2^8, so subtracting
// the same amounts undoes scrambling exactly.
void Transform(uint8_t* block, size_t length, bool scramble)
{
    const size_t n = length < kLogScrambleLimit ? length : kLogScrambleLimit;
    const size_t words = n / 4;
    for (size_t i = 0; i < words; ++i) {
        // The product is taken in 64 bits before the modulus, so it cannot overflow for large word
        // positions.
        const uint32_t add = static_cast<uint32_t>((static_cast<uint64_t>(kLogScrambleStep) * (i + 1)) % kLogScrambleModulus) +
                             kLogScrambleKey + kLogScrambleAddend;
        const uint32_t w = Get32(block + 4 * i);
        Put32(block + 4 * i, scramble ? w + add : w - add);
    }
    const size_t trailing = n % 4;
    for (size_t j = 0; j < trailing; ++j) {
        const uint8_t k = static_cast<uint8_t>(kLogScrambleKey >> (8 * j));
        uint8_t& b = block[n - 1 - j];
        b = static_cast<uint8_t>(scramble ? b + k : b - k);
    }
}

// Only the slots listed in kLogStringSlots hold strings; the numeric slots are handled separately
// by the info setters and LogQueryInfo.
bool IsStringSlot(int slot)
{
    for (int s : kLogStringSlots)
        if (s == slot) return true;
    return false;
}

// A copy of `length` bytes as a terminated string; null when memory runs out.
char* CopyText(const void* text, size_t length)
{
    // One extra byte for the terminator; malloc(1) for an empty text still gives a valid empty
    // string.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return nullptr;
    if (length != 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Truncates to fit and always terminates when there is room at all. For example, with outSize 4
// and length 10, "abc" is copied. Nothing is written when out is null or outSize is 0.
void CopyOut(char* out, size_t outSize, const void* text, size_t length)
{
    if (out == nullptr || outSize == 0) return;
    const size_t n = length < outSize - 1 ? length : outSize - 1;
    if (n != 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

// ---- The stdio file layer ----

bool StdioExists(void*, const char* path)
{
    // Existence is checked apart from opening so that OpenForReading can tell "no file" from
    // "cannot open".
    struct stat st;
    return stat(path, &st) == 0;
}

void* StdioOpen(void*, const char* path, LogOpenHow how)
{
    // "w+b" truncates any existing file and allows reading back, which SumFile needs during the
    // save.
    return std::fopen(path, how == LogOpenHow::Create ? "w+b" : "rb");
}

bool StdioRead(void* file, void* buffer, size_t size)
{
    return size == 0 || std::fread(buffer, 1, size, static_cast<std::FILE*>(file)) == size;
}

bool StdioWrite(void* file, const void* data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, static_cast<std::FILE*>(file)) == size;
}

bool StdioSeek(void* file, uint64_t offset)
{
    // fseek takes a long, which may be only 32 bits wide, so larger offsets are refused instead of
    // being truncated.
    if (offset > 0x7FFFFFFFu) return false;
    return std::fseek(static_cast<std::FILE*>(file), static_cast<long>(offset), SEEK_SET) == 0;
}

// This leaves the file position at the end; callers seek again before reading.
bool StdioSize(void* file, uint64_t* size)
{
    std::FILE* f = static_cast<std::FILE*>(file);
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f);
    if (end < 0) return false;
    *size = static_cast<uint64_t>(end);
    return true;
}

bool StdioClose(void* file) { return std::fclose(static_cast<std::FILE*>(file)) == 0; }

// The default file layer that LogCreate uses when no io table is given; its context is null.
const LogFileIo kStdioFiles = {nullptr, StdioExists, StdioOpen, StdioRead, StdioWrite, StdioSeek, StdioSize, StdioClose};

}  // namespace

// For a kind: the record count, and the offsets of its first and last records in the file. `index`
// is the number stored in each of its records.
struct LogKind {
    char* name;              // terminated copy
    uint16_t nameLength;
    uint16_t index;
    uint32_t count;
    uint32_t first;
    uint32_t last;
    uint8_t* kept;           // writing: the contents of the kind's last record, unscrambled
    uint16_t keptLength;
    int nextInBucket;        // the next kind of the same bucket, -1 at the end
};

// One handle serves either writing or reading, chosen by `reading`. The fields marked writing or
// reading are used only in that mode.
struct LogHandle {
    const LogFileIo* io = nullptr;
    void* file = nullptr;
    bool reading = false;
    bool saved = false;
    bool broken = false;     // writing: a write failed; the file can no longer be completed

    uint32_t version = kLogVersion;
    uint32_t checksum = 0;
    const char* banner = kLogBanner;
    uint16_t bannerLength = static_cast<uint16_t>(kLogBannerLength);
    // The header block sits at this offset and the kind table at area + kLogKindTableAt; records
    // always start after the reserved area.
    uint32_t area = 0;       // offset of the reserved area (the header block)
    uint32_t headerVersion = kLogVersion;
    uint16_t number5 = 0;
    uint32_t flags = 0;
    uint32_t number7 = 0;
    uint32_t recordCount = 0;
    uint32_t infoOffset = 0;
    uint32_t kindTableOffset = 0;

    // Indexed directly by slot number; entries stay null until set or read.
    char* info[kSlotCount] = {};
    uint16_t infoLength[kSlotCount] = {};

    LogKind* kinds = nullptr;
    int kindCount = 0;
    int kindCapacity = 0;
    // Heads of the hash buckets of kind positions, -1 when empty; NewHandle fills these because
    // the array has no initializer.
    int buckets[kLogKindBuckets];
    size_t kindTableBytes = 2;   // writing: the encoded kind table (count word and entries)
    uint32_t end = 0;            // writing: where the next record goes

    uint8_t* data = nullptr;     // reading: the whole file
    size_t size = 0;
    uint8_t* scratch = nullptr;  // reading: one block, unscrambled
    // The kind chosen by LogSetCmd as a position, or kAllKinds or kNoKind.
    int chosen = kAllKinds;
    bool needFirst = true;
    int cursorKind = kNoKind;
    // Offset of the next record to return; 0 means the current kind's chain is finished.
    uint32_t cursorNext = 0;
    uint32_t lastReturned = 0;
};

namespace {

// A record as decoded into the handle's scratch buffer.
struct RecordView {
    uint32_t next;
    uint16_t kindIndex;
    uint16_t mask;
    const uint8_t* text;
    uint16_t textLength;
    uint32_t number;
    // Points into the scratch buffer, so it stays valid only until the next block is loaded.
    const uint8_t* items;    // itemCount pairs of (u16 length, bytes)
    uint16_t itemCount;
};

// Also frees partly built handles: free(nullptr) does nothing, and names are freed only for the
// kindCount entries already filled. A writing handle that was never saved still has its file open,
// so it is closed as it stands.
void FreeHandle(LogHandle* log)
{
    if (log->file != nullptr) log->io->close(log->file);
    for (char*& s : log->info) std::free(s);
    for (int i = 0; i < log->kindCount; ++i) {
        std::free(log->kinds[i].name);
        std::free(log->kinds[i].kept);
    }
    delete[] log->kinds;
    std::free(log->data);
    std::free(log->scratch);
    delete log;
}

LogHandle* NewHandle()
{
    LogHandle* log = new (std::nothrow) LogHandle;
    if (log == nullptr) return nullptr;
    for (int& b : log->buckets) b = -1;
    return log;
}

int FindKind(const LogHandle* log, const char* name, size_t length)
{
    // Kinds whose names fall in the same bucket are chained through nextInBucket; a match needs
    // both the same length and the same bytes.
    for (int i = log->buckets[LogNameBucket(name, length, kLogKindBuckets)]; i >= 0; i = log->kinds[i].nextInBucket)
        if (log->kinds[i].nameLength == length && std::memcmp(log->kinds[i].name, name, length) == 0) return i;
    return -1;
}

// Pushes the kind onto the front of its bucket's chain, so it must already hold its name and
// length.
void LinkKind(LogHandle* log, int position)
{
    LogKind& k = log->kinds[position];
    const unsigned bucket = LogNameBucket(k.name, k.nameLength, kLogKindBuckets);
    k.nextInBucket = log->buckets[bucket];
    log->buckets[bucket] = position;
}

// A linear scan over the kinds; used to refuse duplicate indices when reading and to skip used
// ones when numbering.
bool IndexInUse(const LogHandle* log, uint16_t index)
{
    for (int i = 0; i < log->kindCount; ++i)
        if (log->kinds[i].index == index) return true;
    return false;
}

// ---- Reading ----

// Copies the block at `offset` into the scratch buffer and unscrambles it.
// False when its length word or its bytes run past the file.
bool LoadBlock(LogHandle* log, uint64_t offset, size_t* length)
{
    // Checks the offset before subtracting, so `size - offset` cannot wrap. The length is at most
    // 0xFFFF, so it always fits the scratch buffer of kMaxBlock bytes.
    if (offset > log->size || log->size - offset < 2) return false;
    const uint16_t n = Get16(log->data + offset);
    if (log->size - offset - 2 < n) return false;
    std::memcpy(log->scratch, log->data + offset + 2, n);
    LogUnscramble(log->scratch, n);
    *length = n;
    return true;
}

// A record's contents are: next link (u32), kind index (u16), field mask (u16), then text (u16
// length and bytes), number (u32) and item list (u16 count, then length-prefixed items), each only
// when its mask bit is set.
int DecodeRecord(LogHandle* log, uint32_t offset, RecordView* r)
{
    size_t length = 0;
    if (!LoadBlock(log, offset, &length)) return kLogErrShortBlock;
    FieldReader in{log->scratch, length};
    r->next = in.U32();
    r->kindIndex = in.U16();
    r->mask = in.U16();
    // Absent fields are cleared before the mask is checked, so a caller never sees leftovers from
    // an earlier record.
    r->text = nullptr;
    r->textLength = 0;
    r->number = 0;
    r->items = nullptr;
    r->itemCount = 0;
    // Unknown mask bits mean the record cannot be laid out, so they are refused like a short
    // block.
    if ((r->mask & ~kLogFieldsAll) != 0) return kLogErrShortBlock;
    if (r->mask & kLogFieldText) {
        r->textLength = in.U16();
        r->text = in.Bytes(r->textLength);
    }
    if (r->mask & kLogFieldNumber) r->number = in.U32();
    if (r->mask & kLogFieldList) {
        r->itemCount = in.U16();
        r->items = log->scratch + in.at;
        // Walks each item only to prove that it lies inside the block; GetOp later walks them
        // again without checks.
        for (uint16_t i = 0; i < r->itemCount && in.ok; ++i) in.Bytes(in.U16());
    }
    return in.ok ? kLogOk : kLogErrShortBlock;
}

int ReadKindTable(LogHandle* log)
{
    size_t length = 0;
    if (!LoadBlock(log, log->kindTableOffset, &length)) return kLogErrShortBlock;
    FieldReader in{log->scratch, length};
    const uint16_t count = in.U16();
    // Each entry takes at least kLogKindEntryFixed bytes plus one name byte. A count larger than
    // the block could hold is refused before anything is allocated.
    if (!in.ok || count > (length - 2) / (kLogKindEntryFixed + 1)) return kLogErrShortBlock;
    // At least one element is allocated, so a null result always means no memory.
    log->kinds = new (std::nothrow) LogKind[count == 0 ? 1 : count];
    if (log->kinds == nullptr) return kLogErrMemory;
    log->kindCapacity = count;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t nameLength = in.U16();
        const uint8_t* name = in.Bytes(nameLength);
        LogKind k{};
        k.count = in.U32();
        k.first = in.U32();
        k.last = in.U32();
        k.index = in.U16();
        if (!in.ok) return kLogErrShortBlock;
        // Names are handed out as terminated strings, so an inner zero byte is refused. Names and
        // indices must be unique, because lookups by name and the matching of records to kinds by
        // index assume one match.
        if (nameLength == 0 || nameLength > kLogMaxKindName || std::memchr(name, 0, nameLength) != nullptr ||
            FindKind(log, reinterpret_cast<const char*>(name), nameLength) >= 0 || IndexInUse(log, k.index))
            return kLogErrKindRefused;
        k.name = CopyText(name, nameLength);
        if (k.name == nullptr) return kLogErrMemory;
        k.nameLength = nameLength;
        // kindCount grows only after the name copy succeeded, so FreeHandle never frees an unset
        // name.
        log->kinds[log->kindCount] = k;
        LinkKind(log, log->kindCount);
        ++log->kindCount;
    }
    return kLogOk;
}

int ReadInfoBlock(LogHandle* log)
{
    size_t length = 0;
    if (!LoadBlock(log, log->infoOffset, &length)) return kLogErrShortBlock;
    FieldReader in{log->scratch, length};
    // Slots are read in kLogStringSlots order, the same order LogSave writes them. Bytes after the
    // last string are ignored.
    for (int slot : kLogStringSlots) {
        const uint16_t n = in.U16();
        const uint8_t* text = in.Bytes(n);
        if (!in.ok) return kLogErrShortBlock;
        log->info[slot] = CopyText(text, n);
        if (log->info[slot] == nullptr) return kLogErrMemory;
        log->infoLength[slot] = n;
    }
    return kLogOk;
}

// Walks every kind's chain: each record lies after the reserved area, holds
// its kind's index, links strictly forward, and the chain ends (next 0) at
// the kind's last record after exactly the kind's count of records.  The
// forward links rule out loops; the walk is bounded by the file's size.
int CheckChains(LogHandle* log)
{
    // Computed in 64 bits so that area plus the reserved size cannot wrap.
    const uint64_t recordsFrom = static_cast<uint64_t>(log->area) + kLogReservedSize;
    uint64_t total = 0;
    for (int i = 0; i < log->kindCount; ++i) {
        const LogKind& k = log->kinds[i];
        // Summed in 64 bits so that many large counts cannot wrap before they are compared with
        // recordCount.
        total += k.count;
        // An empty kind's first and last offsets are never looked at.
        if (k.count == 0) continue;
        uint32_t offset = k.first;
        for (uint32_t n = 1;; ++n) {
            if (offset < recordsFrom) return kLogErrShortBlock;
            RecordView r;
            const int rc = DecodeRecord(log, offset, &r);
            if (rc != kLogOk) return rc;
            if (r.kindIndex != k.index) return kLogErrShortBlock;
            // For example, with count 2 and first 100: the record at 100 links to 150, which is
            // greater than 100, and n is 1, not 2. The record at 150 links to 0, n is 2, and 150
            // must equal `last`.
            if (r.next == 0) {
                if (n != k.count || offset != k.last) return kLogErrShortBlock;
                break;
            }
            if (n == k.count || r.next <= offset) return kLogErrShortBlock;
            offset = r.next;
        }
    }
    return total == log->recordCount ? kLogOk : kLogErrShortBlock;
}

int ParseFile(LogHandle* log)
{
    const uint8_t* d = log->data;
    const size_t size = log->size;
    // The checks run cheapest first: magic, then minimum size, version and the checksum over the
    // whole file, before any block is interpreted.
    if (size < 2 || Get16(d) != kLogMagic) return kLogErrMagic;
    if (size < kLogSummedFrom + 2) return kLogErrShortBlock;
    log->version = Get32(d + kLogVersionOffset);
    if (log->version > kLogVersion) return kLogErrVersion;
    log->checksum = Get32(d + kLogChecksumOffset);
    if (log->checksum != LogChecksum(d, size)) return kLogErrChecksum;

    log->bannerLength = Get16(d + kLogBannerOffset);
    // The banner is not copied; it points into `data` and lives as long as the handle does.
    log->banner = reinterpret_cast<const char*>(d + kLogBannerOffset + 2);
    log->area = static_cast<uint32_t>(kLogBannerOffset + 2 + log->bannerLength);
    if (log->area > size || size - log->area < kLogReservedSize) return kLogErrShortBlock;

    // LoadBlock writes into this buffer, so it must exist before the first block is read.
    log->scratch = static_cast<uint8_t*>(std::malloc(kMaxBlock));
    if (log->scratch == nullptr) return kLogErrMemory;

    size_t length = 0;
    // Requiring at least kLogHeaderLength bytes up front lets the header fields be read without
    // checking `ok`.
    if (!LoadBlock(log, log->area, &length) || length < kLogHeaderLength) return kLogErrShortBlock;
    FieldReader h{log->scratch, length};
    log->headerVersion = h.U32();
    log->number5 = h.U16();
    log->flags = h.U32();
    log->number7 = h.U32();
    log->recordCount = h.U32();
    log->infoOffset = h.U32();
    log->kindTableOffset = h.U32();

    // The kind table must come before the chains, which need the kinds' indices and offsets.
    int rc = ReadKindTable(log);
    if (rc == kLogOk) rc = ReadInfoBlock(log);
    if (rc == kLogOk) rc = CheckChains(log);
    return rc;
}

// ---- Writing ----

bool WriteAt(LogHandle* log, uint64_t offset, const void* bytes, size_t length)
{
    // `broken` is sticky: once a write fails, every later write is refused, so a half-written file
    // is never completed as though it were whole.
    if (log->broken || !log->io->seek(log->file, offset) || !log->io->write(log->file, bytes, length)) {
        log->broken = true;
        return false;
    }
    return true;
}

// Writes a block (length word and contents) at `offset`, scrambling a copy of
// the contents on the way.
bool WriteScrambled(LogHandle* log, uint64_t offset, const uint8_t* contents, size_t length, uint8_t* work)
{
    // `work` must hold length + 2 bytes. Only the copy is scrambled, so the caller's contents stay
    // plain and can be rewritten later.
    Put16(work, static_cast<uint16_t>(length));
    std::memcpy(work + 2, contents, length);
    LogScramble(work + 2, length);
    return WriteAt(log, offset, work, length + 2);
}

// The checksum of what was written, read back from the file.
bool SumFile(LogHandle* log, uint32_t* sum)
{
    // Reads the file back in pieces and adds signed bytes exactly as LogChecksum does, so the sum
    // matches what a reader computes from the same bytes.
    uint8_t piece[4096];
    uint64_t at = kLogSummedFrom;
    uint32_t total = 0;
    if (!log->io->seek(log->file, at)) return false;
    while (at < log->end) {
        const size_t n = log->end - at < sizeof piece ? static_cast<size_t>(log->end - at) : sizeof piece;
        if (!log->io->read(log->file, piece, n)) return false;
        for (size_t i = 0; i < n; ++i) total += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(piece[i])));
        at += n;
    }
    *sum = total;
    return true;
}

LogHandle* CreateForWriting(const char* path, const LogFileIo* io, uint32_t headerFlags)
{
    LogHandle* log = NewHandle();
    if (log == nullptr) { Fail(kLogErrMemory); return nullptr; }
    log->io = io;
    log->flags = headerFlags;
    log->kinds = new (std::nothrow) LogKind[kWriteKindCapacity];
    if (log->kinds == nullptr) { FreeHandle(log); Fail(kLogErrMemory); return nullptr; }
    log->kindCapacity = kWriteKindCapacity;
    log->file = io->open(io->context, path, LogOpenHow::Create);
    if (log->file == nullptr) { FreeHandle(log); Fail(kLogErrCreate); return nullptr; }

    // Magic, version, a zero checksum, the banner, then the zero-filled reserved area that later
    // receives the header and kind table.
    uint8_t prologue[kLogBannerOffset + 2 + kLogBannerLength + kLogReservedSize] = {};
    Put16(prologue, kLogMagic);
    Put32(prologue + kLogVersionOffset, kLogVersion);
    Put32(prologue + kLogChecksumOffset, 0);
    Put16(prologue + kLogBannerOffset, static_cast<uint16_t>(kLogBannerLength));
    std::memcpy(prologue + kLogBannerOffset + 2, kLogBanner, kLogBannerLength);
    log->area = static_cast<uint32_t>(kLogBannerOffset + 2 + kLogBannerLength);
    log->kindTableOffset = static_cast<uint32_t>(log->area + kLogKindTableAt);
    // Records are appended after the reserved area, which is what CheckChains requires of every
    // record offset.
    log->end = static_cast<uint32_t>(sizeof prologue);
    if (!WriteAt(log, 0, prologue, sizeof prologue)) { FreeHandle(log); Fail(kLogErrArgument); return nullptr; }
    g_lastError = kLogOk;
    return log;
}

LogHandle* OpenForReading(const char* path, const LogFileIo* io)
{
    // Reports a missing file as kLogErrNoFile, before open failures, which are reported as
    // kLogErrOpen.
    if (!io->exists(io->context, path)) { Fail(kLogErrNoFile); return nullptr; }
    void* file = io->open(io->context, path, LogOpenHow::Read);
    if (file == nullptr) { Fail(kLogErrOpen); return nullptr; }
    uint64_t size = 0;
    int rc = kLogOk;
    uint8_t* data = nullptr;
    // The size is capped before malloc. An empty file gets a 1-byte buffer, so null always means
    // no memory.
    if (!io->size(file, &size)) rc = kLogErrOpen;
    else if (size > kLogMaxReadSize) rc = kLogErrMemory;
    else if ((data = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : static_cast<size_t>(size)))) == nullptr) rc = kLogErrMemory;
    else if (!io->seek(file, 0) || !io->read(file, data, static_cast<size_t>(size))) rc = kLogErrOpen;
    // The file is closed once it has been read; the handle keeps only memory, and its `file` stays
    // null.
    io->close(file);
    if (rc != kLogOk) { std::free(data); Fail(rc); return nullptr; }

    LogHandle* log = NewHandle();
    if (log == nullptr) { std::free(data); Fail(kLogErrMemory); return nullptr; }
    log->io = io;
    log->reading = true;
    log->data = data;
    log->size = static_cast<size_t>(size);
    rc = ParseFile(log);
    if (rc != kLogOk) { FreeHandle(log); Fail(rc); return nullptr; }
    g_lastError = kLogOk;
    return log;
}

}  // namespace

// ---- Building blocks ----

unsigned LogNameBucket(const char* name, size_t length, unsigned buckets)
{
    // Adds the name's bytes as signed values into a 16-bit sum that wraps, then takes the
    // remainder. For example, "ab" gives 97 + 98 = 195, and 195 % 16 = 3. A byte 0xFF adds -1.
    if (buckets == 0) return 0;
    uint16_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + static_cast<int8_t>(name[i]));
    return sum % buckets;
}

uint32_t LogChecksum(const uint8_t* file, size_t size)
{
    uint32_t sum = 0;
    // Bytes are sign-extended, so 0x80 adds -128, that is 0xFFFFFF80 modulo 2^32. Bytes before
    // kLogSummedFrom are not included.
    for (size_t i = kLogSummedFrom; i < size; ++i)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(file[i])));
    return sum;
}

void LogScramble(uint8_t* block, size_t length) { Transform(block, length, true); }
void LogUnscramble(uint8_t* block, size_t length) { Transform(block, length, false); }

const char* LogErrorMessage(int code)
{
    switch (code) {
    case kLogOk: return "success";
    case kLogNoMore: return "no more records";
    case kLogErrMagic: return "not an uninstall log (bad magic number)";
    case kLogErrShortBlock: return "a block is shorter than its stored length or lies outside the file";
    case kLogErrSaved: return "the log was already saved";
    case kLogErrCreate: return "the file cannot be created";
    case kLogErrNoFile: return "the file does not exist";
    case kLogErrOpen: return "the file cannot be opened";
    case kLogErrArgument: return "no log, a bad argument, or a write failed";
    case kLogErrNotReading: return "the operation needs a log opened for reading";
    case kLogErrNotWriting: return "the operation needs a log opened for writing";
    case kLogErrMemory: return "out of memory";
    case kLogErrKindRefused: return "the kind table refused a kind";
    case kLogErrNeedFirst: return "enumeration restarted without asking for the first record";
    case kLogErrVersion: return "the log was written by a newer format version";
    case kLogErrKindTableFull: return "the kind table is full";
    case kLogErrChecksum: return "checksum mismatch: the log is damaged or was never saved";
    default: return "unknown error";
    }
}

const LogFileIo* LogStdioFiles() { return &kStdioFiles; }

// ---- The nine operations ----

LogHandle* LogCreate(int reserved, const char* path, int mode, const LogFileIo* io, uint32_t headerFlags)
{
    if (io == nullptr) io = LogStdioFiles();
    const bool write = (mode & kLogModeWrite) != 0;
    const bool read = (mode & kLogModeRead) != 0;
    if (reserved != 0 || path == nullptr || *path == '\0' || write == read) {
        Fail(kLogErrArgument);
        return nullptr;
    }
    return write ? CreateForWriting(path, io, headerFlags) : OpenForReading(path, io);
}

// Parses a copy of the caller's bytes, so `data` may be released once this returns. The error is
// reported through `error` as well as LogError.
LogHandle* LogOpenBuffer(const uint8_t* data, size_t size, int* error)
{
    int rc = kLogOk;
    LogHandle* log = nullptr;
    if (data == nullptr && size != 0) rc = kLogErrArgument;
    else if (size > kLogMaxReadSize) rc = kLogErrMemory;
    else if ((log = NewHandle()) == nullptr) rc = kLogErrMemory;
    else {
        log->reading = true;
        // No file is ever opened for this handle; `file` stays null, so FreeHandle does not close
        // anything.
        log->io = LogStdioFiles();
        log->data = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
        if (log->data == nullptr) rc = kLogErrMemory;
        else {
            if (size != 0) std::memcpy(log->data, data, size);
            log->size = size;
            rc = ParseFile(log);
        }
    }
    if (error != nullptr) *error = rc;
    if (rc != kLogOk) {
        if (log != nullptr) FreeHandle(log);
        Fail(rc);
        return nullptr;
    }
    g_lastError = kLogOk;
    return log;
}

// Works for both modes. An unsaved writer's file is closed without a header, kind table or
// checksum.
int LogDestroy(LogHandle* log)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    FreeHandle(log);
    return kLogOk;
}

int LogSave(LogHandle* log, const char* name)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    // A non-empty name makes the call return success without writing anything.
    if (name != nullptr && *name != '\0') return kLogOk;
    if (log->reading) return Fail(kLogErrNotWriting);
    if (log->saved) return Fail(kLogErrSaved);
    if (log->broken) return Fail(kLogErrArgument);

    // One work buffer big enough for any block and its length word.
    uint8_t* work = static_cast<uint8_t*>(std::malloc(kMaxBlock + 2));
    if (work == nullptr) return Fail(kLogErrMemory);
    bool ok = true;

    // Each kind's last record, scrambled, still linking nowhere.
    for (int i = 0; i < log->kindCount && ok; ++i) {
        LogKind& k = log->kinds[i];
        Put32(k.kept, 0);
        ok = WriteScrambled(log, k.last, k.kept, k.keptLength, work);
    }

    // The information block at the end.
    uint8_t* info = nullptr;
    size_t infoLength = 0;
    // The info block must be appended before the header is written, because the header stores its
    // offset. LogSetInfo keeps its total at or below kMaxBlock.
    if (ok) {
        for (int slot : kLogStringSlots) infoLength += 2 + log->infoLength[slot];
        info = static_cast<uint8_t*>(std::malloc(infoLength));
        if (info == nullptr) { std::free(work); return Fail(kLogErrMemory); }
        size_t at = 0;
        for (int slot : kLogStringSlots) {
            Put16(info + at, log->infoLength[slot]);
            if (log->infoLength[slot] != 0) std::memcpy(info + at + 2, log->info[slot], log->infoLength[slot]);
            at += 2 + log->infoLength[slot];
        }
        log->infoOffset = log->end;
        ok = WriteScrambled(log, log->end, info, infoLength, work);
        log->end += static_cast<uint32_t>(2 + infoLength);
        std::free(info);
    }

    // The kind table and the header in the reserved area.
    if (ok) {
        // LogAddOp admits a new kind only while kindTableBytes fits kLogKindTableCapacity, so this
        // table cannot overflow.
        uint8_t table[kLogKindTableCapacity];
        size_t at = 0;
        Put16(table, static_cast<uint16_t>(log->kindCount));
        at = 2;
        for (int i = 0; i < log->kindCount; ++i) {
            const LogKind& k = log->kinds[i];
            Put16(table + at, k.nameLength);
            std::memcpy(table + at + 2, k.name, k.nameLength);
            at += 2 + k.nameLength;
            Put32(table + at, k.count);
            Put32(table + at + 4, k.first);
            Put32(table + at + 8, k.last);
            Put16(table + at + 12, k.index);
            at += 14;
        }
        ok = WriteScrambled(log, log->kindTableOffset, table, at, work);
    }
    if (ok) {
        // Layout: version 0, number5 4, flags 6, number7 10, record count 14, info offset 18, kind
        // table offset 22, and a zero word at 26.
        uint8_t header[kLogHeaderLength];
        Put32(header, kLogVersion);
        Put16(header + 4, log->number5);
        Put32(header + 6, log->flags);
        Put32(header + 10, log->number7);
        Put32(header + 14, log->recordCount);
        Put32(header + 18, log->infoOffset);
        Put32(header + 22, log->kindTableOffset);
        Put32(header + 26, 0);
        ok = WriteScrambled(log, log->area, header, sizeof header, work);
    }
    std::free(work);

    // The checksum last, over what the file now holds.
    uint32_t sum = 0;
    uint8_t word[4] = {};
    // The checksum comes last because it covers every byte written before it. The field is cleared
    // before the sum is taken and filled afterwards.
    if (ok) ok = WriteAt(log, kLogChecksumOffset, word, 4);
    if (ok) ok = SumFile(log, &sum);
    if (ok) {
        Put32(word, sum);
        ok = WriteAt(log, kLogChecksumOffset, word, 4);
    }
    if (ok) {
        log->checksum = sum;
        // A failed close also fails the save, and the handle then counts as broken.
        ok = log->io->close(log->file);
        log->file = nullptr;
    }
    if (!ok) {
        log->broken = true;
        return Fail(kLogErrArgument);
    }
    // From now on the writing calls return kLogErrSaved.
    log->saved = true;
    return kLogOk;
}

int LogAddOp(LogHandle* log, const char* kind, unsigned mask, const char* text, uint32_t number,
             const char* const* items, size_t itemCount)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    if (log->reading) return Fail(kLogErrNotWriting);
    if (log->saved) return Fail(kLogErrSaved);
    // A broken log accepts no more records; mask bits outside kLogFieldsAll are refused, as
    // DecodeRecord would refuse them.
    if (log->broken || kind == nullptr || (mask & ~kLogFieldsAll) != 0) return Fail(kLogErrArgument);
    const size_t kindLength = std::strlen(kind);
    if (kindLength == 0 || kindLength > kLogMaxKindName) return Fail(kLogErrArgument);
    if ((mask & kLogFieldText) && text == nullptr) return Fail(kLogErrArgument);
    // Without the list bit, `items` is ignored completely.
    if (!(mask & kLogFieldList)) itemCount = 0;
    if (itemCount > 0xFFFF || (itemCount != 0 && items == nullptr)) return Fail(kLogErrArgument);

    // The record's size; it must fit one block.
    size_t length = kLogRecordFixed;
    size_t textLength = 0;
    if (mask & kLogFieldText) {
        textLength = std::strlen(text);
        length += 2 + textLength;
    }
    if (mask & kLogFieldNumber) length += 4;
    if (mask & kLogFieldList) {
        length += 2;
        // Stops measuring once the size is past kMaxBlock, because the record is refused anyway.
        for (size_t i = 0; i < itemCount && length <= kMaxBlock; ++i) {
            if (items[i] == nullptr) return Fail(kLogErrArgument);
            length += 2 + std::strlen(items[i]);
        }
    }
    if (length > kMaxBlock) return Fail(kLogErrArgument);
    // Offsets are stored as 32 bits, so the record must end within that range.
    if (static_cast<uint64_t>(log->end) + 2 + length > 0xFFFFFFFFu) return Fail(kLogErrArgument);

    int position = FindKind(log, kind, kindLength);
    // Only a new kind needs table room: its name plus kLogKindEntryFixed bytes, and a free entry
    // in the kinds array.
    if (position < 0 && (log->kindTableBytes + kindLength + kLogKindEntryFixed > kLogKindTableCapacity ||
                         log->kindCount >= log->kindCapacity))
        return Fail(kLogErrKindTableFull);

    uint8_t* record = static_cast<uint8_t*>(std::malloc(length + 2));
    if (record == nullptr) return Fail(kLogErrMemory);
    char* name = nullptr;
    uint16_t index = 0;
    if (position < 0) {
        name = CopyText(kind, kindLength);
        if (name == nullptr) { std::free(record); return Fail(kLogErrMemory); }
        // Skips any index already taken, because the global counter is shared across logs.
        do index = g_nextKindIndex++; while (IndexInUse(log, index));
    } else {
        index = log->kinds[position].index;
    }

    // Encode: length word, then the contents (next 0, kind index, mask, fields).
    uint8_t* p = record;
    Put16(p, static_cast<uint16_t>(length));
    Put32(p + 2, 0);
    Put16(p + 6, index);
    Put16(p + 8, static_cast<uint16_t>(mask));
    // The record is written plain; it is scrambled only when it is rewritten as a finished record,
    // either here on the kind's next record or in LogSave.
    p += 2 + kLogRecordFixed;
    if (mask & kLogFieldText) {
        Put16(p, static_cast<uint16_t>(textLength));
        std::memcpy(p + 2, text, textLength);
        p += 2 + textLength;
    }
    if (mask & kLogFieldNumber) {
        Put32(p, number);
        p += 4;
    }
    if (mask & kLogFieldList) {
        Put16(p, static_cast<uint16_t>(itemCount));
        p += 2;
        for (size_t i = 0; i < itemCount; ++i) {
            const size_t n = std::strlen(items[i]);
            Put16(p, static_cast<uint16_t>(n));
            std::memcpy(p + 2, items[i], n);
            p += 2 + n;
        }
    }

    // Append the record unscrambled.
    const uint32_t at = log->end;
    if (!WriteAt(log, at, record, length + 2)) {
        std::free(record);
        std::free(name);
        return Fail(kLogErrArgument);
    }
    log->end += static_cast<uint32_t>(length + 2);
    ++log->recordCount;

    // The kind's previous record now links here and is final: rewrite it scrambled.
    if (position < 0) {
        position = log->kindCount++;
        LogKind& k = log->kinds[position];
        // The entries in the kinds array are not initialized until they are used, so the new entry
        // is cleared first.
        k = LogKind{};
        k.name = name;
        k.nameLength = static_cast<uint16_t>(kindLength);
        k.index = index;
        k.first = at;
        LinkKind(log, position);
        log->kindTableBytes += kindLength + kLogKindEntryFixed;
    } else {
        LogKind& k = log->kinds[position];
        Put32(k.kept, at);
        // Sized for the kept contents plus the length word that WriteScrambled puts in front.
        uint8_t* work = static_cast<uint8_t*>(std::malloc(k.keptLength + 2u));
        const bool ok = work != nullptr && WriteScrambled(log, k.last, k.kept, k.keptLength, work);
        std::free(work);
        if (!ok) {
            log->broken = true;
            std::free(record);
            return Fail(work == nullptr ? kLogErrMemory : kLogErrArgument);
        }
        std::free(k.kept);
    }
    LogKind& k = log->kinds[position];
    // Keep the contents only: move them to the front of the block.
    std::memmove(record, record + 2, length);
    k.kept = record;
    k.keptLength = static_cast<uint16_t>(length);
    k.last = at;
    ++k.count;
    return kLogOk;
}

// An empty name chooses all kinds. An unknown name becomes kNoKind, so the next enumeration
// returns no records. Either way the cursor is reset, and the next call must ask for the first
// record.
int LogSetCmd(LogHandle* log, const char* kind)
{
    if (log == nullptr || kind == nullptr) return Fail(kLogErrArgument);
    if (!log->reading) return Fail(kLogErrNotReading);
    if (*kind == '\0') {
        log->chosen = kAllKinds;
    } else {
        const int found = FindKind(log, kind, std::strlen(kind));
        log->chosen = found >= 0 ? found : kNoKind;
    }
    log->needFirst = true;
    log->cursorKind = kNoKind;
    log->cursorNext = 0;
    return kLogOk;
}

int LogGetOp(LogHandle* log, char* kind, size_t kindSize, unsigned* mask, char* text, size_t textSize,
             uint32_t* number, LogItemSink sink, void* sinkContext, int which)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    if (!log->reading) return Fail(kLogErrNotReading);
    if (which == kLogGetFirst) {
        log->needFirst = false;
        // With all kinds, the walk starts at position 0. kNoKind stays negative and leaves
        // cursorNext at 0, so the walk ends at once.
        log->cursorKind = log->chosen == kAllKinds ? 0 : log->chosen;
        log->cursorNext = (log->cursorKind >= 0 && log->cursorKind < log->kindCount && log->kinds[log->cursorKind].count != 0)
                              ? log->kinds[log->cursorKind].first : 0;
    } else if (which == kLogGetNext) {
        if (log->needFirst) return Fail(kLogErrNeedFirst);
    } else {
        return Fail(kLogErrArgument);
    }

    // Step to the next kind when this one's chain is done (enumerating all).
    while (log->cursorNext == 0) {
        // Only the all-kinds walk moves on to another kind. Setting kNoKind makes later Next calls
        // keep returning kLogNoMore, which is returned without recording an error.
        if (log->chosen != kAllKinds || log->cursorKind < 0 || log->cursorKind + 1 >= log->kindCount) {
            log->cursorKind = kNoKind;
            return kLogNoMore;
        }
        ++log->cursorKind;
        const LogKind& k = log->kinds[log->cursorKind];
        // Empty kinds give 0 and are passed over by the next round of the loop.
        log->cursorNext = k.count != 0 ? k.first : 0;
    }

    RecordView r;
    const uint32_t offset = log->cursorNext;
    const int rc = DecodeRecord(log, offset, &r);
    if (rc != kLogOk) return Fail(rc);   // cannot happen after the checks at open
    // The cursor moves forward before anything is copied out, so a failing sink does not make the
    // same record come back again.
    log->cursorNext = r.next;
    log->lastReturned = offset;
    const LogKind& k = log->kinds[log->cursorKind];
    CopyOut(kind, kindSize, k.name, k.nameLength);
    if (mask != nullptr) *mask = r.mask;
    // When the record has no text, the caller's text buffer is left untouched; the same holds for
    // `number`.
    if (r.mask & kLogFieldText) CopyOut(text, textSize, r.text, r.textLength);
    if ((r.mask & kLogFieldNumber) && number != nullptr) *number = r.number;
    if ((r.mask & kLogFieldList) && sink != nullptr) {
        const uint8_t* p = r.items;
        for (uint16_t i = 0; i < r.itemCount; ++i) {
            const uint16_t n = Get16(p);
            // A sink that returns false stops the delivery of items and is reported as out of
            // memory.
            if (!sink(sinkContext, reinterpret_cast<const char*>(p + 2), n)) return Fail(kLogErrMemory);
            p += 2 + n;
        }
    }
    return kLogOk;
}

int LogSetInfo(LogHandle* log, int slot, const char* value)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    if (log->reading) return Fail(kLogErrNotWriting);
    if (log->saved) return Fail(kLogErrSaved);
    if (!IsStringSlot(slot) || value == nullptr) return Fail(kLogErrArgument);
    const size_t length = std::strlen(value);
    // An empty value for slot 12 or 13 is accepted but leaves the slot as it was.
    if (length == 0 && (slot == 12 || slot == 13)) return kLogOk;
    // The nine strings must fit one block.
    size_t total = 0;
    // The total counts the new length in place of this slot's old one, with a 2-byte length word
    // for each slot, so that the info block written by LogSave fits one block.
    for (int s : kLogStringSlots) total += 2 + (s == slot ? length : log->infoLength[s]);
    if (total > kMaxBlock) return Fail(kLogErrArgument);
    char* copy = CopyText(value, length);
    if (copy == nullptr) return Fail(kLogErrMemory);
    std::free(log->info[slot]);
    log->info[slot] = copy;
    log->infoLength[slot] = static_cast<uint16_t>(length);
    return kLogOk;
}

int LogSetInfoNumber(LogHandle* log, int slot, uint32_t value)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    if (log->reading) return Fail(kLogErrNotWriting);
    if (log->saved) return Fail(kLogErrSaved);
    switch (slot) {
    // Only the low 16 bits are kept; for example, 70000 is stored as 4464.
    case kLogSlotNumber5: log->number5 = static_cast<uint16_t>(value); return kLogOk;
    case kLogSlotFlags: log->flags = value; return kLogOk;
    case kLogSlotNumber7: log->number7 = value; return kLogOk;
    default: return Fail(kLogErrArgument);
    }
}

// Works in both modes. Numeric slots return their value directly. String slots copy a truncated,
// terminated text and return the number of characters copied; for example, length 10 with
// bufferSize 4 returns 3.
int64_t LogQueryInfo(LogHandle* log, int slot, char* buffer, size_t bufferSize)
{
    if (log == nullptr) return Fail(kLogErrArgument);
    switch (slot) {
    case kLogSlotNumber5: return log->number5;
    case kLogSlotFlags: return log->flags;
    case kLogSlotNumber7: return log->number7;
    case kLogSlotRecordCount: return log->recordCount;
    default: break;
    }
    if (!IsStringSlot(slot) || buffer == nullptr || bufferSize == 0) return Fail(kLogErrArgument);
    const size_t length = log->infoLength[slot];
    // A slot that was never set has a null text and a length of 0, so it reads back as an empty
    // string.
    CopyOut(buffer, bufferSize, log->info[slot] != nullptr ? log->info[slot] : "", length);
    return static_cast<int64_t>(length < bufferSize - 1 ? length : bufferSize - 1);
}

// Set by every failure and by a successful create or open; other successful calls and kLogNoMore
// leave it as it was.
int LogError() { return g_lastError; }

// ---- Inspection ----

bool LogGetHeader(const LogHandle* log, LogHeaderView* header)
{
    if (log == nullptr || header == nullptr) return false;
    header->version = log->version;
    header->checksum = log->checksum;
    header->bannerLength = log->bannerLength;
    // Points into the file's data when reading, or at the constant kLogBanner when writing; it is
    // valid while the handle lives.
    header->banner = log->banner;
    header->headerVersion = log->headerVersion;
    header->number5 = log->number5;
    header->flags = log->flags;
    header->number7 = log->number7;
    header->recordCount = log->recordCount;
    header->infoOffset = log->infoOffset;
    header->kindTableOffset = log->kindTableOffset;
    return true;
}

int LogKindCount(const LogHandle* log) { return log == nullptr ? 0 : log->kindCount; }

// Positions follow the table order when reading and the order in which kinds were first added when
// writing. The name stays owned by the handle.
bool LogKindAt(const LogHandle* log, int position, LogKindView* kind)
{
    if (log == nullptr || kind == nullptr || position < 0 || position >= log->kindCount) return false;
    const LogKind& k = log->kinds[position];
    kind->name = k.name;
    kind->index = k.index;
    kind->count = k.count;
    kind->first = k.first;
    kind->last = k.last;
    return true;
}

// This is 0 until GetOp has returned a record; afterwards it is the offset of the record returned
// last.
uint32_t LogLastRecordOffset(const LogHandle* log) { return log == nullptr ? 0 : log->lastReturned; }

}  // namespace kvfmt

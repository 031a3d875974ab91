// The uninstall log store: round trips, the byte layout read back by hand,
// the scrambler, the operation errors, refusal of damaged, truncated and
// crafted files, the kind table's space, the file layer, and kvlog's output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formats/uninstall_log.h"

namespace {

using namespace kvfmt;
using Bytes = std::vector<uint8_t>;

// Little-endian readers. at() throws on an out-of-range offset, so a wrong layout assumption fails
// the test instead of reading past the buffer.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }
void Set16(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
// Writes the low half first, little-endian, to match U32.
void Set32(Bytes& b, size_t at, uint32_t v)
{
    Set16(b, at, static_cast<uint16_t>(v));
    Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The unscrambled contents of the block at `at`.
Bytes Block(const Bytes& file, size_t at)
{
    const uint16_t n = U16(file, at);
    Bytes b(file.begin() + static_cast<long>(at) + 2, file.begin() + static_cast<long>(at) + 2 + n);
    LogUnscramble(b.data(), b.size());
    return b;
}

// Stores `contents` scrambled as the block at `at` (length word included).
void PutBlock(Bytes& file, size_t at, Bytes contents)
{
    Set16(file, at, static_cast<uint16_t>(contents.size()));
    LogScramble(contents.data(), contents.size());
    std::copy(contents.begin(), contents.end(), file.begin() + static_cast<long>(at) + 2);
}

// LogChecksum is given the whole file, its own field included, just as the layout test checks the
// stored value. So after a structural change, this call alone makes the checksum right again.
void FixChecksum(Bytes& file) { Set32(file, kLogChecksumOffset, LogChecksum(file.data(), file.size())); }

struct Record {
    std::string kind;
    unsigned mask = 0;
    std::string text;
    uint32_t number = 0;
    std::vector<std::string> items;
    // The defaulted comparison lets whole record lists be compared with EXPECT_EQ.
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r)
{
    os << r.kind << " mask " << r.mask << " text '" << r.text << "' number " << r.number << " items";
    for (const auto& i : r.items) os << " '" << i << "'";
    return os;
}

// Item callback for LogGetOp. The context is the vector being filled, and each item arrives as a
// pointer and a length, so items holding zero bytes keep their length.
bool Append(void* context, const char* item, size_t length)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(item, length);
    return true;
}

int Add(LogHandle* log, const Record& r)
{
    std::vector<const char*> items;
    for (const auto& i : r.items) items.push_back(i.c_str());
    return LogAddOp(log, r.kind.c_str(), r.mask, r.text.c_str(), r.number, items.data(), items.size());
}

// Every record `kind` ("" = all) enumerates, in order.
std::vector<Record> Enumerate(LogHandle* log, const char* kind)
{
    std::vector<Record> out;
    EXPECT_EQ(LogSetCmd(log, kind), kLogOk);
    for (int which = kLogGetFirst;; which = kLogGetNext) {
        Record r;
        char name[256], text[kLogTextBuffer];
        // Cleared first, because a record without a text field leaves the buffer as it was.
        text[0] = '\0';
        const int rc = LogGetOp(log, name, sizeof name, &r.mask, text, sizeof text, &r.number, Append, &r.items, which);
        if (rc == kLogNoMore) break;
        EXPECT_EQ(rc, kLogOk);
        if (rc != kLogOk) break;
        r.kind = name;
        r.text = text;
        out.push_back(r);
    }
    return out;
}

// The records of the sample log, in the order they are added.
const std::vector<Record>& SampleRecords()
{
    // The SRK number 0xFFFFFFFF prints as -1 in kvlog's output. The quoted name in the second CF
    // tests escaping, and the byte 0xE9 in the INI list tests output of a byte above 0x7F.
    static const std::vector<Record> records = {
        {"CF", kLogFieldText | kLogFieldNumber, "C:\\Demo\\a.dll", 32, {}},
        {"CDR", kLogFieldText, "C:\\Demo", 0, {}},
        {"CF", kLogFieldText | kLogFieldNumber, "C:\\Demo\\b \"q\".txt", 0, {}},
        {"SRK", kLogFieldNumber | kLogFieldList, "", 0xFFFFFFFFu, {"-2147483646;Software\\KvDemo", "Path", ""}},
        {"INI", kLogFieldText | kLogFieldNumber | kLogFieldList, "C:\\Windows\\demo.ini", 96, {"Sect", "Key", "\xE9"}},
        {"CF", kLogFieldText | kLogFieldNumber, "C:\\Demo\\c.exe", 64, {}},
    };
    return records;
}

// The sample records grouped by kind, kinds in the order first seen.
std::vector<Record> SampleByKind()
{
    std::vector<Record> out;
    for (const char* kind : {"CF", "CDR", "SRK", "INI"})
        for (const Record& r : SampleRecords())
            if (r.kind == kind) out.push_back(r);
    return out;
}

class UninstallLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kvlog_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the sample log (records and information slots) and saves it.
    std::string WriteSample(const std::string& name = "sample.kvu")
    {
        const std::string path = PathOf(name);
        // kLogModeWrite | 1 is the write mode that the other tests spell as 3.
        LogHandle* log = LogCreate(0, path.c_str(), kLogModeWrite | 1, nullptr, kLogFlagAdministrator);
        EXPECT_NE(log, nullptr) << LogError();
        if (log == nullptr) return path;
        for (const Record& r : SampleRecords()) EXPECT_EQ(Add(log, r), kLogOk) << r;
        EXPECT_EQ(LogSetInfo(log, 1, "Demo Product"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 2, "1.0"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 4, "\x02"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 8, "Software\\KvDemo"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 9, "Kv Team"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 11, "KvDemo"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 12, "-x"), kLogOk);
        EXPECT_EQ(LogSetInfo(log, 13, ""), kLogOk);
        // Only the low 16 bits are kept, so slot 5 reads back 7 and not 0x10007.
        EXPECT_EQ(LogSetInfoNumber(log, 5, 0x10007), kLogOk);  // kept to 16 bits
        EXPECT_EQ(LogSetInfoNumber(log, 7, 3), kLogOk);
        EXPECT_EQ(LogSave(log, nullptr), kLogOk);
        EXPECT_EQ(LogDestroy(log), kLogOk);
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(UninstallLog, RecordsOfThreeKindsComeBackInOrderWithEveryField)
{
    const std::string path = WriteSample();
    LogHandle* log = LogCreate(0, path.c_str(), kLogModeRead | 1);
    ASSERT_NE(log, nullptr) << LogError();
    EXPECT_EQ(Enumerate(log, ""), SampleByKind());
    for (const char* kind : {"CF", "CDR", "SRK", "INI"}) {
        std::vector<Record> expected;
        for (const Record& r : SampleRecords())
            if (r.kind == kind) expected.push_back(r);
        EXPECT_EQ(Enumerate(log, kind), expected) << kind;
    }
    // A kind that was never added enumerates nothing, and this is not an error.
    EXPECT_TRUE(Enumerate(log, "DSR").empty());

    // Slot 3 was never set and reads as empty. Slot 10 holds the record count, 6, which the store
    // fills in itself. Slot 6 reads 16 without having been set here. Slot 14 is beyond the slots
    // and is refused.
    char buffer[261];
    const std::vector<std::pair<int, std::string>> strings = {
        {1, "Demo Product"}, {2, "1.0"}, {3, ""}, {4, "\x02"}, {8, "Software\\KvDemo"},
        {9, "Kv Team"}, {11, "KvDemo"}, {12, "-x"}, {13, ""}};
    for (const auto& [slot, value] : strings) {
        EXPECT_EQ(LogQueryInfo(log, slot, buffer, sizeof buffer), static_cast<int64_t>(value.size())) << slot;
        EXPECT_EQ(std::string(buffer), value) << slot;
    }
    EXPECT_EQ(LogQueryInfo(log, 5, nullptr, 0), 7);
    EXPECT_EQ(LogQueryInfo(log, 6, nullptr, 0), 16);
    EXPECT_EQ(LogQueryInfo(log, 7, nullptr, 0), 3);
    EXPECT_EQ(LogQueryInfo(log, 10, nullptr, 0), 6);
    EXPECT_EQ(LogQueryInfo(log, 14, buffer, sizeof buffer), kLogErrArgument);
    // A short buffer gets a terminated prefix and its length.
    EXPECT_EQ(LogQueryInfo(log, 1, buffer, 5), 4);
    EXPECT_STREQ(buffer, "Demo");
    EXPECT_EQ(LogDestroy(log), kLogOk);
}

// Decodes a saved file by hand, following the documented layout, without the
// store's reader.
TEST_F(UninstallLog, SavedFileFollowsTheDocumentedLayout)
{
    const Bytes f = ReadBytes(WriteSample());
    ASSERT_GT(f.size(), 12 + kLogReservedSize);
    // Fixed prefix: the 16-bit magic at 0, the version at 2, the checksum at 6, the banner length
    // at 10 and the banner from 12. h is where the header block starts.
    EXPECT_EQ(U16(f, 0), kLogMagic);
    EXPECT_EQ(U32(f, 2), kLogVersion);
    EXPECT_EQ(U32(f, 6), LogChecksum(f.data(), f.size()));
    ASSERT_EQ(U16(f, 10), kLogBannerLength);
    EXPECT_EQ(std::string(f.begin() + 12, f.begin() + 12 + static_cast<long>(kLogBannerLength)), kLogBanner);
    const size_t h = 12 + kLogBannerLength;

    const Bytes header = Block(f, h);
    ASSERT_EQ(header.size(), kLogHeaderLength);
    // Header fields: the version at 0, the 16-bit slot 5 value at 4, slots 6 and 7 at 6 and 10,
    // the record count at 14, the information block offset at 18, the kind table offset at 22, and
    // a zero at 26.
    EXPECT_EQ(U32(header, 0), kLogVersion);
    EXPECT_EQ(U16(header, 4), 7);
    EXPECT_EQ(U32(header, 6), 16u);
    EXPECT_EQ(U32(header, 10), 3u);
    EXPECT_EQ(U32(header, 14), 6u);
    const uint32_t infoAt = U32(header, 18);
    EXPECT_EQ(U32(header, 22), h + 32);
    EXPECT_EQ(U32(header, 26), 0u);

    // The information block is the last block of the file.
    const Bytes info = Block(f, infoAt);
    EXPECT_EQ(infoAt + 2 + info.size(), f.size());
    // The information block is a run of length-prefixed strings. The expected order puts slot 9
    // before slot 8: "Kv Team" comes ahead of "Software\\KvDemo".
    std::vector<std::string> infoStrings;
    for (size_t at = 0; at < info.size(); at += 2 + U16(info, at))
        infoStrings.emplace_back(info.begin() + static_cast<long>(at) + 2, info.begin() + static_cast<long>(at) + 2 + U16(info, at));
    EXPECT_EQ(infoStrings, (std::vector<std::string>{"Demo Product", "1.0", "", "\x02", "Kv Team", "Software\\KvDemo", "KvDemo", "-x", ""}));

    // The kind table: name, count, first, last, index; the first record at h + 1058.
    const Bytes table = Block(f, h + 32);
    ASSERT_EQ(U16(table, 0), 4);
    size_t at = 2;
    std::vector<std::string> names;
    std::vector<Record> records;
    uint32_t lowest = 0xFFFFFFFF;
    for (int i = 0; i < 4; ++i) {
        const uint16_t n = U16(table, at);
        const std::string name(table.begin() + static_cast<long>(at) + 2, table.begin() + static_cast<long>(at) + 2 + n);
        at += 2 + n;
        const uint32_t count = U32(table, at), first = U32(table, at + 4), last = U32(table, at + 8);
        const uint16_t index = U16(table, at + 12);
        at += 14;
        names.push_back(name);
        lowest = std::min(lowest, first);
        uint32_t offset = first, seen = 0, previous = 0;
        // Each record block starts with the offset of the next record of its kind, 0 ending the
        // chain, and holds its kind's index at 4 and its field mask at 6. The text, number and
        // item fields follow from 8, in that order.
        while (offset != 0) {
            const Bytes r = Block(f, offset);
            EXPECT_EQ(U16(r, 4), index) << name;
            Record rec{name, U16(r, 6), "", 0, {}};
            size_t p = 8;
            if (rec.mask & kLogFieldText) {
                rec.text.assign(r.begin() + static_cast<long>(p) + 2, r.begin() + static_cast<long>(p) + 2 + U16(r, p));
                p += 2 + U16(r, p);
            }
            if (rec.mask & kLogFieldNumber) { rec.number = U32(r, p); p += 4; }
            if (rec.mask & kLogFieldList) {
                const uint16_t items = U16(r, p);
                p += 2;
                for (uint16_t k = 0; k < items; ++k) {
                    rec.items.emplace_back(r.begin() + static_cast<long>(p) + 2, r.begin() + static_cast<long>(p) + 2 + U16(r, p));
                    p += 2 + U16(r, p);
                }
            }
            // Every byte of the record must be used by its fields, so no field can be hidden or
            // left over.
            EXPECT_EQ(p, r.size());
            records.push_back(rec);
            previous = offset;
            offset = U32(r, 0);
            // The limit stops a corrupt chain from looping, and the chain must end exactly at the
            // entry's last offset after count records.
            ASSERT_LE(++seen, count);
        }
        EXPECT_EQ(seen, count) << name;
        EXPECT_EQ(previous, last) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CF", "CDR", "SRK", "INI"}));
    EXPECT_EQ(records, SampleByKind());
    // The lowest first offset is where records begin: right after the reserved area.
    EXPECT_EQ(lowest, h + kLogReservedSize);
}

// Before the save the records stand unscrambled behind a zero-filled
// reserved area, and the file does not pass as a log.
TEST_F(UninstallLog, UnsavedLogHoldsPlainRecordsAndIsRefused)
{
    const std::string path = PathOf("unsaved.kvu");
    LogHandle* log = LogCreate(0, path.c_str(), 3);
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(Add(log, {"CDR", kLogFieldText, "C:\\Plain", 0, {}}), kLogOk);
    const size_t h = 12 + kLogBannerLength;
    EXPECT_EQ(LogDestroy(log), kLogOk);
    const Bytes f = ReadBytes(path);
    // The file holds the prefix, a reserved area, and one plain record block: a 2-byte length, 8
    // fixed bytes, and a 2-byte length followed by the 8 bytes of "C:\\Plain". The header, kind
    // table and information block only arrive with the save.
    ASSERT_EQ(f.size(), h + kLogReservedSize + 2 + 8 + 2 + 8);
    // The checksum field stays zero until the save, which is why the unsaved file is refused with
    // a checksum error.
    EXPECT_EQ(U32(f, 6), 0u);
    EXPECT_TRUE(std::all_of(f.begin() + static_cast<long>(h), f.begin() + static_cast<long>(h + kLogReservedSize),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(f.end() - 8, f.end()), "C:\\Plain");
    EXPECT_EQ(LogCreate(0, path.c_str(), 5), nullptr);
    EXPECT_EQ(LogError(), kLogErrChecksum);
}

TEST(UninstallLogScrambler, AddsTheNamedConstantsAndReverses)
{
    // One whole word and three trailing bytes.
    Bytes b = {1, 2, 3, 4, 10, 20, 30};
    LogScramble(b.data(), b.size());
    // The first word is at position 1. It gains the position term, the key and the addend, with
    // words read little-endian. Trailing bytes take the key's bytes from the low one upward,
    // starting with the last byte and going backwards.
    const uint32_t word = 0x04030201u + (kLogScrambleStep * 1) % kLogScrambleModulus + kLogScrambleKey + kLogScrambleAddend;
    EXPECT_EQ(U32(b, 0), word);
    EXPECT_EQ(b[6], static_cast<uint8_t>(30 + (kLogScrambleKey & 0xFF)));
    EXPECT_EQ(b[5], static_cast<uint8_t>(20 + ((kLogScrambleKey >> 8) & 0xFF)));
    EXPECT_EQ(b[4], static_cast<uint8_t>(10 + ((kLogScrambleKey >> 16) & 0xFF)));

    // Only the first 65000 bytes are touched; the position term differs by word.
    Bytes big(65003, 0);
    LogScramble(big.data(), big.size());
    // Both words started at zero, so their difference is just the change in the position term from
    // word 1 to word 2.
    EXPECT_EQ(U32(big, 4) - U32(big, 0), (2 * kLogScrambleStep) % kLogScrambleModulus - kLogScrambleStep % kLogScrambleModulus);
    // Bytes 65000 onward keep their zeros; the scrambler stops there. Unscrambling restores the
    // whole buffer.
    EXPECT_EQ(big[65000], 0);
    EXPECT_EQ(big[65002], 0);
    LogUnscramble(big.data(), big.size());
    EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](uint8_t x) { return x == 0; }));
}

TEST(UninstallLogHash, BucketOfSignedBytesIsNeverNegative)
{
    // Bytes above 0x7F sum to a negative total; it is read as 16-bit unsigned.
    EXPECT_EQ(LogNameBucket("\xFF\xFF", 2, kLogKindBuckets), 65534u % 73);
    EXPECT_EQ(LogNameBucket("\x80", 1, kLogKindBuckets), (65536u - 128) % 73);
    EXPECT_EQ(LogNameBucket("CF", 2, kLogKindBuckets), ('C' + 'F') % 73u);
    std::string longHigh(255, '\x80');
    // 255 bytes of 0x80 sum to -32640, read as 32896. The bucket must still be below 73.
    EXPECT_LT(LogNameBucket(longHigh.data(), longHigh.size(), kLogKindBuckets), 73u);
}

TEST_F(UninstallLog, ChangedBytesAreRefusedByTheirCheck)
{
    const Bytes good = ReadBytes(WriteSample());
    // Every byte, each changed two ways: bytes 0-1 hold the magic, 2-5 the
    // version (outside the checksum: a higher one is refused, a lower one
    // reads), everything from 6 on is guarded by the checksum.
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t delta : {uint8_t{1}, uint8_t{0x80}}) {
            Bytes f = good;
            // Adding 0x80 as well as 1 changes the high bit, so the sign of a byte is exercised
            // too.
            f[i] = static_cast<uint8_t>(f[i] + delta);
            int error = 0;
            LogHandle* log = LogOpenBuffer(f.data(), f.size(), &error);
            if (i < 2) {
                EXPECT_EQ(error, kLogErrMagic) << i;
            } else if (i < 6) {
                // The version is not covered by the checksum. A raised version is refused, a
                // lowered one opens normally.
                const int expected = U32(f, 2) > kLogVersion ? kLogErrVersion : kLogOk;
                EXPECT_EQ(error, expected) << i;
            } else {
                EXPECT_EQ(error, kLogErrChecksum) << "byte " << i << " + " << int(delta);
            }
            // A handle comes back exactly when there is no error. LogDestroy is also given the
            // null handle, which it refuses without effect.
            EXPECT_EQ(log == nullptr, error != kLogOk);
            LogDestroy(log);
        }
    }
}

TEST_F(UninstallLog, TruncatedLogIsRefusedAtEveryLength)
{
    const Bytes good = ReadBytes(WriteSample());
    for (size_t n = 0; n < good.size(); ++n) {
        // An exact-size heap copy, so the sanitizers see any read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[n + 1]);
        std::memcpy(exact.get(), good.data(), n);
        int error = 0;
        LogHandle* log = LogOpenBuffer(exact.get(), n, &error);
        EXPECT_EQ(log, nullptr) << n;
        // Every prefix shorter than the full file must fail with some negative code, not just one
        // chosen length.
        EXPECT_LT(error, 0) << n;
        LogDestroy(log);
    }
    // And through the file layer.
    const std::string path = PathOf("cut.kvu");
    WriteBytes(path, Bytes(good.begin(), good.end() - 1));
    // Dropping only the last byte is still caught through the file layer, as a checksum error.
    EXPECT_EQ(LogCreate(0, path.c_str(), 5), nullptr);
    EXPECT_EQ(LogError(), kLogErrChecksum);
}

// Files whose checksum is right but whose structure is not: every offset,
// count and length is checked, and chains must run forward to their end.
TEST_F(UninstallLog, CraftedStructureIsRefused)
{
    const Bytes good = ReadBytes(WriteSample());
    const size_t h = 12 + kLogBannerLength;
    // The kind table's block starts 32 bytes after the header block, as the layout test checks.
    const size_t table = h + 32;
    // Offsets of the kind table's first entry ("CF"): name at 4, count at 6.
    const Bytes t = Block(good, table);
    // In the unscrambled table, the count is at 0 and the CF entry's name length is at 2. Its name
    // "CF" takes bytes 4 and 5, then come the count at 6, the first offset at 10, the last at 14
    // and the index at 18.
    const uint32_t cfFirst = U32(t, 10);
    const uint32_t infoAt = U32(Block(good, h), 18);
    // "SRK" is the third entry: its first record.
    const size_t srkEntry = 2 + (2 + 2 + 14) + (2 + 3 + 14);
    // Moves past SRK's name length, its three name bytes and its 4-byte count, to its first
    // offset.
    const uint32_t srkFirst = U32(t, srkEntry + 2 + 3 + 4);

    // Each helper unscrambles one block, changes it, and scrambles it back in place. The damaged
    // file therefore differs from a good one only in structure.
    auto header = [&](Bytes& f, size_t field, uint32_t v) { Bytes b = Block(f, h); Set32(b, field, v); PutBlock(f, h, b); };
    auto kinds = [&](Bytes& f, std::function<void(Bytes&)> change) { Bytes b = Block(f, table); change(b); PutBlock(f, table, b); };
    auto record = [&](Bytes& f, uint32_t at, std::function<void(Bytes&)> change) { Bytes b = Block(f, at); change(b); PutBlock(f, at, b); };

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int expected;
    };
    const std::vector<Case> cases = {
        {"kind table past the end", [&](Bytes& f) { header(f, 22, static_cast<uint32_t>(f.size())); }, kLogErrShortBlock},
        {"kind table offset wraps", [&](Bytes& f) { header(f, 22, 0xFFFFFFFFu); }, kLogErrShortBlock},
        {"information block on the last byte", [&](Bytes& f) { header(f, 18, static_cast<uint32_t>(f.size() - 1)); }, kLogErrShortBlock},
        {"information block length past the end", [&](Bytes& f) { Set16(f, infoAt, 0xFFFF); }, kLogErrShortBlock},
        {"information block missing a string", [&](Bytes& f) { Set16(f, infoAt, static_cast<uint16_t>(U16(f, infoAt) - 1)); }, kLogErrShortBlock},
        {"header block too short", [&](Bytes& f) { Set16(f, h, 10); }, kLogErrShortBlock},
        {"banner longer than the file", [&](Bytes& f) { Set16(f, 10, 0xFFF0); }, kLogErrShortBlock},
        {"record count disagrees with the kinds", [&](Bytes& f) { header(f, 14, 7); }, kLogErrShortBlock},
        {"kind count beyond its chain", [&](Bytes& f) { kinds(f, [](Bytes& b) { Set32(b, 6, 4); }); header(f, 14, 7); }, kLogErrShortBlock},
        {"kind count short of its chain", [&](Bytes& f) { kinds(f, [](Bytes& b) { Set32(b, 6, 2); }); header(f, 14, 5); }, kLogErrShortBlock},
        {"huge kind count", [&](Bytes& f) { kinds(f, [](Bytes& b) { Set32(b, 6, 0xFFFFFFF0u); }); header(f, 14, 0xFFFFFFF0u + 3); }, kLogErrShortBlock},
        {"record links to itself", [&](Bytes& f) { record(f, cfFirst, [&](Bytes& b) { Set32(b, 0, cfFirst); }); }, kLogErrShortBlock},
        // Without the forward-link rule this would walk the loop billions of times.
        {"record loop with a huge count", [&](Bytes& f) {
             record(f, cfFirst, [&](Bytes& b) { Set32(b, 0, cfFirst); });
             kinds(f, [](Bytes& b) { Set32(b, 6, 0xFFFFFFF0u); });
             header(f, 14, 0xFFFFFFF0u + 3); }, kLogErrShortBlock},
        {"record links backwards", [&](Bytes& f) { record(f, cfFirst, [&](Bytes& b) { Set32(b, 0, static_cast<uint32_t>(h)); }); }, kLogErrShortBlock},
        {"record links past the end", [&](Bytes& f) { record(f, cfFirst, [&](Bytes& b) { Set32(b, 0, 0x7FFFFFF0u); }); }, kLogErrShortBlock},
        {"first record in the reserved area", [&](Bytes& f) { kinds(f, [&](Bytes& b) { Set32(b, 10, static_cast<uint32_t>(table)); }); }, kLogErrShortBlock},
        {"record of another kind", [&](Bytes& f) { record(f, cfFirst, [](Bytes& b) { Set16(b, 4, static_cast<uint16_t>(U16(b, 4) + 1)); }); }, kLogErrShortBlock},
        {"unknown field bits", [&](Bytes& f) { record(f, cfFirst, [](Bytes& b) { Set16(b, 6, 0x0B); }); }, kLogErrShortBlock},
        {"text longer than its record", [&](Bytes& f) { record(f, cfFirst, [](Bytes& b) { Set16(b, 8, 0xFFFF); }); }, kLogErrShortBlock},
        {"item count beyond its record", [&](Bytes& f) { record(f, srkFirst, [](Bytes& b) { Set16(b, 12, 0xFFFF); }); }, kLogErrShortBlock},
        {"kind count beyond the table", [&](Bytes& f) { kinds(f, [](Bytes& b) { Set16(b, 0, 5); }); }, kLogErrShortBlock},
        {"duplicate kind name", [&](Bytes& f) { kinds(f, [&](Bytes& b) { b[srkEntry + 2] = 'C'; b[srkEntry + 3] = 'D'; b[srkEntry + 4] = 'R'; }); }, kLogErrKindRefused},
        {"empty kind name", [&](Bytes& f) { kinds(f, [](Bytes& b) { Set16(b, 2, 0); }); }, kLogErrKindRefused},
        {"kind name with a zero byte", [&](Bytes& f) { kinds(f, [](Bytes& b) { b[5] = 0; }); }, kLogErrKindRefused},
        {"duplicate kind index", [&](Bytes& f) { kinds(f, [&](Bytes& b) { Set16(b, srkEntry + 2 + 3 + 12, U16(b, 2 + 2 + 2 + 12)); }); }, kLogErrKindRefused},
    };
    // The checksum is recomputed after each change, so it is the structural checks that must
    // refuse the file and not the checksum.
    for (const Case& c : cases) {
        Bytes f = good;
        c.damage(f);
        FixChecksum(f);
        int error = 0;
        LogHandle* log = LogOpenBuffer(f.data(), f.size(), &error);
        EXPECT_EQ(error, c.expected) << c.what;
        EXPECT_EQ(log, nullptr) << c.what;
        LogDestroy(log);
    }
    // The untouched file with its checksum recomputed still reads.
    Bytes f = good;
    FixChecksum(f);
    LogHandle* log = LogOpenBuffer(f.data(), f.size());
    EXPECT_NE(log, nullptr);
    LogDestroy(log);
}

TEST_F(UninstallLog, OperationsRefuseWhatTheirStateForbids)
{
    const std::string saved = WriteSample();
    const std::string fresh = PathOf("fresh.kvu");
    char kind[256], text[kLogTextBuffer];
    unsigned mask = 0;
    uint32_t number = 0;
    struct Case {
        const char* what;
        std::function<int()> run;
        int expected;
    };
    // Each case opens its own fresh write log, or the saved sample for reading, and returns the
    // code of the operation under test. 999 marks a failed open, which never matches an expected
    // code.
    auto withWriteLog = [&](std::function<int(LogHandle*)> f) {
        return [=]() {
            LogHandle* log = LogCreate(0, fresh.c_str(), 3);
            if (log == nullptr) return 999;
            const int rc = f(log);
            LogDestroy(log);
            return rc;
        };
    };
    auto withReadLog = [&](std::function<int(LogHandle*)> f) {
        return [=]() {
            LogHandle* log = LogCreate(0, saved.c_str(), 5);
            if (log == nullptr) return 999;
            const int rc = f(log);
            LogDestroy(log);
            return rc;
        };
    };
    auto getOp = [&](LogHandle* log, int which) {
        return LogGetOp(log, kind, sizeof kind, &mask, text, sizeof text, &number, nullptr, nullptr, which);
    };
    auto versionAbove = [&]() {
        Bytes f = ReadBytes(saved);
        // The version field is outside the checksum, so raising it alone isolates the version
        // check.
        Set32(f, 2, kLogVersion + 1);
        const std::string path = PathOf("newer.kvu");
        WriteBytes(path, f);
        LogHandle* log = LogCreate(0, path.c_str(), 5);
        if (log == nullptr) return LogError();
        LogDestroy(log);
        return 0;
    };
    auto openError = [&](const std::string& path, int mode) {
        return [=]() {
            LogHandle* log = LogCreate(0, path.c_str(), mode);
            if (log == nullptr) return LogError();
            LogDestroy(log);
            return 0;
        };
    };
    const std::vector<Case> cases = {
        {"version above ours", versionAbove, kLogErrVersion},
        {"second save", withWriteLog([](LogHandle* l) { LogSave(l, nullptr); return LogSave(l, ""); }), kLogErrSaved},
        {"add after save", withWriteLog([](LogHandle* l) { LogSave(l, nullptr); return LogAddOp(l, "CDR", 1, "x", 0, nullptr, 0); }), kLogErrSaved},
        {"save with a name does nothing", withWriteLog([](LogHandle* l) { return LogSave(l, "other") + 100 * LogSave(l, nullptr); }), kLogOk},
        {"add to a read log", withReadLog([](LogHandle* l) { return LogAddOp(l, "CDR", 1, "x", 0, nullptr, 0); }), kLogErrNotWriting},
        {"save a read log", withReadLog([](LogHandle* l) { return LogSave(l, nullptr); }), kLogErrNotWriting},
        {"set info on a read log", withReadLog([](LogHandle* l) { return LogSetInfo(l, 1, "x"); }), kLogErrNotWriting},
        {"get from a write log", withWriteLog([&](LogHandle* l) { return getOp(l, kLogGetFirst); }), kLogErrNotReading},
        {"choose a kind on a write log", withWriteLog([](LogHandle* l) { return LogSetCmd(l, ""); }), kLogErrNotReading},
        {"next before first", withReadLog([&](LogHandle* l) { return getOp(l, kLogGetNext); }), kLogErrNeedFirst},
        {"next after a new choice", withReadLog([&](LogHandle* l) { getOp(l, kLogGetFirst); LogSetCmd(l, "CF"); return getOp(l, kLogGetNext); }), kLogErrNeedFirst},
        {"next past the last", withReadLog([&](LogHandle* l) { LogSetCmd(l, "CDR"); getOp(l, kLogGetFirst); getOp(l, kLogGetNext); return getOp(l, kLogGetNext); }), kLogNoMore},
        {"kind of 256 characters", withWriteLog([](LogHandle* l) { return LogAddOp(l, std::string(256, 'K').c_str(), 1, "x", 0, nullptr, 0); }), kLogErrArgument},
        {"empty kind", withWriteLog([](LogHandle* l) { return LogAddOp(l, "", 1, "x", 0, nullptr, 0); }), kLogErrArgument},
        {"record larger than a block", withWriteLog([](LogHandle* l) { return LogAddOp(l, "CF", 1, std::string(65530, 'a').c_str(), 0, nullptr, 0); }), kLogErrArgument},
        {"unknown mask bit", withWriteLog([](LogHandle* l) { return LogAddOp(l, "CF", 8, "x", 0, nullptr, 0); }), kLogErrArgument},
        {"read-only record count slot", withWriteLog([](LogHandle* l) { return LogSetInfoNumber(l, 10, 1); }), kLogErrArgument},
        {"numeric value for a string slot", withWriteLog([](LogHandle* l) { return LogSetInfoNumber(l, 1, 1); }), kLogErrArgument},
        {"information block overflow", withWriteLog([](LogHandle* l) {
             const std::string big(40000, 'v');
             // The first 40000-byte string fits, so it returns 0 and the result is the second
             // call's code alone, 0 × 100 + kLogErrArgument: the two no longer fit in one block.
             return LogSetInfo(l, 1, big.c_str()) * 100 + LogSetInfo(l, 2, big.c_str()); }), kLogErrArgument},
        {"no handle", []() { return LogDestroy(nullptr); }, kLogErrArgument},
        {"missing file", openError(PathOf("absent.kvu"), 5), kLogErrNoFile},
        {"not a log", [&]() { WriteBytes(PathOf("junk.kvu"), Bytes(2000, 'j')); return openError(PathOf("junk.kvu"), 5)(); }, kLogErrMagic},
        {"directory cannot be created", openError(PathOf("no/such/dir.kvu"), 3), kLogErrCreate},
        {"both modes", openError(saved, 6), kLogErrArgument},
        {"no mode", openError(saved, 1), kLogErrArgument},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
        // Failing operations also leave their code for LogError, so callers that only got a null
        // handle can learn why. Only codes below zero are checked this way.
        if (c.expected < 0) {
            EXPECT_EQ(LogError(), c.expected) << c.what;
        }
    }
}

TEST_F(UninstallLog, ShortKindsFitUntilTheReservedSpaceIsFull)
{
    const std::string path = PathOf("kinds.kvu");
    LogHandle* log = LogCreate(0, path.c_str(), 3);
    ASSERT_NE(log, nullptr);
    // These are the 13 kinds the engine writes; each takes one table entry and one record.
    const char* names[13] = {"CF", "CSF", "CDR", "CRK", "SRK", "CPG", "API", "RPI", "URK", "MRK", "INI", "DSR", "CMPT"};
    for (const char* n : names) EXPECT_EQ(LogAddOp(log, n, kLogFieldText, n, 0, nullptr, 0), kLogOk) << n;
    // More three-letter kinds until the table is full: it must stay inside
    // the reserved area (1,024 bytes of table), so the records after it
    // are never overwritten.
    size_t used = 2;
    for (const char* n : names) used += std::strlen(n) + kLogKindEntryFixed;
    int added = 0;
    // New kinds K10, K11 and so on are added until the store reports the table full. Nothing past
    // that point may be written into the records that follow the reserved area.
    for (int i = 0;; ++i) {
        const std::string n = "K" + std::to_string(10 + i);
        const int rc = LogAddOp(log, n.c_str(), kLogFieldText, n.c_str(), 0, nullptr, 0);
        if (rc == kLogErrKindTableFull) break;
        ASSERT_EQ(rc, kLogOk);
        used += n.size() + kLogKindEntryFixed;
        ++added;
    }
    EXPECT_LE(used, kLogKindTableCapacity);
    // The table stops only when one more three-letter entry would no longer fit, so no space is
    // wasted.
    EXPECT_GT(used + 3 + kLogKindEntryFixed, kLogKindTableCapacity);
    // A known kind still takes records when the table is full.
    EXPECT_EQ(LogAddOp(log, "CF", kLogFieldText, "again", 0, nullptr, 0), kLogOk);
    ASSERT_EQ(LogSave(log, nullptr), kLogOk);
    LogDestroy(log);

    log = LogCreate(0, path.c_str(), 5);
    ASSERT_NE(log, nullptr) << LogError();
    EXPECT_EQ(LogKindCount(log), 13 + added);
    const std::vector<Record> all = Enumerate(log, "");
    ASSERT_EQ(all.size(), static_cast<size_t>(13 + added + 1));
    // Records come back grouped by kind, so the later CF record "again" follows the first CF
    // record. The last new kind is last.
    EXPECT_EQ(all[0].text, "CF");
    EXPECT_EQ(all[1].text, "again");
    EXPECT_EQ(all.back().text, "K" + std::to_string(10 + added - 1));
    LogDestroy(log);
}

TEST_F(UninstallLog, LongTextsAreCutToTheCallersBuffer)
{
    const std::string path = PathOf("long.kvu");
    LogHandle* log = LogCreate(0, path.c_str(), 3);
    ASSERT_NE(log, nullptr);
    const std::string text(5000, 't');
    // 255 characters is the longest kind accepted; 256 is refused in the operations test.
    const std::string kind(255, 'K');
    ASSERT_EQ(LogAddOp(log, kind.c_str(), kLogFieldText, text.c_str(), 0, nullptr, 0), kLogOk);
    ASSERT_EQ(LogSave(log, nullptr), kLogOk);
    LogDestroy(log);
    log = LogCreate(0, path.c_str(), 5);
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(LogSetCmd(log, ""), kLogOk);
    char name[256], small[8], out[kLogTextBuffer];
    unsigned mask = 0;
    ASSERT_EQ(LogGetOp(log, name, sizeof name, &mask, out, sizeof out, nullptr, nullptr, nullptr, kLogGetFirst), kLogOk);
    EXPECT_EQ(std::string(name), kind);
    // The text is cut to the buffer with room for its terminator.
    EXPECT_EQ(std::string(out), text.substr(0, kLogTextBuffer - 1));
    // One 8-byte buffer serves as both the name and the text output. It ends up holding seven
    // 't's, so the text is written after the name.
    ASSERT_EQ(LogGetOp(log, small, sizeof small, &mask, small, sizeof small, nullptr, nullptr, nullptr, kLogGetFirst), kLogOk);
    EXPECT_EQ(std::string(small), "ttttttt");
    LogDestroy(log);
}

// An in-memory file layer: shows the store needs nothing but the interface,
// and lets a write fail on demand.
struct MemoryFiles {
    Bytes bytes;
    size_t at = 0;
    int writesLeft = 1 << 30;
    int writes = 0;
    bool open = false;

    LogFileIo Io()
    {
        LogFileIo io{};
        io.context = this;
        // A file "exists" once it has bytes, so the first create sees an empty, absent file.
        io.exists = [](void* c, const char*) { return !static_cast<MemoryFiles*>(c)->bytes.empty(); };
        io.open = [](void* c, const char*, LogOpenHow how) -> void* {
            auto* m = static_cast<MemoryFiles*>(c);
            if (how == LogOpenHow::Create) m->bytes.clear();
            m->at = 0;
            m->open = true;
            return m;
        };
        io.read = [](void* f, void* buffer, size_t size) {
            auto* m = static_cast<MemoryFiles*>(f);
            // Reading past the end fails instead of returning fewer bytes, like a short file.
            if (m->at > m->bytes.size() || m->bytes.size() - m->at < size) return false;
            std::memcpy(buffer, m->bytes.data() + m->at, size);
            m->at += size;
            return true;
        };
        io.write = [](void* f, const void* data, size_t size) {
            auto* m = static_cast<MemoryFiles*>(f);
            // writesLeft counts down before each write. Once it is used up, every further write
            // fails, and writes counts only those that succeeded.
            if (m->writesLeft-- <= 0) return false;
            ++m->writes;
            if (m->bytes.size() < m->at + size) m->bytes.resize(m->at + size);
            std::memcpy(m->bytes.data() + m->at, data, size);
            m->at += size;
            return true;
        };
        io.seek = [](void* f, uint64_t offset) { static_cast<MemoryFiles*>(f)->at = static_cast<size_t>(offset); return true; };
        io.size = [](void* f, uint64_t* size) { *size = static_cast<MemoryFiles*>(f)->bytes.size(); return true; };
        io.close = [](void* f) { static_cast<MemoryFiles*>(f)->open = false; return true; };
        return io;
    }
};

TEST(UninstallLogFileLayer, PluggedLayerWritesAndReadsAndWriteFailuresAreReported)
{
    MemoryFiles mem;
    const LogFileIo io = mem.Io();
    LogHandle* log = LogCreate(0, "mem", 3, &io);
    ASSERT_NE(log, nullptr);
    for (const Record& r : SampleRecords()) ASSERT_EQ(Add(log, r), kLogOk);
    ASSERT_EQ(LogSave(log, nullptr), kLogOk);
    // The save closes the file, so a plugged layer is not left open after it.
    EXPECT_FALSE(mem.open);
    LogDestroy(log);
    log = LogCreate(0, "mem", 5, &io);
    ASSERT_NE(log, nullptr) << LogError();
    EXPECT_EQ(Enumerate(log, ""), SampleByKind());
    LogDestroy(log);

    // A write that fails at any point: the operation says so, and the file
    // never passes as a saved log.
    ASSERT_GT(mem.writes, 10);
    for (int failAt = 0; failAt < mem.writes; ++failAt) {
        MemoryFiles m;
        // Exactly failAt writes succeed before the first failure.
        m.writesLeft = failAt;
        const LogFileIo fio = m.Io();
        LogHandle* w = LogCreate(0, "mem", 3, &fio);
        int failures = w == nullptr ? 1 : 0;
        if (w != nullptr) {
            // A failed write shows up as kLogErrArgument from an add or the save, or as a null
            // handle from the create.
            for (const Record& r : SampleRecords()) failures += Add(w, r) == kLogErrArgument;
            failures += LogSave(w, nullptr) == kLogErrArgument;
            LogDestroy(w);
        }
        EXPECT_GT(failures, 0) << failAt;
        m.writesLeft = 1 << 30;
        // With writes working again, the partly written file must still be refused when read.
        LogHandle* r = LogCreate(0, "mem", 5, &fio);
        EXPECT_EQ(r, nullptr) << failAt;
        LogDestroy(r);
    }
}

// ---- kvlog ----

struct RunResult {
    int status;
    std::string out, err;
};

class Kvlog : public UninstallLog {
protected:
    RunResult Run(const std::string& args)
    {
        const std::string out = PathOf("stdout.txt"), err = PathOf("stderr.txt");
        // KVLOG_PATH comes from the build. Output goes to files in the test directory, and a run
        // killed by a signal reports status -1.
        const int raw = std::system((std::string(KVLOG_PATH) + " " + args + " >" + out + " 2>" + err).c_str());
        const Bytes o = ReadBytes(out), e = ReadBytes(err);
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
    }

    // What kvlog must print for the sample log.  Offsets follow from the
    // layout (records from h + 1058, in the order added; the information
    // block after them); kind indexes are handed out per process, so they
    // are read from the file; the checksum is computed here.
    std::string Expected(const std::string& path, bool json)
    {
        const Bytes f = ReadBytes(path);
        const size_t h = 12 + kLogBannerLength;
        std::vector<size_t> offsets;
        // Offsets are computed from sizes: records begin after the reserved area, and each takes 2
        // length bytes, 8 fixed bytes and its fields. The information block begins right after the
        // last record.
        size_t at = h + kLogReservedSize;
        for (const Record& r : SampleRecords()) {
            offsets.push_back(at);
            size_t n = 2 + 8;
            if (r.mask & kLogFieldText) n += 2 + r.text.size();
            if (r.mask & kLogFieldNumber) n += 4;
            if (r.mask & kLogFieldList) { n += 2; for (const auto& i : r.items) n += 2 + i.size(); }
            at += n;
        }
        const size_t info = at;
        const Bytes table = Block(f, h + 32);
        // Walks the table entries (a 2-byte length, the name, 14 fixed bytes) and reads the 16-bit
        // index, 12 bytes past the name.
        auto indexOf = [&](int entry) {
            size_t p = 2;
            for (int i = 0; i < entry; ++i) p += 2 + U16(table, p) + 14;
            return std::to_string(U16(table, p + 2 + U16(table, p) + 12));
        };
        auto o = [&](int i) { return std::to_string(offsets[static_cast<size_t>(i)]); };
        char sum[16];
        std::snprintf(sum, sizeof sum, "0x%08X", LogChecksum(f.data(), f.size()));
        if (!json) {
            // 0x02010000 is printed in hex here and as its decimal 33619968 in the JSON.
            return std::string("version 0x02010000\n") +
                   "checksum " + sum + "\n" +
                   "banner \"" + kLogBanner + "\"\n" +
                   "header version 0x02010000 number5 7 flags 16 number7 3 records 6 info-block " + std::to_string(info) +
                   " kind-table " + std::to_string(h + 32) + "\n" +
                   "info 1 \"Demo Product\"\ninfo 2 \"1.0\"\ninfo 3 \"\"\ninfo 4 \"\\x02\"\ninfo 5 7\ninfo 6 16\ninfo 7 3\n"
                   "info 8 \"Software\\\\KvDemo\"\ninfo 9 \"Kv Team\"\ninfo 10 6\ninfo 11 \"KvDemo\"\ninfo 12 \"-x\"\ninfo 13 \"\"\n"
                   "kinds 4\n"
                   "kind \"CF\" index " + indexOf(0) + " records 3 first " + o(0) + " last " + o(5) + "\n" +
                   "  record " + o(0) + " mask 3 text \"C:\\\\Demo\\\\a.dll\" number 32\n" +
                   "  record " + o(2) + " mask 3 text \"C:\\\\Demo\\\\b \\\"q\\\".txt\" number 0\n" +
                   "  record " + o(5) + " mask 3 text \"C:\\\\Demo\\\\c.exe\" number 64\n" +
                   "kind \"CDR\" index " + indexOf(1) + " records 1 first " + o(1) + " last " + o(1) + "\n" +
                   "  record " + o(1) + " mask 1 text \"C:\\\\Demo\"\n" +
                   "kind \"SRK\" index " + indexOf(2) + " records 1 first " + o(3) + " last " + o(3) + "\n" +
                   "  record " + o(3) + " mask 6 number -1 list [\"-2147483646;Software\\\\KvDemo\", \"Path\", \"\"]\n" +
                   "kind \"INI\" index " + indexOf(3) + " records 1 first " + o(4) + " last " + o(4) + "\n" +
                   "  record " + o(4) + " mask 7 text \"C:\\\\Windows\\\\demo.ini\" number 96 list [\"Sect\", \"Key\", \"\\xE9\"]\n";
        }
        return std::string("{\n") +
               "  \"version\": 33619968,\n" +
               "  \"checksum\": " + std::to_string(LogChecksum(f.data(), f.size())) + ",\n" +
               "  \"banner\": \"" + kLogBanner + "\",\n" +
               "  \"header\": {\"version\": 33619968, \"number5\": 7, \"flags\": 16, \"number7\": 3, \"records\": 6, \"infoOffset\": " +
               std::to_string(info) + ", \"kindTableOffset\": " + std::to_string(h + 32) + "},\n" +
               "  \"info\": {\"1\": \"Demo Product\", \"2\": \"1.0\", \"3\": \"\", \"4\": \"\\u0002\", \"5\": 7, \"6\": 16, \"7\": 3, "
               "\"8\": \"Software\\\\KvDemo\", \"9\": \"Kv Team\", \"10\": 6, \"11\": \"KvDemo\", \"12\": \"-x\", \"13\": \"\"},\n" +
               "  \"kinds\": [\n" +
               "    {\"name\": \"CF\", \"index\": " + indexOf(0) + ", \"count\": 3, \"first\": " + o(0) + ", \"last\": " + o(5) + ", \"records\": [\n" +
               "      {\"offset\": " + o(0) + ", \"mask\": 3, \"text\": \"C:\\\\Demo\\\\a.dll\", \"number\": 32},\n" +
               "      {\"offset\": " + o(2) + ", \"mask\": 3, \"text\": \"C:\\\\Demo\\\\b \\\"q\\\".txt\", \"number\": 0},\n" +
               "      {\"offset\": " + o(5) + ", \"mask\": 3, \"text\": \"C:\\\\Demo\\\\c.exe\", \"number\": 64}\n" +
               "    ]},\n" +
               "    {\"name\": \"CDR\", \"index\": " + indexOf(1) + ", \"count\": 1, \"first\": " + o(1) + ", \"last\": " + o(1) + ", \"records\": [\n" +
               "      {\"offset\": " + o(1) + ", \"mask\": 1, \"text\": \"C:\\\\Demo\"}\n" +
               "    ]},\n" +
               "    {\"name\": \"SRK\", \"index\": " + indexOf(2) + ", \"count\": 1, \"first\": " + o(3) + ", \"last\": " + o(3) + ", \"records\": [\n" +
               "      {\"offset\": " + o(3) + ", \"mask\": 6, \"number\": -1, \"list\": [\"-2147483646;Software\\\\KvDemo\", \"Path\", \"\"]}\n" +
               "    ]},\n" +
               "    {\"name\": \"INI\", \"index\": " + indexOf(3) + ", \"count\": 1, \"first\": " + o(4) + ", \"last\": " + o(4) + ", \"records\": [\n" +
               "      {\"offset\": " + o(4) + ", \"mask\": 7, \"text\": \"C:\\\\Windows\\\\demo.ini\", \"number\": 96, \"list\": [\"Sect\", \"Key\", \"\\u00E9\"]}\n" +
               "    ]}\n" +
               "  ]\n" +
               "}\n";
    }
};

TEST_F(Kvlog, PrintsTheSampleLogAsTextAndJson)
{
    const std::string path = WriteSample();
    for (bool json : {false, true}) {
        const RunResult r = Run((json ? "--json " : "") + path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, Expected(path, json)) << (json ? "json" : "text");
    }
}

TEST_F(Kvlog, RefusesABadLogWithTheStoreCode)
{
    const std::string path = WriteSample();
    Bytes f = ReadBytes(path);
    // Flipping a byte in the middle of the file must give the checksum error, code -15, with the
    // store's own message.
    f[f.size() / 2] ^= 0x10;
    const std::string bad = PathOf("bad.kvu");
    WriteBytes(bad, f);
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {bad, 1, "kvlog: " + bad + ": error -15: " + LogErrorMessage(kLogErrChecksum) + "\n"},
        {"--json " + bad, 1, "kvlog: " + bad + ": error -15: " + LogErrorMessage(kLogErrChecksum) + "\n"},
        {PathOf("absent.kvu"), 1, "kvlog: " + PathOf("absent.kvu") + ": error -5: " + LogErrorMessage(kLogErrNoFile) + "\n"},
        {"", 2, "usage: kvlog [--json | --plan] LOGFILE\n"},
        {"--xml " + path, 2, "usage: kvlog [--json | --plan] LOGFILE\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        // Failures write nothing to standard output, only the one error line.
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace

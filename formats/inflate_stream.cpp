// Deflate decoding with a 64-bit bit buffer and two-level lookup tables.
//
// Bits: the stream is read least significant bit first.  `bits` holds the
// next `count` bits of the stream in its low end; a refill loads eight input
// bytes at once and advances the input only by the whole bytes that fit, so
// the bits above `count` are the stream's next bits too and loading them
// again later changes nothing.  Once the input has ended, zero bytes are
// added instead ("padding"); a stream that uses any of them was cut short.
//
// Tables: each code gets a primary table indexed by its first `root` bits.
// A code longer than that has a link entry in the primary table pointing
// to a subtable indexed by the following bits.  An entry says how many bits
// to drop, what the symbol is (literal, length, end of block, distance) and,
// for lengths and distances, the base value and the count of extra bits.
// Where two literal codes fit in the primary index together, the entry
// holds both, so text decodes two bytes per lookup.
//
// Output: decoded bytes go into a window buffer that also holds the last
// 32 KB before them; pieces are handed to the write callback when the
// buffer is nearly full, and what is still needed is moved to its front.
#include "formats/inflate_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/vpak_protocol.h"

namespace kvfmt {
namespace {

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kInputSize = 64 * 1024;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kCopySlack = 8;  // match copies write up to 7 bytes past their end
constexpr unsigned kMaxCodeBits = 15;

constexpr unsigned kLitRootBits = 12;
constexpr unsigned kDistRootBits = 8;
constexpr unsigned kCodeLengthBits = 7;

// Entry layout (bits 0-7: bits to drop; 8-11: extra bits or subtable
// index bits; 12-15: kind; 16-31: value).  Literal kinds have the top bit
// of the kind set; a pair entry (two literals whose codes fit in the
// primary index together, the first in bits 16-23) has the low bit set
// too, so the count of bytes it gives is 1 + that bit.
constexpr uint32_t kKindMask = 0xF000;
constexpr uint32_t kLiteralBit = 0x8000;
constexpr uint32_t kLiteral = 0x8000;
constexpr uint32_t kLiteralPair = 0x9000;
constexpr uint32_t kLength = 0x2000;
constexpr uint32_t kEndOfBlock = 0x3000;
constexpr uint32_t kLink = 0x4000;
constexpr uint32_t kDistance = 0x5000;
constexpr uint32_t kInvalid = 0x6000;

constexpr uint32_t Entry(uint32_t kind, unsigned drop, unsigned extra, uint32_t value)
{
    return kind | drop | (extra << 8) | (value << 16);
}

// Primary entries plus one subtable of 2^(15 - root) entries for each
// distinct primary index a long code can have (at most one per symbol).
constexpr unsigned kLitTableSize = (1u << kLitRootBits) + 288 * (1u << (kMaxCodeBits - kLitRootBits));
constexpr unsigned kDistTableSize = (1u << kDistRootBits) + 32 * (1u << (kMaxCodeBits - kDistRootBits));

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { kLitLen, kDistance, kCodeLength };

uint32_t SymbolEntry(Alphabet alphabet, unsigned symbol, unsigned drop)
{
    switch (alphabet) {
    case Alphabet::kLitLen:
        if (symbol < 256) return Entry(kLiteral, drop, 0, symbol);
        if (symbol == 256) return Entry(kEndOfBlock, drop, 0, 0);
        if (symbol < 286) return Entry(kLength, drop, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
        return Entry(kInvalid, drop, 0, 0);
    case Alphabet::kDistance:
        if (symbol < 30) return Entry(kDistance, drop, kDistExtra[symbol], kDistBase[symbol]);
        return Entry(kInvalid, drop, 0, 0);
    case Alphabet::kCodeLength:
        break;
    }
    return Entry(kLiteral, drop, 0, symbol);
}

unsigned Reverse(unsigned code, unsigned length)
{
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds the table for `count` code lengths.  Over-subscribed codes are
// refused; so is an incomplete code, except a single code of one bit (and,
// for distances, no code at all), which valid streams may hold.  Unused
// entries decode as invalid.  For literals and lengths, a primary entry
// whose literal leaves room in the index for a second literal's whole code
// becomes a pair entry.
bool BuildTable(const uint8_t* lengths, unsigned count, Alphabet alphabet, unsigned root, uint32_t* table)
{
    unsigned perLength[kMaxCodeBits + 1] = {};
    for (unsigned i = 0; i < count; ++i) perLength[lengths[i]]++;
    unsigned longest = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
        if (perLength[len]) longest = len;
    perLength[0] = 0;
    const uint32_t invalid = Entry(kInvalid, 1, 0, 0);
    std::fill(table, table + (1u << root), invalid);
    if (longest == 0) {
        // No distance codes: a block of literals only.  No code-length
        // codes: every symbol then reads as a zero length of one bit, as
        // zlib reads it, so the block fails for its missing end-of-block
        // code, or as cut short, exactly when zlib's decoder says so.
        if (alphabet == Alphabet::kCodeLength) std::fill(table, table + (1u << root), Entry(kLiteral, 1, 0, 0));
        return alphabet != Alphabet::kLitLen;
    }
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - static_cast<int>(perLength[len]);
        if (left < 0) return false;
    }
    if (left > 0 && (alphabet == Alphabet::kCodeLength || longest != 1)) return false;

    unsigned next[kMaxCodeBits + 2] = {};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        code = (code + perLength[len - 1]) << 1;
        next[len] = code;
    }
    next[0] = 0;
    const unsigned subBits = longest > root ? longest - root : 0;
    unsigned subtableEnd = 1u << root;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        unsigned len = lengths[symbol];
        if (len == 0) continue;
        unsigned reversed = Reverse(next[len]++, len);
        if (len <= root) {
            uint32_t entry = SymbolEntry(alphabet, symbol, len);
            for (unsigned i = reversed; i < (1u << root); i += 1u << len) table[i] = entry;
            continue;
        }
        unsigned primary = reversed & ((1u << root) - 1);
        if ((table[primary] & kKindMask) != kLink) {
            table[primary] = Entry(kLink, root, subBits, subtableEnd);
            std::fill(table + subtableEnd, table + subtableEnd + (1u << subBits), invalid);
            subtableEnd += 1u << subBits;
        }
        uint32_t base = table[primary] >> 16;
        unsigned subLen = len - root;
        uint32_t entry = SymbolEntry(alphabet, symbol, subLen);
        for (unsigned i = reversed >> root; i < (1u << subBits); i += 1u << subLen) table[base + i] = entry;
    }
    if (alphabet == Alphabet::kLitLen) {
        // From the top down: the second literal's entry, at a lower index,
        // is still a single literal when it is read.
        for (unsigned i = (1u << root); i-- > 0;) {
            const uint32_t first = table[i];
            if ((first & kKindMask) != kLiteral) continue;
            const unsigned firstBits = first & 0xFF;
            const uint32_t second = table[i >> firstBits];
            if ((second & kKindMask) != kLiteral || firstBits + (second & 0xFF) > root) continue;
            table[i] = kLiteralPair | (firstBits + (second & 0xFF)) | ((first >> 16) << 16) | ((second >> 16) << 24);
        }
    }
    return true;
}

// Adds the next eight input bytes above the `count` bits held and moves
// the input on by the whole bytes that fit; needs eight readable bytes.
inline void LoadEight(uint64_t& bits, unsigned& count, const uint8_t*& in)
{
    uint64_t word;
    std::memcpy(&word, in, 8);
    bits |= word << count;
    in += (63 - count) >> 3;
    count |= 56;
}

// The entry a link entry points to: drops the primary index bits and
// looks up the following bits in the link's subtable.
inline uint32_t FollowLink(uint32_t link, const uint32_t* table, unsigned root, uint64_t& bits, unsigned& count)
{
    bits >>= root;
    count -= root;
    return table[(link >> 16) + (bits & ((1u << ((link >> 8) & 15)) - 1))];
}

class Decoder {
public:
    Decoder(const InflateIo& io, uint32_t pieceSize, uint8_t* input, uint8_t* window, size_t windowBytes)
        : io_(io), piece_(pieceSize), input_(input), in_(input), inEnd_(input), window_(window), out_(window),
          emit_(window), outLimit_(window + windowBytes - kMaxMatch - kCopySlack)
    {
    }

    int Run();

private:
    // Tables of the current block: a dynamic block's own, or the fixed
    // code's, built again when a fixed block follows a dynamic one.
    uint32_t lit_[kLitTableSize];
    uint32_t dist_[kDistTableSize];
    bool fixedBuilt_ = false;

    int Refill()
    {
        if (inEnd_ - in_ >= 8) {
            LoadEight(bits_, count_, in_);
            return 0;
        }
        return SlowRefill();
    }
    int SlowRefill();
    int ReadMore();
    void Drop(unsigned n)
    {
        bits_ >>= n;
        count_ -= n;
    }
    bool PaddingUsed() const { return padBytes_ * 8 > count_; }
    int Corrupt() const { return PaddingUsed() ? kVpakErrTruncated : kVpakErrCorrupt; }
    int Emit(const uint8_t* data, uint32_t size)
    {
        adler_ = Adler32(adler_, data, size);
        return io_.write(io_.context, data, size);
    }
    int EmitWholePieces();
    int Flush();
    int Header();
    int Stored();
    int Dynamic();
    int Codes(const uint32_t* lit, const uint32_t* dist);
    int Trailer();

    const InflateIo& io_;
    const uint32_t piece_;
    uint8_t* const input_;
    const uint8_t* in_;
    const uint8_t* inEnd_;
    bool endOfInput_ = false;
    uint32_t padBytes_ = 0;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    uint8_t* const window_;
    uint8_t* out_;
    uint8_t* emit_;
    uint8_t* const outLimit_;
    uint32_t maxDistance_ = kWindowSize;
    uint32_t adler_ = 1;
};

// Asks the read callback for more input, keeping the bytes not yet taken.
int Decoder::ReadMore()
{
    size_t kept = static_cast<size_t>(inEnd_ - in_);
    std::memmove(input_, in_, kept);
    uint32_t asked = kInputSize - static_cast<uint32_t>(kept);
    uint32_t length = asked;
    int rc = io_.read(io_.context, input_ + kept, &length);
    if (rc != 0) return rc;
    if (length > asked) return kVpakErrCallbackLength;
    in_ = input_;
    inEnd_ = input_ + kept + length;
    if (length == 0) endOfInput_ = true;
    return 0;
}

int Decoder::SlowRefill()
{
    while (!endOfInput_ && inEnd_ - in_ < 8) {
        int rc = ReadMore();
        if (rc != 0) return rc;
    }
    if (inEnd_ - in_ >= 8) return Refill();
    // The last few bytes, then padding: one byte at a time, over clean bits.
    if (count_ < 64) bits_ &= (uint64_t{1} << count_) - 1;
    while (count_ <= 56) {
        if (in_ < inEnd_) {
            bits_ |= uint64_t{*in_++} << count_;
        } else if (++padBytes_ > 8) {
            // More than the bit buffer holds: bits past the end were used.
            return kVpakErrTruncated;
        }
        count_ += 8;
    }
    return 0;
}

// Hands every whole piece decoded so far to the write callback.
int Decoder::EmitWholePieces()
{
    while (static_cast<size_t>(out_ - emit_) >= piece_) {
        int rc = Emit(emit_, piece_);
        if (rc != 0) return rc;
        emit_ += piece_;
    }
    return 0;
}

// Makes room in the window: whole pieces leave, then the last 32 KB (and
// whatever has not left yet) move to the front.
int Decoder::Flush()
{
    if (PaddingUsed()) return kVpakErrTruncated;
    int rc = EmitWholePieces();
    if (rc != 0) return rc;
    size_t produced = static_cast<size_t>(out_ - window_);
    if (produced <= kWindowSize) return 0;
    size_t from = std::min(static_cast<size_t>(emit_ - window_), produced - kWindowSize);
    std::memmove(window_, window_ + from, produced - from);
    out_ -= from;
    emit_ -= from;
    return 0;
}

int Decoder::Header()
{
    int rc = Refill();
    if (rc != 0) return rc;
    unsigned cmf = bits_ & 0xFF, flg = (bits_ >> 8) & 0xFF;
    Drop(16);
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0) return Corrupt();
    if (flg & 0x20) {
        // A preset dictionary is never used on our media: the stream is
        // refused, once its dictionary's four-byte check is there (a
        // stream cut before it is a cut stream, as zlib reports it).
        Drop(32);
        return Corrupt();
    }
    maxDistance_ = 1u << ((cmf >> 4) + 8);
    return 0;
}

int Decoder::Stored()
{
    Drop(count_ & 7);
    int rc = Refill();
    if (rc != 0) return rc;
    uint32_t length = bits_ & 0xFFFF, check = (bits_ >> 16) & 0xFFFF;
    Drop(32);
    if (length != (~check & 0xFFFF)) return Corrupt();
    // Whole bytes already in the bit buffer first, then straight from the input.
    while (length > 0 && count_ >= 8) {
        if (out_ >= outLimit_ && (rc = Flush()) != 0) return rc;
        *out_++ = static_cast<uint8_t>(bits_);
        Drop(8);
        --length;
    }
    if (length == 0) return 0;
    bits_ = 0;  // the bits above count_ are the input bytes copied below
    while (length > 0) {
        if (out_ >= outLimit_ && (rc = Flush()) != 0) return rc;
        if (in_ == inEnd_) {
            if (endOfInput_) return kVpakErrTruncated;
            if ((rc = ReadMore()) != 0) return rc;
            continue;
        }
        size_t n = std::min({static_cast<size_t>(length), static_cast<size_t>(inEnd_ - in_),
                             static_cast<size_t>(outLimit_ - out_)});
        std::memcpy(out_, in_, n);
        out_ += n;
        in_ += n;
        length -= static_cast<uint32_t>(n);
    }
    return 0;
}

int Decoder::Dynamic()
{
    int rc = Refill();
    if (rc != 0) return rc;
    unsigned litCount = (bits_ & 31) + 257, distCount = ((bits_ >> 5) & 31) + 1, clCount = ((bits_ >> 10) & 15) + 4;
    Drop(14);
    if (litCount > 286 || distCount > 30) return Corrupt();
    uint8_t clLengths[19] = {};
    for (unsigned i = 0; i < clCount; ++i) {
        if (count_ < 3 && (rc = Refill()) != 0) return rc;
        clLengths[kCodeLengthOrder[i]] = bits_ & 7;
        Drop(3);
    }
    uint32_t clTable[1u << kCodeLengthBits];
    if (!BuildTable(clLengths, 19, Alphabet::kCodeLength, kCodeLengthBits, clTable)) return Corrupt();

    uint8_t lengths[286 + 30] = {};
    const unsigned total = litCount + distCount;
    for (unsigned i = 0; i < total;) {
        if (count_ < kCodeLengthBits + 7 && (rc = Refill()) != 0) return rc;
        uint32_t e = clTable[bits_ & ((1u << kCodeLengthBits) - 1)];
        if ((e & kKindMask) == kInvalid) return Corrupt();
        Drop(e & 0xFF);
        unsigned symbol = e >> 16;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            // The repeat count is read before the check, as zlib reads it,
            // so a stream cut inside it is reported as cut.
            repeat = 3 + (bits_ & 3);
            Drop(2);
            if (i == 0) return Corrupt();
            value = lengths[i - 1];
        } else if (symbol == 17) {
            repeat = 3 + (bits_ & 7);
            Drop(3);
        } else {
            repeat = 11 + (bits_ & 127);
            Drop(7);
        }
        if (i + repeat > total) return Corrupt();
        std::memset(lengths + i, value, repeat);
        i += repeat;
    }
    if (lengths[256] == 0) return Corrupt();
    fixedBuilt_ = false;
    if (!BuildTable(lengths, litCount, Alphabet::kLitLen, kLitRootBits, lit_)) return Corrupt();
    if (!BuildTable(lengths + litCount, distCount, Alphabet::kDistance, kDistRootBits, dist_)) return Corrupt();
    return Codes(lit_, dist_);
}

// Decodes literals and matches up to the end of the block.  One refill
// covers a whole match: at most 15 + 5 bits of length and 15 + 13 of
// distance.  The bit buffer and the positions live in locals here (stores
// through the output pointer could otherwise alias the members), and go
// back to the members around every call that uses them.
int Decoder::Codes(const uint32_t* lit, const uint32_t* dist)
{
    constexpr uint64_t kLitMask = (1u << kLitRootBits) - 1;
    constexpr uint64_t kDistMask = (1u << kDistRootBits) - 1;
    uint64_t bits = bits_;
    unsigned count = count_;
    uint8_t* out = out_;
    const uint8_t* in = in_;
    const uint8_t* inEnd = inEnd_;
    uint8_t* const limit = outLimit_;
    uint8_t* const window = window_;
    const size_t maxDistance = maxDistance_;
    int rc = 0;
    auto save = [&] {
        bits_ = bits;
        count_ = count;
        out_ = out;
        in_ = in;
    };
    auto load = [&] {
        bits = bits_;
        count = count_;
        out = out_;
        in = in_;
        inEnd = inEnd_;  // a refill may have read more input
    };
    for (;;) {
        if (out >= limit) {
            save();
            if ((rc = Flush()) != 0) return rc;
            load();
        }
        if (count < 48) {
            if (inEnd - in >= 8) {
                LoadEight(bits, count, in);
            } else {
                save();
                if ((rc = SlowRefill()) != 0) return rc;
                load();
            }
        }
        uint32_t e = lit[bits & kLitMask];
        if (e & kLiteralBit) {
            // Up to four literal entries (one or two bytes each) on one
            // refill: the loop starts with at least 48 bits, and an entry
            // of the primary table takes at most kLitRootBits of them.
            // Both bytes are stored; a single literal's second is
            // overwritten by what follows (the window has room past the
            // limit).
            auto put = [&](uint32_t entry) {
                bits >>= entry & 0xFF;
                count -= entry & 0xFF;
                const uint16_t pair = static_cast<uint16_t>(entry >> 16);
                std::memcpy(out, &pair, 2);
                out += 1 + ((entry >> 12) & 1);
            };
            put(e);
            e = lit[bits & kLitMask];
            if (!(e & kLiteralBit)) continue;
            put(e);
            e = lit[bits & kLitMask];
            if (!(e & kLiteralBit)) continue;
            put(e);
            e = lit[bits & kLitMask];
            if (!(e & kLiteralBit)) continue;
            put(e);
            continue;
        }
        if ((e & kKindMask) == kLink) e = FollowLink(e, lit, kLitRootBits, bits, count);
        bits >>= e & 0xFF;
        count -= e & 0xFF;
        uint32_t kind = e & kKindMask;
        if (kind == kLiteral) {
            *out++ = static_cast<uint8_t>(e >> 16);
            continue;
        }
        if (kind != kLength) {
            save();
            if (kind == kEndOfBlock) return 0;
            return Corrupt();
        }
        unsigned extra = (e >> 8) & 15;
        uint32_t length = (e >> 16) + static_cast<uint32_t>(bits & ((1u << extra) - 1));
        bits >>= extra;
        count -= extra;
        uint32_t d = dist[bits & kDistMask];
        if ((d & kKindMask) == kLink) d = FollowLink(d, dist, kDistRootBits, bits, count);
        bits >>= d & 0xFF;
        count -= d & 0xFF;
        if ((d & kKindMask) != kDistance) {
            save();
            return Corrupt();
        }
        extra = (d >> 8) & 15;
        uint32_t distance = (d >> 16) + static_cast<uint32_t>(bits & ((1u << extra) - 1));
        bits >>= extra;
        count -= extra;
        if (distance > static_cast<size_t>(out - window) || distance > maxDistance) {
            save();
            return Corrupt();
        }
        const uint8_t* from = out - distance;
        uint8_t* end = out + length;
        if (distance >= 8) {
            uint8_t* to = out;
            do {
                std::memcpy(to, from, 8);
                to += 8;
                from += 8;
            } while (to < end);
        } else if (distance == 1) {
            std::memset(out, *from, length);
        } else {
            for (uint8_t* to = out; to < end;) *to++ = *from++;
        }
        out = end;
    }
}

// The Adler-32 check after the last block, then the end of the input.
int Decoder::Trailer()
{
    Drop(count_ & 7);
    int rc = Refill();
    if (rc != 0) return rc;
    uint32_t expected = static_cast<uint32_t>((bits_ & 0xFF) << 24 | ((bits_ >> 8) & 0xFF) << 16 |
                                              ((bits_ >> 16) & 0xFF) << 8 | ((bits_ >> 24) & 0xFF));
    Drop(32);
    if (PaddingUsed()) return kVpakErrTruncated;
    uint32_t adler = Adler32(adler_, emit_, static_cast<size_t>(out_ - emit_));
    if (adler != expected) return kVpakErrCorrupt;
    if (count_ / 8 > padBytes_ || in_ != inEnd_) return kVpakErrTrailing;
    if (!endOfInput_) {
        uint32_t length = kInputSize;
        rc = io_.read(io_.context, input_, &length);
        if (rc != 0) return rc;
        if (length > kInputSize) return kVpakErrCallbackLength;
        if (length != 0) return kVpakErrTrailing;
    }
    return 0;
}

int Decoder::Run()
{
    int rc = Header();
    if (rc != 0) return rc;
    for (bool last = false; !last;) {
        if (count_ < 3 && (rc = Refill()) != 0) return rc;
        last = (bits_ & 1) != 0;
        unsigned type = (bits_ >> 1) & 3;
        Drop(3);
        if (type == 0) {
            rc = Stored();
        } else if (type == 1) {
            if (!fixedBuilt_) {
                uint8_t lengths[288 + 32];
                std::fill(lengths, lengths + 144, 8);
                std::fill(lengths + 144, lengths + 256, 9);
                std::fill(lengths + 256, lengths + 280, 7);
                std::fill(lengths + 280, lengths + 288, 8);
                std::fill(lengths + 288, lengths + 320, 5);
                BuildTable(lengths, 288, Alphabet::kLitLen, kLitRootBits, lit_);
                BuildTable(lengths + 288, 32, Alphabet::kDistance, kDistRootBits, dist_);
                fixedBuilt_ = true;
            }
            rc = Codes(lit_, dist_);
        } else if (type == 2) {
            rc = Dynamic();
        } else {
            rc = Corrupt();
        }
        if (rc != 0) return rc;
    }
    // Whole pieces leave as soon as the data is decoded; the last, partial
    // one only after the check.
    if (PaddingUsed()) return kVpakErrTruncated;
    if ((rc = EmitWholePieces()) != 0) return rc;
    if ((rc = Trailer()) != 0) return rc;
    if (out_ > emit_) return io_.write(io_.context, emit_, static_cast<uint32_t>(out_ - emit_));
    return 0;
}

}  // namespace

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size)
{
    constexpr uint32_t kBase = 65521;
    constexpr size_t kRun = 5552;  // longest run before the sums could overflow 32 bits
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
#if defined(__SSE2__)
    // Sixteen bytes at a time.  Over a run of blocks starting from a0:
    //   b += 16 * blocks * a0 + 16 * (sum over blocks of the byte sums
    //        before it) + (sum of each byte times 16 - its place);
    //   a += sum of all bytes.
    // The lanes hold at most a few hundred million over one run.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsLow = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
    const __m128i weightsHigh = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    while (size >= 16) {
        const size_t blocks = std::min(size, kRun) / 16;
        __m128i sums = zero, sumsBefore = zero, weighted = zero;
        for (size_t k = 0; k < blocks; ++k, data += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            sumsBefore = _mm_add_epi32(sumsBefore, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLow));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHigh));
        }
        size -= blocks * 16;
        alignas(16) uint32_t lanes[12];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), sumsBefore);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), weighted);
        const uint64_t byteSum = uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
        const uint64_t before = uint64_t{lanes[4]} + lanes[5] + lanes[6] + lanes[7];
        const uint64_t weightSum = uint64_t{lanes[8]} + lanes[9] + lanes[10] + lanes[11];
        b = static_cast<uint32_t>((b + 16 * blocks * uint64_t{a} + 16 * before + weightSum) % kBase);
        a = static_cast<uint32_t>((a + byteSum) % kBase);
    }
#endif
    while (size > 0) {
        size_t run = std::min(size, kRun);
        size -= run;
        for (; run >= 8; run -= 8, data += 8) {
            a += data[0]; b += a;
            a += data[1]; b += a;
            a += data[2]; b += a;
            a += data[3]; b += a;
            a += data[4]; b += a;
            a += data[5]; b += a;
            a += data[6]; b += a;
            a += data[7]; b += a;
        }
        for (; run > 0; --run) {
            a += *data++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return (b << 16) | a;
}

int InflateZlibStream(const InflateIo& io, uint32_t pieceSize)
{
    if (pieceSize == 0) return kVpakErrIncomplete;
    // The window: 32 KB of history, room for at least 64 KB of new output
    // (or one piece, if larger), the longest match and the copy slack.
    const size_t windowBytes = kWindowSize + std::max<size_t>(pieceSize, 64 * 1024) + kMaxMatch + kCopySlack;
    uint8_t* input = new (std::nothrow) uint8_t[kInputSize];
    uint8_t* window = new (std::nothrow) uint8_t[windowBytes];
    Decoder* decoder = (input && window) ? new (std::nothrow) Decoder(io, pieceSize, input, window, windowBytes)
                                         : nullptr;
    int rc = decoder ? decoder->Run() : kVpakErrMemory;
    delete decoder;
    delete[] window;
    delete[] input;
    return rc;
}

}  // namespace kvfmt

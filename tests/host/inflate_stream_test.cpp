// The compression library's own decoder against zlib's inflate: streams of
// every block type, window size and compression level give the same bytes,
// read in pieces of any size and written in pieces of any size; damaged,
// cut and over-long streams fail with the same code zlib's decoder gives
// them, and never write what follows the damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/inflate_stream.h"
#include "formats/vpak_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the library's streaming zlib decoder against zlib's own inflate. Source feeds the
// compressed bytes through ReadPiece in a chosen rhythm of read sizes, and collects the output
// through WritePiece. Ours runs InflateZlibStream with those callbacks and checks that the output
// arrives in whole pieces. Zlib gives the reference output and maps zlib's result onto the
// library's error codes. Deflate builds streams of each block type, window size and level from the
// Mixed and Random test data. The tests then compare the outputs and codes, damage streams, fail
// the callbacks on purpose, and compare Adler32 with zlib's adler32.
struct Source {
    const Bytes* data = nullptr;
    size_t at = 0;
    std::vector<uint32_t> pieces;  // read sizes, in turn; empty: whatever is asked
    size_t call = 0;
    Bytes written;
    std::vector<uint32_t> writes;
};

// Serves the next bytes from data[at]. When pieces is not empty, each request is capped by the
// next entry in turn: with {7, 3} and 100 asked, the reads give 7, 3, 7, 3 and so on. At the end
// of the data it reports length 0 with result 0, which the decoder must treat as end of input.
int ReadPiece(void* context, uint8_t* buffer, uint32_t* length)
{
    auto* s = static_cast<Source*>(context);
    uint32_t n = *length;
    if (!s->pieces.empty()) n = std::min(n, s->pieces[s->call++ % s->pieces.size()]);
    n = static_cast<uint32_t>(std::min<size_t>(n, s->data->size() - s->at));
    if (n != 0) std::memcpy(buffer, s->data->data() + s->at, n);
    s->at += n;
    *length = n;
    return 0;
}

// Keeps every output byte, and the size of each call separately, so that Ours can check how the
// output was split into pieces.
int WritePiece(void* context, const uint8_t* data, uint32_t length)
{
    auto* s = static_cast<Source*>(context);
    s->written.insert(s->written.end(), data, data + length);
    s->writes.push_back(length);
    return 0;
}

struct Outcome {
    int code;
    Bytes written;
};

// Decodes stream and returns the result code with everything written so far.
Outcome Ours(const Bytes& stream, uint32_t pieceSize, std::vector<uint32_t> readPieces = {})
{
    Source s;
    s.data = &stream;
    s.pieces = std::move(readPieces);
    kvfmt::InflateIo io{&ReadPiece, &WritePiece, &s};
    int code = kvfmt::InflateZlibStream(io, pieceSize);
    // Every write but the last must be exactly pieceSize. The condition i + 1 < size skips the
    // last write and avoids wrapping around when nothing was written.
    for (size_t i = 0; i + 1 < s.writes.size(); ++i) EXPECT_EQ(s.writes[i], pieceSize) << "piece " << i;
    if (!s.writes.empty()) {
        EXPECT_LE(s.writes.back(), pieceSize);
    }
    return {code, s.written};
}

// What zlib's streaming inflate makes of the same input, with the library's
// rules: input ends exactly where the stream does, a failed check is
// corruption, input that ends early is truncation.
Outcome Zlib(const Bytes& stream)
{
    z_stream zs{};
    inflateInit(&zs);
    // This is only a starting size; the loop doubles the buffer whenever inflate fills it.
    Bytes out(stream.size() * 4 + 1024);
    size_t produced = 0;
    zs.next_in = const_cast<Bytes::value_type*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    int code = 0;
    for (;;) {
        if (produced == out.size()) out.resize(out.size() * 2);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(out.size() - produced);
        int z = inflate(&zs, Z_NO_FLUSH);
        // produced is worked out from what inflate left unused, so it covers both a full buffer
        // and a partial one.
        produced = out.size() - zs.avail_out;
        if (z == Z_STREAM_END) {
            // The stream ended but input is left over, as when a second stream or a stray byte
            // follows. This is reported as trailing data, not as success.
            code = zs.avail_in != 0 ? kVpakErrTrailing : 0;
            break;
        }
        if (z == Z_OK) continue;
        // No progress was possible although output space was free, so the input ran out before the
        // stream ended, which is truncation.
        if (z == Z_BUF_ERROR && zs.avail_out != 0) {
            code = kVpakErrTruncated;
            break;
        }
        // No progress because the output is full: go round again, and the check at the top of the
        // loop grows the buffer.
        if (z == Z_BUF_ERROR) continue;
        // Any other result, such as a data error or a request for a preset dictionary, counts as
        // corruption.
        code = kVpakErrCorrupt;
        break;
    }
    inflateEnd(&zs);
    out.resize(produced);
    return {code, out};
}

Bytes Deflate(const Bytes& data, int level, int windowBits = 15, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, windowBits, 9, strategy), Z_OK);
    // deflateBound plus some spare room lets the single Z_FINISH call below finish the whole
    // stream, which the EXPECT checks.
    Bytes out(deflateBound(&zs, data.size()) + 64);
    zs.next_in = const_cast<Bytes::value_type*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Text with long and short repeats, base64-like letters, runs and noise.
Bytes Mixed(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(size);
    const char* words[] = {"setup ", "engine ", "volume ", "cabinet ", "\r\n", "component ", "file "};
    while (b.size() < size) {
        switch (rng() % 5) {
        case 0:
            for (const char* w = words[rng() % 7]; *w; ++w) b.push_back(static_cast<uint8_t>(*w));
            break;
        case 1:
            for (int i = 0; i < 40; ++i) b.push_back(static_cast<uint8_t>("ABCDEFGHabcdefgh0123+/"[rng() % 22]));
            break;
        case 2:
            b.insert(b.end(), rng() % 300, static_cast<uint8_t>(rng()));
            break;
        case 3:
            for (int i = 0; i < 30; ++i) b.push_back(static_cast<uint8_t>(rng()));
            break;
        default:
            if (b.size() > 10) {
                size_t back = 1 + rng() % std::min<size_t>(b.size(), 40000);
                size_t len = 3 + rng() % 300;
                for (size_t i = 0; i < len; ++i) b.push_back(b[b.size() - back]);
            }
        }
    }
    // The last turn can go past size, so the data is cut back to it.
    b.resize(size);
    return b;
}

Bytes Random(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

TEST(InflateStream, ExpandsWhatZlibCompressedInEveryForm)
{
    struct Case {
        const char* name;
        Bytes data;
        int level, windowBits, strategy;
    };
    const Case cases[] = {
        {"empty", {}, 6, 15, Z_DEFAULT_STRATEGY},
        {"one byte", {'x'}, 6, 15, Z_DEFAULT_STRATEGY},
        {"mixed, default", Mixed(300000, 1), 6, 15, Z_DEFAULT_STRATEGY},
        {"mixed, fastest", Mixed(200000, 2), 1, 15, Z_DEFAULT_STRATEGY},
        {"mixed, best", Mixed(200000, 3), 9, 15, Z_DEFAULT_STRATEGY},
        {"mixed, stored blocks", Mixed(150000, 4), 0, 15, Z_DEFAULT_STRATEGY},
        {"mixed, fixed code", Mixed(150000, 5), 6, 15, Z_FIXED},
        {"mixed, literals only", Mixed(150000, 6), 6, 15, Z_HUFFMAN_ONLY},
        {"mixed, runs", Mixed(150000, 7), 6, 15, Z_RLE},
        {"mixed, 512-byte window", Mixed(100000, 8), 6, 9, Z_DEFAULT_STRATEGY},
        {"random (stored by deflate)", Random(200000, 9), 6, 15, Z_DEFAULT_STRATEGY},
        {"zeros", Bytes(500000, 0), 9, 15, Z_DEFAULT_STRATEGY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = Deflate(c.data, c.level, c.windowBits, c.strategy);
        struct Way {
            uint32_t pieceSize;
            std::vector<uint32_t> reads;
        };
        // The five ways are: the decoder's own read sizes; one byte per read; one-byte output
        // pieces with reads of 7 and 3; reads of a cap above anything asked alternating with reads
        // of 5; and a piece of 200000 bytes.
        const Way ways[] = {{32000, {}}, {32000, {1}}, {1, {7, 3}}, {4096, {65536, 5}}, {200000, {}}};
        for (const Way& w : ways) {
            SCOPED_TRACE(testing::Message() << "pieces of " << w.pieceSize << ", " << w.reads.size() << " read sizes");
            Outcome ours = Ours(stream, w.pieceSize, w.reads);
            EXPECT_EQ(ours.code, 0);
            EXPECT_TRUE(ours.written == c.data) << ours.written.size() << " of " << c.data.size() << " bytes";
        }
    }
}

// Every damage gives zlib's verdict; output only ever holds correct bytes
// and the last, partial piece never leaves on a failure.
TEST(InflateStream, DamagedStreamsFailAsZlibSaysWithoutWritingPastTheDamage)
{
    const Bytes data = Mixed(120000, 11);
    const Bytes stream = Deflate(data, 6);
    const Bytes fixedStream = Deflate(Mixed(5000, 12), 6, 15, Z_FIXED);
    std::mt19937 rng(12345);
    std::vector<std::pair<std::string, Bytes>> inputs;
    // Cuts 0 to 3 end inside the two-byte zlib header or just after it. The last three cuts fall
    // in the four-byte Adler-32 trailer or, at size - 5, in the data just before it.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, stream.size() / 2, stream.size() - 5,
                       stream.size() - 4, stream.size() - 1})
        inputs.push_back({"cut at " + std::to_string(cut), Bytes(stream.begin(), stream.begin() + cut)});
    // Two of every three flips damage the default stream and one in three damages the fixed-code
    // stream. Odd turns keep the flip within the first 200 bytes.
    for (int i = 0; i < 300; ++i) {
        const Bytes& base = i % 3 ? stream : fixedStream;
        Bytes damaged = base;
        size_t at = rng() % damaged.size();
        if (i % 2) at = rng() % std::min<size_t>(damaged.size(), 200);  // often in the block headers
        damaged[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        inputs.push_back({"bit flipped at " + std::to_string(at), damaged});
    }
    Bytes twice = stream;
    twice.insert(twice.end(), stream.begin(), stream.end());
    inputs.push_back({"a second stream follows", twice});
    Bytes stray = stream;
    stray.push_back('x');
    inputs.push_back({"a stray byte follows", stray});
    inputs.push_back({"preset dictionary asked for", {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01}});
    inputs.push_back({"preset dictionary asked for, cut before its check", {0x78, 0xBB, 0x00}});
    inputs.push_back({"block type 3", {0x78, 0x9C, 0x07, 0x00}});
    // A dynamic block whose code-length code has no codes at all, cut short
    // and whole: zlib reads such a block to its end before failing it.
    inputs.push_back({"empty code-length code, cut short", {0x78, 0x9C, 0x5C, 0x00, 0x00, 0x00, 0x09, 0x0A, 0x3F}});
    Bytes emptyCodes = {0x78, 0x9C, 0x5C, 0x00, 0x00, 0x00};
    emptyCodes.resize(100, 0);
    inputs.push_back({"empty code-length code", emptyCodes});

    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        Outcome reference = Zlib(input);
        // Both piece sizes use reads of 1000 bytes, so the damage is found partway through the
        // input.
        for (uint32_t piece : {32000u, 1000u}) {
            Outcome ours = Ours(input, piece, {1000});
            EXPECT_EQ(ours.code, reference.code);
            if (reference.code == 0) {
                EXPECT_TRUE(ours.written == reference.written);
            } else {
                // On failure only whole pieces may have left the decoder, and they must be an
                // exact prefix of zlib's output, even when zlib itself wrote more before it
                // stopped.
                EXPECT_EQ(ours.written.size() % piece, 0u) << "a partial piece was written";
                ASSERT_LE(ours.written.size(), reference.written.size());
                EXPECT_TRUE(std::equal(ours.written.begin(), ours.written.end(), reference.written.begin()));
            }
        }
    }
}

// Callback failures end the decoding with their own code; a read that
// gives more than it was asked for is the library's length error.
TEST(InflateStream, CallbackResultsEndTheDecoding)
{
    const Bytes data = Mixed(200000, 21);
    const Bytes stream = Deflate(data, 6);
    // Wraps a Source with counters, so that the nth read or write can return code instead of doing
    // its work. readTooMuch reports one byte more than was asked for.
    struct Failing {
        Source source;
        int readFailsAt = -1, writeFailsAt = -1, code = 0;
        bool readTooMuch = false;
        int reads = 0, writes = 0;
    };
    auto read = [](void* context, uint8_t* buffer, uint32_t* length) -> int {
        auto* f = static_cast<Failing*>(context);
        if (f->reads++ == f->readFailsAt) return f->code;
        uint32_t asked = *length;
        int rc = ReadPiece(&f->source, buffer, length);
        if (f->readTooMuch) *length = asked + 1;
        return rc;
    };
    auto write = [](void* context, const uint8_t* data, uint32_t length) -> int {
        auto* f = static_cast<Failing*>(context);
        if (f->writes++ == f->writeFailsAt) return f->code;
        return WritePiece(&f->source, data, length);
    };
    // A clean run first, to know which read finds the end and which write is last.
    Failing clean;
    clean.source.data = &stream;
    clean.source.pieces = {20000};
    kvfmt::InflateIo cleanIo{read, write, &clean};
    ASSERT_EQ(kvfmt::InflateZlibStream(cleanIo, 32000), 0);
    ASSERT_TRUE(clean.source.written == data);
    ASSERT_GT(clean.reads, 3);
    struct Case {
        const char* name;
        int readFailsAt, writeFailsAt, code;
        bool readTooMuch;
        int expected;
    };
    const Case cases[] = {
        {"first read", 0, -1, -117, false, -117},
        {"a later read", 2, -1, -117, false, -117},
        {"the end-of-input read", clean.reads - 1, -1, 77, false, 77},
        {"first write", -1, 0, -121, false, -121},
        {"the last write", -1, clean.writes - 1, -100, false, -100},
        {"read gives too much", -1, -1, 0, true, kVpakErrCallbackLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Failing f;
        f.source.data = &stream;
        f.source.pieces = {20000};
        f.readFailsAt = c.readFailsAt;
        f.writeFailsAt = c.writeFailsAt;
        f.code = c.code;
        f.readTooMuch = c.readTooMuch;
        kvfmt::InflateIo io{read, write, &f};
        EXPECT_EQ(kvfmt::InflateZlibStream(io, 32000), c.expected);
        // After a failed write the decoder must stop at once: the write count must end on the
        // failing call.
        if (c.writeFailsAt >= 0) {
            EXPECT_EQ(f.writes, c.writeFailsAt + 1) << "no write after the failed one";
        }
    }
}

TEST(InflateStream, Adler32MatchesZlib)
{
    const Bytes data = Random(100000, 5);
    // All 0xFF bytes give the largest possible sums. The sizes straddle 15/16 and 5552/5553 so
    // that the limits of each inner loop are crossed.
    Bytes ones(100000, 0xFF);  // the largest sums the lanes can meet
    for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{16}, size_t{5552}, size_t{5553},
                        size_t{100000}}) {
        EXPECT_EQ(kvfmt::Adler32(1, ones.data(), size), adler32(1, ones.data(), static_cast<uInt>(size)));
        // The start value 0xFFF0FFF0 puts both 16-bit halves at 65520, one below the Adler modulus
        // 65521, so the first byte already wraps them.
        EXPECT_EQ(kvfmt::Adler32(0xFFF0FFF0u, ones.data(), size), adler32(0xFFF0FFF0u, ones.data(), static_cast<uInt>(size)));
        SCOPED_TRACE(size);
        EXPECT_EQ(kvfmt::Adler32(1, data.data(), size), adler32(1, data.data(), static_cast<uInt>(size)));
    }
    // Chaining checks that a result can be passed back in as the start value: 300 bytes and then
    // 9000 must equal one pass over 9300.
    EXPECT_EQ(kvfmt::Adler32(kvfmt::Adler32(1, data.data(), 300), data.data() + 300, 9000),
              adler32(1, data.data(), 9300));
}

}  // namespace

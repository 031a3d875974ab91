// Fuzz target for the compression library's deflate decoder: every input is
// decoded by it and by zlib's inflate.  Checks: the same verdict (success,
// corrupt, truncated, trailing input); on success the same bytes; on
// failure only correct bytes, in whole pieces, were written.  Inputs are
// read in small uneven pieces and written in pieces of 1000 bytes so the
// refill and flush paths run often.
//
// Built with KV_INFLATE_SEED_WRITER defined, this file is instead the small
// program that writes zlib streams of each block type as seeds.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/inflate_stream.h"
#include "formats/vpak_protocol.h"

#ifndef KV_INFLATE_SEED_WRITER

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "inflate fuzz: %s\n", what);
        std::abort();
    }
}

struct Run {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    unsigned call = 0;
    Bytes written;
};

int Read(void* context, uint8_t* buffer, uint32_t* length)
{
    auto* r = static_cast<Run*>(context);
    static const uint32_t kPieces[] = {1, 7, 300, 65536};
    uint32_t n = std::min<uint32_t>(*length, kPieces[r->call++ % 4]);
    n = static_cast<uint32_t>(std::min<size_t>(n, r->size - r->at));
    if (n != 0) std::memcpy(buffer, r->data + r->at, n);
    r->at += n;
    *length = n;
    return 0;
}

int Write(void* context, const uint8_t* data, uint32_t length)
{
    auto* r = static_cast<Run*>(context);
    Check(length > 0 && length <= 1000, "a piece larger than asked for");
    Check(r->written.size() % 1000 == 0, "a piece after a partial one");
    r->written.insert(r->written.end(), data, data + length);
    return 0;
}

// zlib's verdict with the library's rules, output capped (the decoder's
// output is compared up to the cap).
constexpr size_t kMaxOutput = 256 << 10;  // several window slides

int Reference(const uint8_t* data, size_t size, Bytes* out, size_t cap)
{
    z_stream zs{};
    inflateInit(&zs);
    static uint8_t* const room = new uint8_t[kMaxOutput];
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = room;
    zs.avail_out = static_cast<uInt>(cap);
    int code;
    for (;;) {
        int z = inflate(&zs, Z_NO_FLUSH);
        if (z == Z_STREAM_END) {
            code = zs.avail_in != 0 ? kVpakErrTrailing : 0;
            break;
        }
        if (z == Z_OK) continue;
        if (z == Z_BUF_ERROR && zs.avail_out == 0) {
            code = -1;  // over the cap: no verdict
            break;
        }
        code = z == Z_BUF_ERROR ? kVpakErrTruncated : kVpakErrCorrupt;
        break;
    }
    out->assign(room, room + (cap - zs.avail_out));
    inflateEnd(&zs);
    return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes expected;
    int verdict = Reference(data, size, &expected, kMaxOutput);
    if (verdict == -1) return 0;  // expands beyond the cap: not compared
    Run run;
    run.data = data;
    run.size = size;
    kvfmt::InflateIo io{&Read, &Write, &run};
    int code = kvfmt::InflateZlibStream(io, 1000);
    Check(code == verdict, "a different verdict from zlib's");
    if (code == 0) {
        Check(run.written == expected, "different bytes from zlib's");
    } else {
        Check(run.written.size() % 1000 == 0, "a partial piece written on a failure");
        Check(run.written.size() <= expected.size() &&
                  std::equal(run.written.begin(), run.written.end(), expected.begin()),
              "bytes written that zlib does not give");
    }
    return 0;
}

#else  // KV_INFLATE_SEED_WRITER

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Sample(size_t size)
{
    Bytes b;
    uint32_t x = 12345;
    while (b.size() < size) {
        x = x * 1103515245u + 12345u;
        if ((x >> 28) < 6) {
            const char* word = (x >> 24) & 1 ? "setup volume " : "file\r\n";
            b.insert(b.end(), word, word + std::strlen(word));
        } else {
            b.push_back(static_cast<uint8_t>(x >> 16));
        }
    }
    b.resize(size);
    return b;
}

Bytes Deflate(const Bytes& data, int level, int strategy)
{
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, 15, 8, strategy);
    Bytes out(deflateBound(&zs, data.size()) + 16);
    zs.next_in = const_cast<uint8_t*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const Bytes data = Sample(20000);
    struct Seed {
        const char* name;
        int level, strategy;
    } const seeds[] = {{"dynamic.z", 6, Z_DEFAULT_STRATEGY}, {"fixed.z", 6, Z_FIXED},
                       {"stored.z", 0, Z_DEFAULT_STRATEGY}, {"literals.z", 6, Z_HUFFMAN_ONLY}};
    for (const Seed& s : seeds) {
        Bytes stream = Deflate(data, s.level, s.strategy);
        std::string path = std::string(argv[1]) + "/" + s.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size()) return 1;
        std::fclose(f);
    }
    return 0;
}

#endif  // KV_INFLATE_SEED_WRITER

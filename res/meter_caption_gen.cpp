// meter_caption_gen: a build-time host program that draws the meter window's
// caption bitmaps (the resource compiler takes bitmaps only as files) and
// writes them as 8-bit .bmp files into the given folder:
//   meter_file.bmp "FILE", meter_disk.bmp "DISK", meter_total.bmp "TOTAL",
//   meter_low.bmp (a dark red strip), meter_enough.bmp (a dark green strip).
// Each meter has one unit of the meter window's width to itself (a
// twenty-fourth of a 1024-pixel screen, 35 pixels on the narrowest), with a
// separator line pair between neighbours, so a caption is at most 33 pixels
// wide: 5 x 7 letters at their natural size.  The disk status strip lies
// under the disk caption in the few rows the window keeps below it (4 on a
// 768-line screen, 2 on the smallest), so it is a 3-pixel band rather than
// a word.  The background is the classic button-face grey, which the engine
// maps to the system's button-face colour when it loads them.
//
//   meter_caption_gen <output folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 5 x 7 capitals, one row per byte, the leftmost column in bit 4.
struct Glyph {
    char letter;
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
};

const uint8_t* GlyphRows(char c)
{
    for (const Glyph& g : kGlyphs)
        if (g.letter == c) return g.rows;
    return nullptr;  // a space, or a letter without a drawing: left blank
}

void Put16(std::vector<uint8_t>& v, unsigned x)
{
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// Palette indexes: 0 button face, 1 black, 2 dark red, 3 dark green.
struct Picture {
    int width, height, stride;
    std::vector<uint8_t> pixels;  // rows bottom-up, as the file keeps them
    Picture(int w, int h) : width(w), height(h), stride((w + 3) & ~3), pixels(static_cast<size_t>(stride) * h, 0) {}
    void Set(int x, int y, uint8_t ink) { pixels[static_cast<size_t>(height - 1 - y) * stride + x] = ink; }
};

// A word in 5 x 7 letters with one blank column between them and a margin
// of `pad` pixels all round.
Picture Word(const char* text, uint8_t ink)
{
    const int pad = 2, advance = 6;
    const int length = static_cast<int>(std::strlen(text));
    Picture p(2 * pad + length * advance - 1, 2 * pad + 7);
    for (int i = 0; i < length; ++i) {
        const uint8_t* rows = GlyphRows(text[i]);
        if (!rows) continue;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (rows[gy] & (0x10 >> gx)) p.Set(pad + i * advance + gx, pad + gy, ink);
    }
    return p;
}

// A band of `ink` with a one-pixel margin left and right.
Picture Strip(uint8_t ink)
{
    Picture p(24, 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 1; x < p.width - 1; ++x) p.Set(x, y, ink);
    return p;
}

bool WriteBitmap(const std::string& path, const Picture& picture)
{
    const int width = picture.width, height = picture.height;
    const std::vector<uint8_t>& pixels = picture.pixels;
    const uint8_t palette[4][3] = {{192, 192, 192}, {0, 0, 0}, {128, 0, 0}, {0, 128, 0}};
    const uint32_t offset = 14 + 40 + 4 * 4;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + static_cast<uint32_t>(pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);  // BI_RGB
    Put32(out, static_cast<uint32_t>(pixels.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 4);  // colours used
    Put32(out, 4);
    for (const auto& c : palette) {
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: meter_caption_gen <output folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const struct {
        const char* name;
        Picture picture;
    } captions[] = {{"meter_file.bmp", Word("FILE", 1)}, {"meter_disk.bmp", Word("DISK", 1)},
                    {"meter_total.bmp", Word("TOTAL", 1)}, {"meter_low.bmp", Strip(2)},
                    {"meter_enough.bmp", Strip(3)}};
    for (const auto& c : captions)
        if (!WriteBitmap(dir + c.name, c.picture)) {
            std::fprintf(stderr, "meter_caption_gen: cannot write %s%s\n", dir.c_str(), c.name);
            return 1;
        }
    return 0;
}

// meter_caption_gen: a build-time host program that draws the meter window's
// caption bitmaps (the resource compiler takes bitmaps only as files) and
// writes them as 8-bit .bmp files into the given folder:
//   meter_file.bmp "FILE", meter_disk.bmp "DISK", meter_total.bmp "TOTAL",
//   meter_low.bmp "SPACE LOW" (dark red), meter_enough.bmp "SPACE OK" (dark green).
// The background is the classic button-face grey, which the engine maps to
// the system's button-face colour when it loads them.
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
bool WriteCaption(const std::string& path, const char* text, uint8_t ink)
{
    const int scale = 2, pad = 3, advance = 6 * scale;
    const int length = static_cast<int>(std::strlen(text));
    const int width = 2 * pad + length * advance - scale, height = 2 * pad + 7 * scale;
    const int stride = (width + 3) & ~3;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 0);
    for (int i = 0; i < length; ++i) {
        const uint8_t* rows = GlyphRows(text[i]);
        if (!rows) continue;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx) {
                if (!(rows[gy] & (0x10 >> gx))) continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) {
                        int x = pad + i * advance + gx * scale + sx, y = pad + gy * scale + sy;
                        pixels[static_cast<size_t>(height - 1 - y) * stride + x] = ink;  // rows bottom-up
                    }
            }
    }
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
        const char* text;
        uint8_t ink;
    } captions[] = {{"meter_file.bmp", "FILE", 1},       {"meter_disk.bmp", "DISK", 1},
                    {"meter_total.bmp", "TOTAL", 1},     {"meter_low.bmp", "SPACE LOW", 2},
                    {"meter_enough.bmp", "SPACE OK", 3}};
    for (const auto& c : captions)
        if (!WriteCaption(dir + c.name, c.text, c.ink)) {
            std::fprintf(stderr, "meter_caption_gen: cannot write %s%s\n", dir.c_str(), c.name);
            return 1;
        }
    return 0;
}

// Writes the bitmaps of the component view and the media prompt as 24-bit
// .bmp files into the folder named on the command line; the resource
// script of _KVRES.DLL includes them by name.  Run on the build machine
// while building the resource library, so no image is kept in the sources.
//
//   check1_on.bmp / check1_off.bmp   check boxes, first look (10302 / 10303)
//   check2_on.bmp / check2_off.bmp   check boxes, second look (10300 / 10301)
//   mark_on.bmp / mark_off.bmp       plain check mark, no box (10304 / 10305)
//   media.bmp                        the disk picture of the media prompt (10776)
//
// The check images are black and white only: the view recolours white to
// the row's background and black to its text colour.  The media picture has
// a magenta (0xFF00FF) background, drawn see-through.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kMagenta{255, 0, 255};

struct Image {
    int w, h;
    std::vector<Rgb> px;
    Image(int width, int height, Rgb fill) : w(width), h(height), px(static_cast<size_t>(width * height), fill) {}
    void set(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = c;
    }
    void rect(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
    void frame(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int x = x0; x <= x1; ++x) set(x, y0, c), set(x, y1, c);
        for (int y = y0; y <= y1; ++y) set(x0, y, c), set(x1, y, c);
    }
};

void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

bool Write(const std::string& path, const Image& im)
{
    const unsigned row = static_cast<unsigned>((im.w * 3 + 3) & ~3);
    const uint32_t data = row * static_cast<unsigned>(im.h);
    std::string s;
    s += "BM";
    put32(s, 54 + data);
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, static_cast<uint32_t>(im.w));
    put32(s, static_cast<uint32_t>(im.h));
    put16(s, 1);
    put16(s, 24);
    put32(s, 0);
    put32(s, data);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    for (int y = im.h - 1; y >= 0; --y) {
        unsigned n = 0;
        for (int x = 0; x < im.w; ++x, n += 3) {
            const Rgb& c = im.px[static_cast<size_t>(y * im.w + x)];
            s += char(c.b), s += char(c.g), s += char(c.r);
        }
        for (; n < row; ++n) s += '\0';
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    return std::fclose(f) == 0 && ok;
}

// A check mark inside a 13 x 13 cell, from (3, 6) down to (5, 8) and up to (9, 4).
void Mark(Image& im, int dx, int dy)
{
    for (int i = 0; i < 3; ++i) {
        for (int t = 0; t < 3; ++t) im.set(dx + 3 + t, dy + 5 + t + i, kBlack);
        for (int t = 0; t < 5; ++t) im.set(dx + 5 + t, dy + 7 - t + i, kBlack);
    }
}

Image CheckBox(bool on, bool second)
{
    Image im(13, 13, kWhite);
    im.frame(0, 0, 12, 12, kBlack);
    if (second) im.frame(1, 1, 11, 11, kBlack);   // the heavier box of the second look
    if (on) {
        if (second) {
            for (int i = 3; i <= 9; ++i) im.set(i, i, kBlack), im.set(i + 1, i, kBlack), im.set(12 - i, i, kBlack),
                                         im.set(13 - i, i, kBlack);
        } else {
            Mark(im, 0, 0);
        }
    }
    return im;
}

Image PlainMark(bool on)
{
    Image im(13, 13, kWhite);
    if (on) Mark(im, 0, 0);
    return im;
}

// A 3.5-inch disk: dark body, metal shutter, white label.
Image MediaPicture()
{
    Image im(32, 32, kMagenta);
    const Rgb body{40, 60, 120}, shutter{190, 190, 200}, label{250, 250, 250}, line{120, 120, 160};
    im.rect(3, 3, 28, 28, body);
    im.set(28, 3, kMagenta), im.set(27, 3, kMagenta), im.set(28, 4, kMagenta);
    im.rect(9, 3, 22, 11, shutter);
    im.rect(17, 5, 20, 9, body);
    im.rect(7, 16, 24, 28, label);
    for (int y = 19; y <= 27; y += 3) im.rect(9, y, 22, y, line);
    return im;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewbmp_gen OUTPUT-FOLDER\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    struct Out {
        const char* name;
        Image image;
    } outs[] = {
        {"check1_on.bmp", CheckBox(true, false)},  {"check1_off.bmp", CheckBox(false, false)},
        {"check2_on.bmp", CheckBox(true, true)},   {"check2_off.bmp", CheckBox(false, true)},
        {"mark_on.bmp", PlainMark(true)},          {"mark_off.bmp", PlainMark(false)},
        {"media.bmp", MediaPicture()},
    };
    for (const Out& o : outs) {
        if (!Write(dir + o.name, o.image)) {
            std::fprintf(stderr, "viewbmp_gen: cannot write %s%s\n", dir.c_str(), o.name);
            return 1;
        }
    }
    return 0;
}

// Small image files the tests write for themselves: 24-bit and 8-bit
// bitmap files and a placeable metafile.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image_fixtures {

inline void Put16(std::string& s, size_t at, uint16_t v) { s[at] = char(v); s[at + 1] = char(v >> 8); }
inline void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// A 24-bit bitmap file of w x h filled by `pixel(x, y)` (top row first).
template <class F>
std::string Bmp24(int w, int h, F pixel)
{
    int stride = (w * 3 + 3) & ~3;
    std::string s(54 + size_t(stride) * h, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 2, uint32_t(s.size()));
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, uint32_t(w));
    Put32(s, 22, uint32_t(h));
    Put16(s, 26, 1);
    Put16(s, 28, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            COLORREF c = pixel(x, y);
            size_t at = 54 + size_t(h - 1 - y) * stride + size_t(x) * 3;
            s[at] = char(GetBValue(c));
            s[at + 1] = char(GetGValue(c));
            s[at + 2] = char(GetRValue(c));
        }
    return s;
}

inline std::string Solid(int w, int h, COLORREF c)
{
    return Bmp24(w, h, [c](int, int) { return c; });
}

// An 8-bit bitmap using table entries 7 and 200 only (the rest unused).
inline std::string Bmp8(int w, int h)
{
    int stride = (w + 3) & ~3;
    std::string s(54 + 1024 + size_t(stride) * h, '\0');
    s[0] = 'B';
    s[1] = 'M';
    Put32(s, 10, 54 + 1024);
    Put32(s, 14, 40);
    Put32(s, 18, uint32_t(w));
    Put32(s, 22, uint32_t(h));
    Put16(s, 26, 1);
    Put16(s, 28, 8);
    Put32(s, 54 + 7 * 4, 0x0000FF00);    // green
    Put32(s, 54 + 200 * 4, 0x00FFFF00);  // yellow
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s[54 + 1024 + size_t(y) * stride + x] = char(x < w / 2 ? 7 : 200);
    return s;
}

// A placeable metafile whose picture is a red rectangle over bounds 0,0-100,100.
inline std::string Wmf()
{
    std::vector<uint16_t> records;
    auto rec = [&](std::vector<uint16_t> words) {
        records.push_back(uint16_t(words.size() + 2));  // record size in words (low, high)
        records.push_back(0);
        records.insert(records.end(), words.begin(), words.end());
    };
    rec({0x02FC, 0 /*BS_SOLID*/, 0x00FF, 0x0000, 0});  // CreateBrushIndirect: red
    rec({0x012D, 0});                                   // SelectObject 0
    rec({0x01FA, 5 /*PS_NULL*/, 0, 0, 0, 0});           // CreatePenIndirect: null pen
    rec({0x012D, 1});
    rec({0x041B, 101, 101, 0, 0});                      // Rectangle(0, 0, 101, 101)
    rec({0x0000});                                      // end of the metafile
    std::string body(18, '\0');
    Put16(body, 0, 1);
    Put16(body, 2, 9);
    Put16(body, 4, 0x300);
    uint32_t words = uint32_t(9 + records.size());
    Put32(body, 6, words);
    Put16(body, 10, 2);
    Put32(body, 12, 8);  // the largest record
    for (uint16_t w : records) {
        body += char(w);
        body += char(w >> 8);
    }
    std::string head(22, '\0');
    Put32(head, 0, 0x9AC6CDD7u);
    Put16(head, 10, 100);
    Put16(head, 12, 100);
    Put16(head, 14, 1440);
    return head + body;
}

inline void Write(const std::string& path, const std::string& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
}

}  // namespace image_fixtures

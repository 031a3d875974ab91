// Paths shown in a limited space.
#include "files/path_display.h"

#include <string.h>

#include "core/text_dbcs.h"
#include "files/path_string.h"

namespace {

// The first single-byte '\' at or after `p`, or the terminator.
const char* NextSlash(const char* p)
{
    while (*p && !(*p == '\\' && TextNext(p) == p + 1)) p = TextNext(p);
    return p;
}

}  // namespace

int PathShortenForDisplay(char* path)
{
    if (!path) return 0;
    const char* firstSlash = NextSlash(path);
    if (*firstSlash == '\0') return 1;
    // Skip a run of '.' left by an earlier shortening, and its '\'.
    const char* second = firstSlash + 1;
    const char* dots = second;
    while (*dots == '.') ++dots;
    if (dots > second && *dots == '\\') second = dots + 1;
    const char* afterSecond = NextSlash(second);
    if (*afterSecond == '\0') return 0;
    const char* tail = afterSecond + 1;
    size_t head = static_cast<size_t>(firstSlash - path);
    size_t tailLen = strlen(tail);
    if (head + 5 + tailLen > kPathMaxChars) return 0;
    char buf[kPathBufferSize];
    memcpy(buf, path, head);
    memcpy(buf + head, "\\...\\", 5);
    memcpy(buf + head + 5, tail, tailLen + 1);
    strcpy(path, buf);
    return 1;
}

void StaticSetPathText(HWND control, const char* path)
{
    if (!control || !path) return;
    char text[kPathBufferSize];
    SafeCopy(text, sizeof text, path);
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    if (dc) {
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        for (;;) {
            SIZE size;
            int len = static_cast<int>(strlen(text));
            if (!GetTextExtentPoint32A(dc, text, len, &size)) break;
            // The width test is cx * 20 < right * 19, which stays in integers: with a 200-pixel
            // client area the loop stops once the text is narrower than 190 pixels.
            if (size.cx * 20 < client.right * 19) break;
            // The loop also stops when nothing is left to remove or when the length did not
            // shrink, so it cannot run forever.
            if (!PathShortenForDisplay(text) || static_cast<int>(strlen(text)) == len) break;
        }
        if (old) SelectObject(dc, old);
        ReleaseDC(control, dc);
    }
    SetWindowTextA(control, text);
}

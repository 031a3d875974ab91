// The key=value file reader.  The file is read whole into global memory and
// split in place, so lines of any length come through unchanged.
#include "files/key_value_file.h"

#include <windows.h>
#include <string.h>

#include "core/heap.h"
#include "core/text_dbcs.h"
#include "files/file_io.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first single-byte `c` of `text`, never a trail byte; null when absent.
char* FindChar(char* text, char c)
{
    for (char* p = text; *p; p = const_cast<char*>(TextNext(p)))
        if (*p == c && TextNext(p) == p + 1) return p;
    return nullptr;
}

}  // namespace

int KeyValueFileLoad(const char* path, const char* section, KeyValuePairFn onPair, void* user)
{
    if (!path || !*path) return -1;
    FileHandle h = FileOpen(path, kFileModeRead);
    if (h == kNoFile) return -1;
    uint32_t size = FileSizeOf(h);
    if (size > kKeyValueFileMaxBytes) {
        FileClose(h);
        return -1;
    }
    char* text = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, static_cast<size_t>(size) + 1));
    if (!text) {
        FileClose(h);
        return -1;
    }
    uint32_t length = size;
    int32_t got = size ? FileReadBlock(h, text, &length) : 0;
    FileClose(h);
    if (got < 0) {
        EngHeapFree(kHeapGlobalMemory, text);
        return -1;
    }
    text[got] = '\0';
    // A NUL inside the file ends the text, as it would end a line reader.
    char* end = text + strlen(text);

    bool inSection = section == nullptr;
    char* p = text;
    while (p < end) {
        char* line = p;
        while (p < end && !IsLineEnd(*p)) ++p;
        char* lineEnd = p;
        if (p < end) *p++ = '\0';
        if (line == lineEnd) continue;
        if (line[0] == '[') {
            char* close = FindChar(line + 1, ']');
            if (close) *close = '\0';
            if (section && lstrcmpiA(line + 1, section) == 0) inSection = true;
            continue;
        }
        if (!inSection || line[0] == ' ' || line[0] == '\t' || line[0] == ';') continue;
        char* eq = FindChar(line, '=');
        if (!eq || eq == line) continue;
        *eq = '\0';
        if (onPair) onPair(line, eq + 1, user);
    }
    EngHeapFree(kHeapGlobalMemory, text);
    return inSection ? 1 : 0;
}

// Environment lookup and the hand-off file.  The hand-off block is kept as
// read, with a NUL before its first entry and ten after its last; an entry
// ends at a NUL (or a CR or LF, for a hand-written file), and its name is the
// text before its first "=" that follows a character.  Only that first "="
// separates, so a value may itself contain "=".
#include "files/environment.h"

#include <windows.h>
#include <string.h>

#include "core/heap.h"
#include "core/text_dbcs.h"
#include "files/buffered_file.h"
#include "files/path_string.h"
#include "files/support_files.h"

namespace {

char* g_block = nullptr;   // the hand-off entries, from global memory
size_t g_blockSize = 0;    // bytes of entries (without the padding)

bool EndsEntry(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// Walks the entries for `name`; the value's start and length when found.
bool FindHandOff(const char* name, const char** value, size_t* length)
{
    if (!g_block) return false;
    size_t nameLen = strlen(name);
    const char* end = g_block + 1 + g_blockSize;
    const char* p = g_block + 1;
    while (p < end) {
        const char* entry = p;
        while (p < end && !EndsEntry(*p)) ++p;
        const char* entryEnd = p;
        ++p;
        if (entryEnd == entry) continue;
        const char* eq = entry + 1;  // the first "=" after a character
        while (eq < entryEnd && *eq != '=') eq = TextNext(eq);
        if (eq >= entryEnd) continue;
        if (static_cast<size_t>(eq - entry) != nameLen || nameLen >= 1024) continue;
        char candidate[1024];
        memcpy(candidate, entry, nameLen);
        candidate[nameLen] = '\0';
        if (lstrcmpiA(candidate, name) != 0) continue;
        *value = eq + 1;
        *length = static_cast<size_t>(entryEnd - eq - 1);
        return true;
    }
    return false;
}

}  // namespace

void EnvironmentHandOffClear()
{
    if (g_block) EngHeapFree(kHeapGlobalMemory, g_block);
    g_block = nullptr;
    g_blockSize = 0;
}

bool EnvironmentHandOffSet(const char* block, size_t size)
{
    EnvironmentHandOffClear();
    if (!block || size == 0) return true;
    if (size > kEnvHandOffMaxBytes) return false;
    char* copy = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, size + 10));
    if (!copy) return false;
    memset(copy, 0, size + 10);
    memcpy(copy + 1, block, size);
    g_block = copy;
    g_blockSize = size;
    return true;
}

void EnvironmentHandOffLoad(const char* windowsDirectory)
{
    EnvironmentHandOffClear();
    char path[kPathBufferSize];
    if (!windowsDirectory || !*windowsDirectory || !PathJoinName(path, windowsDirectory, kEnvHandOffName)) return;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
    FileHandle h = BufOpen(path, kFileModeRead);
    if (h != kNoFile) {
        uint32_t size = BufSize(h);
        if (size > 0 && size <= kEnvHandOffMaxBytes) {
            char* copy = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, size + 10));
            if (copy) {
                memset(copy, 0, size + 10);
                int32_t got = BufRead(h, copy + 1, size);
                if (got > 0) {
                    g_block = copy;
                    g_blockSize = static_cast<size_t>(got);
                } else {
                    EngHeapFree(kHeapGlobalMemory, copy);
                }
            }
        }
        BufClose(h);
    }
    // The file is meant for this run only.
    DeleteFileA(path);
}

int EnvVarGet(const char* name, char* buffer, int size)
{
    if (!name || !buffer || size <= 0) return -1;
    SetLastError(NO_ERROR);
    DWORD n = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(size));
    if (n >= static_cast<DWORD>(size)) {
        buffer[0] = '\0';
        return -3;
    }
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) return static_cast<int>(n);
    const char* value;
    size_t length;
    if (!FindHandOff(name, &value, &length)) return -2;
    if (length + 1 > static_cast<size_t>(size)) return -3;
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Loading and reading "value.shl".  The file is read whole (its size checked
// against what was actually read) and split into lines; the keys live in a
// StringHash of 983 buckets, the values are copies owned by this module.
#include "core/string_table.h"

#include <windows.h>

#include <cstring>

#include "core/heap.h"
#include "core/string_hash.h"
#include "core/text_dbcs.h"

namespace {

constexpr unsigned kBuckets = 983;
constexpr DWORD kMaxFileSize = 16u * 1024 * 1024;  // larger files are not string tables
constexpr size_t kMaxKeyLength = 1023;             // the hash table copies keys of up to this length
constexpr size_t kHeapValueLimit = 2048;           // longer values go to global memory

StringHash* g_table = nullptr;
bool g_dataSeen = false;

// Values up to kHeapValueLimit bytes come from the table's heap (whose block
// size exceeds that on both architectures), longer ones from global memory;
// the length tells which when freeing.
char* ValueCopy(const char* text, size_t length)
{
    int heap = length + 1 <= kHeapValueLimit ? g_table->heap : kHeapGlobalMemory;
    char* copy = static_cast<char*>(EngHeapAlloc(heap, length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void ValueFree(char* value)
{
    if (!value) return;
    int heap = std::strlen(value) + 1 <= kHeapValueLimit ? g_table->heap : kHeapGlobalMemory;
    EngHeapFree(heap, value);
}

// One line (not terminated: `length` bytes, no CR or LF inside).
void TakeLine(char* line, size_t length)
{
    if (length == 0) return;
    if (line[0] == '[') {
        size_t end = 1;
        while (end < length && line[end] != ']') ++end;
        if (end - 1 == 4 && _strnicmp(line + 1, "data", 4) == 0) g_dataSeen = true;
        return;
    }
    if (!g_dataSeen || line[0] == ' ') return;
    char* equals = static_cast<char*>(std::memchr(line, '=', length));
    if (!equals) return;
    size_t keyLength = static_cast<size_t>(equals - line);
    if (keyLength > kMaxKeyLength) return;
    char key[kMaxKeyLength + 1];
    std::memcpy(key, line, keyLength);
    key[keyLength] = '\0';
    char* value = ValueCopy(equals + 1, length - keyLength - 1);
    if (!value) return;
    void* old = nullptr;
    bool present = StringHashFind(g_table, key, &old);
    if (StringHashInsert(g_table, key, value, true) != kHashInserted) {
        ValueFree(value);
        return;
    }
    if (present) ValueFree(static_cast<char*>(old));
}

// Reads the whole file into global memory; null when it cannot be read.
char* ReadWhole(const char* path, DWORD* size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    char* data = nullptr;
    if (low != INVALID_FILE_SIZE && high == 0 && low <= kMaxFileSize) {
        data = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, low + 1));
        DWORD got = 0;
        if (data && !ReadFile(file, data, low, &got, nullptr)) got = 0;
        if (data) data[got] = '\0';
        *size = got;
    }
    CloseHandle(file);
    return data;
}

}  // namespace

void StringTableLoad(const char* supportDirectory)
{
    if (g_table || !supportDirectory) return;
    char path[MAX_PATH + 1];
    SafeCopy(path, sizeof path, supportDirectory);
    size_t n = std::strlen(path);
    if (n > 0 && *TextPrev(path, path + n) != '\\') SafeAppend(path, sizeof path, "\\");
    SafeAppend(path, sizeof path, "value.shl");
    DWORD size = 0;
    char* data = ReadWhole(path, &size);
    if (!data) return;  // a missing file is no error: there is no table
    g_table = StringHashCreate(kBuckets);
    g_dataSeen = false;
    if (g_table) {
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || data[i] == '\r' || data[i] == '\n') {
                TakeLine(data + start, i - start);
                start = i + 1;
            }
        }
    }
    EngHeapFree(kHeapGlobalMemory, data);
}

void StringTableUnload()
{
    if (!g_table) return;
    void* value = nullptr;
    for (bool more = StringHashFirst(g_table, nullptr, 0, &value); more;
         more = StringHashNext(g_table, nullptr, 0, &value))
        ValueFree(static_cast<char*>(value));
    StringHashDestroy(g_table);
    g_table = nullptr;
    g_dataSeen = false;
}

int StringTableLookup(const char* key, char* buffer, size_t size)
{
    if (!g_table) return kStringTableNoTable;
    void* found = nullptr;
    if (!g_dataSeen || !key || !StringHashFind(g_table, key, &found) || !found) return kStringTableNotFound;
    const char* value = static_cast<const char*>(found);
    // "\n" becomes CR LF: two bytes for two, so the expanded length is the stored one.
    size_t needed = std::strlen(value) + 1;
    if (!buffer) return static_cast<int>(needed);
    if (size < needed) return kStringTableTooSmall;
    char* out = buffer;
    for (const char* p = value; *p;) {
        if (TextIsLeadByte(static_cast<unsigned char>(p[0])) && p[1]) {
            // A two-byte character: its trail byte may equal a backslash.
            *out++ = *p++;
            *out++ = *p++;
        } else if (p[0] == '\\' && p[1] == 'n') {
            *out++ = '\r';
            *out++ = '\n';
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    return 0;
}

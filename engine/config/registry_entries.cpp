// Operation 410: the registry entries a media's component database carries,
// written for the components whose file groups were transferred.  Each key
// and value is recorded in the uninstall log, under the local root it is
// written to, before it is written.
#include <cstring>

#include "config/builtins_registry.h"
#include "config/registry.h"
#include "config/text_subst.h"
#include "core/predefined_vars.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/files_hooks.h"
#include "files/media_db.h"

namespace {

constexpr int kNotTransferred = -12;
constexpr int kNoTables = -13;
constexpr int kKeyFailed = -7;
constexpr int kValueFailed = -8;
constexpr int kTextFailed = -9;

// The relocated section holds addresses where the stored one held offsets.
uint16_t U16(const uint8_t* at)
{
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
const uint8_t* Address(const uint8_t* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
}
const char* Text(const uint8_t* at) { return reinterpret_cast<const char*>(Address(at)); }
const uint8_t* Element(const uint8_t* arrayField, unsigned i) { return Address(Address(arrayField) + 4 * i); }

// A text of the table: the setup's string for a string-table key, otherwise
// the text expanded with the media's substitutions and its runs of
// backslashes collapsed.
int Resolve(const MdTextSubstSection* table, const char* text, char* out)
{
    if (StringTableLookup(text, out, kTextExpandSize) == 0) return 0;
    char expanded[kTextExpandSize];
    if (TextExpand(table, text, expanded, nullptr) != 0) return kTextFailed;
    size_t n = 0;
    for (const char* p = expanded; *p; ++p) {
        if (*p == '\\' && n && out[n - 1] == '\\') continue;
        out[n++] = *p;
    }
    out[n] = '\0';
    return 0;
}

// Hexadecimal text (two digits a byte) to bytes; false on an odd length or a
// character that is no hexadecimal digit.
bool HexBytes(const char* text, uint8_t* out, size_t size, DWORD* count)
{
    size_t length = std::strlen(text);
    if (length % 2 || length / 2 > size) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < length; i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    *count = static_cast<DWORD>(length / 2);
    return true;
}

int WriteValue(const MdTextSubstSection* table, int32_t rootValue, const char* path, const uint8_t* value)
{
    const char* name = Text(value + kvfmt::kRvName);
    uint16_t type = U16(value + kvfmt::kRvType);
    const char* data = Text(value + kvfmt::kRvData);
    if (std::strlen(name) > kRegValueNameMax) return kValueFailed;
    HKEY root = RegRootHandle(rootValue);
    RegRecordChange(rootValue, path, name, nullptr);
    switch (type) {
    case 1: {
        uint8_t bytes[kRegReadBuffer];
        DWORD count = 0;
        if (!HexBytes(data, bytes, sizeof bytes, &count)) return kValueFailed;
        return RegValueWrite(root, path, name, REG_BINARY, reinterpret_cast<const char*>(bytes), static_cast<int32_t>(count),
                             sizeof bytes)
                   ? 0
                   : kValueFailed;
    }
    case 2: {
        char text[kTextExpandSize];
        if (int r = Resolve(table, data, text)) return r;
        return RegValueWrite(root, path, name, REG_SZ, text, -1, 0) ? 0 : kValueFailed;
    }
    case 3: return RegValueWrite(root, path, name, REG_DWORD, data, -1, 0) ? 0 : kValueFailed;
    }
    return kValueFailed;  // a type the table does not define
}

int WriteKey(const MdTextSubstSection* table, int32_t rootValue, const uint8_t* key)
{
    const char* path = RegKeyPathCheck(Text(key + kvfmt::kRkPath), false);
    if (!path) return kKeyFailed;
    HKEY root = RegRootHandle(rootValue);
    RegRecordChange(rootValue, path, nullptr, nullptr);
    HKEY h = RegPathCreate(root, path, "");
    if (!h) return kKeyFailed;
    RegCloseKey(h);
    const char* defaultText = Text(key + kvfmt::kRkDefault);
    if (*defaultText) {
        char text[kTextExpandSize];
        if (int r = Resolve(table, defaultText, text)) return r;
        if (!RegValueWrite(root, path, nullptr, REG_SZ, text, -1, 0)) return kValueFailed;
    }
    uint16_t values = U16(key + kvfmt::kRkValueCount);
    for (unsigned i = 0; i < values; ++i)
        if (int r = WriteValue(table, rootValue, path, Element(key + kvfmt::kRkValueArray, i))) return r;
    return 0;
}

// True when the entry names no file group or one of its groups was transferred.
bool GroupsTransferred(const Media* media, const uint8_t* entry)
{
    uint16_t groups = U16(entry + kvfmt::kRcGroupCount);
    if (groups == 0) return true;
    const uint8_t* array = Address(entry + kvfmt::kRcGroupArray);
    for (unsigned i = 0; i < groups; ++i)
        if (FileGroupWasTransferred(media, Text(array + 4 * i)) == 1) return true;
    return false;
}

}  // namespace

// Writes the media's registry entries for one component or all.
BuiltinResult RegApplyComponentEntries(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char component[1024];
    FetchStringOperand(r.String(), component, sizeof component);
    const char* mediaName = StringVarText(kStrMedia);
    if (MediaWasTransferred(mediaName) != 1) return Result(kNotTransferred);
    const Media* media = MediaFind(mediaName);
    void* section = nullptr;
    const MdTextSubstSection* table = MediaTextTable(media);
    if (!media || MediaSection(mediaName, 4, &section) != 0 || !section || !table) return Result(kNoTables);
    const uint8_t* registry = static_cast<const uint8_t*>(section);
    static const int32_t kRoots[4] = {kRootClassesRoot, kRootCurrentUser, kRootLocalMachine, kRootUsers};
    uint16_t entries = U16(registry + kvfmt::kRsCount);
    for (unsigned i = 0; i < entries; ++i) {
        const uint8_t* entry = Element(registry + kvfmt::kRsArray, i);
        if (!GroupsTransferred(media, entry)) continue;
        if (component[0] && std::strcmp(component, Text(entry + kvfmt::kRcName)) != 0) continue;
        for (int root = 0; root < 4; ++root) {
            const uint8_t* list = entry + kvfmt::kRcKeyLists[root];
            uint16_t keys = U16(list);
            for (unsigned k = 0; k < keys; ++k)
                if (int code = WriteKey(table, kRoots[root], Element(list + 2, k))) return Result(code);
        }
    }
    return Result(0);
}

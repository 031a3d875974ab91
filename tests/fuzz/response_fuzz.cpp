// Fuzz target for reading response files.  The input is the file's text;
// the harness reads it the way the system's profile functions do (sections
// in brackets, key=value lines, blanks around keys and values and one pair
// of quotes around a value dropped, the first key of a name wins, values cut
// to the caller's buffer) and hands it to the engine's value reader, which
// then reads the dialog order and, in every dialog section, every key as a
// text, a number, a list of either kind and a component selection (a list
// whose names are read again as lists, as deep as the engine allows).
// Checks: every result is one of the reader's codes; a text read is the
// file's value; a list read whole delivers exactly its count of items.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/response_values.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "response fuzz: %s\n", what);
        std::abort();
    }
}

struct Entry {
    std::string section, key, value;
};

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

// The file as the profile functions see it.
std::vector<Entry> Parse(const char* data, size_t size)
{
    std::vector<Entry> entries;
    std::string section;
    bool inSection = false;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n' && data[end] != '\0') ++end;
        std::string line = Trim(std::string(data + at, end - at));
        if (!line.empty() && line.back() == '\r') line = Trim(line.substr(0, line.size() - 1));
        at = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = true;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        std::string value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        entries.push_back({section, Trim(line.substr(0, eq)), value});
    }
    return entries;
}

const Entry* Find(const std::vector<Entry>& entries, const char* section, const char* key)
{
    for (const Entry& e : entries)
        if (SameNoCase(e.section, section) && SameNoCase(e.key, key)) return &e;
    return nullptr;
}

void Get(void* context, const char* section, const char* key, const char* fallback, char* out, size_t size)
{
    const Entry* e = Find(*static_cast<const std::vector<Entry>*>(context), section, key);
    std::string value = e ? e->value : fallback;
    size_t n = std::min(value.size(), size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
}

bool Same(const char* a, const char* b) { return SameNoCase(a, b); }

struct Collected {
    std::vector<std::string> items;
    size_t limit;
};

bool Collect(void* context, const char* text, int32_t)
{
    auto* c = static_cast<Collected*>(context);
    Check(std::strlen(text) < kvfmt::kResponseValueSize, "an item longer than a value");
    if (c->items.size() >= c->limit) return false;
    c->items.push_back(text);
    return true;
}

bool IsCode(int r)
{
    return r == kvfmt::kResponseOk || r == kvfmt::kResponseGeneral || r == kvfmt::kResponseMissing ||
           r == kvfmt::kResponseInvalidFile || r == kvfmt::kResponseWrongType;
}

// A component selection: the names of one level, each read again as the
// list of its own children, to the engine's depth limit.
void ReadComponents(const kvfmt::ProfileReader& reader, const char* section, const char* key, int depth,
                    int* budget)
{
    if (depth > 32 || --*budget < 0) return;
    Collected names{{}, 64};
    int r = kvfmt::ResponseReadList(reader, section, key, true, Collect, &names);
    Check(IsCode(r), "component list result");
    if (r != kvfmt::kResponseOk) return;
    for (const std::string& name : names.items) ReadComponents(reader, section, name.c_str(), depth + 1, budget);
}

void Exercise(const char* data, size_t size)
{
    const std::vector<Entry> entries = Parse(data, size);
    kvfmt::ProfileReader reader{const_cast<std::vector<Entry>*>(&entries), Get, Same};
    Collected order{{}, 200};
    int32_t count = -1;
    int r = kvfmt::ResponseReadOrder(reader, Collect, &order, &count);
    Check(IsCode(r), "order result");
    if (r == kvfmt::kResponseOk) Check(static_cast<size_t>(count) == order.items.size(), "dialog order count");
    else Check(count == 0, "a refused order with a count");

    int budget = 400;
    for (const Entry& e : entries) {
        if (--budget < 0) break;
        const char* section = e.section.c_str();
        const char* key = e.key.c_str();
        char text[64];
        r = kvfmt::ResponseReadText(reader, section, key, text, sizeof text);
        Check(IsCode(r), "text result");
        const Entry* first = Find(entries, section, key);
        if (r == kvfmt::kResponseOk) {
            std::string expected = first->value.substr(0, std::min<size_t>(kvfmt::kResponseValueSize - 1, sizeof text - 1));
            Check(expected == text, "text read differs from the file");
        } else {
            Check(r == kvfmt::kResponseMissing && (first->value.empty() ||
                  SameNoCase(first->value.substr(0, kvfmt::kResponseValueSize - 1), kvfmt::kResponseMissingMarker)),
                  "a present value read as missing");
        }
        int32_t number = 0;
        Check(IsCode(kvfmt::ResponseReadNumber(reader, section, key, &number)), "number result");

        std::string base = e.key;
        size_t dash = base.rfind('-');
        if (dash != std::string::npos) base.resize(dash);
        for (bool texts : {true, false}) {
            Collected items{{}, static_cast<size_t>(kvfmt::kResponseMaxListCount)};
            r = kvfmt::ResponseReadList(reader, section, base.c_str(), texts, Collect, &items);
            Check(IsCode(r), "list result");
            if (r == kvfmt::kResponseOk) {
                char c[kvfmt::kResponseValueSize];
                Get(reader.context, section, (base + "-count").c_str(), "", c, sizeof c);
                Check(items.items.size() == static_cast<size_t>(kvfmt::ResponseParseNumber(c)), "list count");
            }
        }
        ReadComponents(reader, section, base.c_str(), 0, &budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(reinterpret_cast<const char*>(data), size);
    return 0;
}

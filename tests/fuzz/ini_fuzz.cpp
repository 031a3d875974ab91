// Fuzz target for the INI line rules and the own line editor.  The input is
// a mode line ("A" adds a line, "R" replaces one, "D" replaces with an empty
// value, which drops it; a trailing "*" uses double-byte rules), then the
// section, key, old value and new value, one a line, then the file text.
// Checks: the editor's result is one of its codes; an edited file is the
// old file's lines with exactly the one line added, replaced or dropped that
// the edit asked for, every other line kept whole; the section-entries form
// and the recorded value stay within their buffers and agree with the edit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/ini_lines.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "ini fuzz: %s\n", what);
        std::abort();
    }
}

bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }

// Takes the next LF-ended field, without CR and Ctrl-Z bytes and cut to the
// 1,023 bytes an operand holds.
std::string Field(const char*& at, const char* end)
{
    std::string out;
    while (at < end && *at != '\n') {
        if (*at != '\r' && *at != 26 && *at != 0 && out.size() < kvfmt::kIniValueSize - 1) out += *at;
        ++at;
    }
    if (at < end) ++at;
    return out;
}

// The lines the editor reads: up to LF, CR bytes dropped, a Ctrl-Z ends.
std::vector<std::string> SplitLines(const char* at, const char* end)
{
    std::vector<std::string> lines;
    while (at < end && *at != 26) {
        std::string line;
        while (at < end && *at != '\n' && *at != 26) {
            if (*at != '\r') line += *at;
            ++at;
        }
        if (at < end && *at == '\n') ++at;
        lines.push_back(line);
    }
    return lines;
}

bool Append(void* context, const char* bytes, size_t count)
{
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

// The edited file back as lines; every line must end with CR LF.
std::vector<std::string> OutputLines(const std::string& out)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t lf = out.find("\r\n", start);
        Check(lf != std::string::npos, "an output line without CR LF");
        lines.push_back(out.substr(start, lf - start));
        start = lf + 2;
    }
    return lines;
}

std::string Compared(const std::string& line) { return line.substr(0, kvfmt::kIniLineSize - 1); }

void Exercise(const char* data, size_t size)
{
    const char* at = data;
    const char* end = data + size;
    const std::string mode = Field(at, end);
    const std::string section = Field(at, end), key = Field(at, end), oldValue = Field(at, end);
    std::string newValue = Field(at, end);
    const bool add = !mode.empty() && mode[0] == 'A';
    if (!mode.empty() && mode[0] == 'D') newValue.clear();
    kvfmt::IniTextRules dbcs{ShiftJisLead, nullptr};
    const kvfmt::IniTextRules& rules = mode.find('*') != std::string::npos ? dbcs : kvfmt::IniPlainRules();

    const std::vector<std::string> before = SplitLines(at, end);
    std::string out;
    bool removed = false;
    kvfmt::IniEdit edit{section.c_str(), key.c_str(), add ? nullptr : oldValue.c_str(), newValue.c_str()};
    const int r = kvfmt::IniEditLines(at, static_cast<size_t>(end - at), edit, Append, &out, &removed, rules);
    Check(r == kvfmt::kIniEdited || r == kvfmt::kIniEditFailed || r == kvfmt::kIniNoSection, "unknown result");
    Check(!removed || (!add && r == kvfmt::kIniEdited), "a line removed by a failed edit or an addition");
    if (r == kvfmt::kIniEdited) {
        const std::vector<std::string> after = OutputLines(out);
        const std::string entry = key + "=" + newValue;
        size_t p = 0;
        while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
        // The edited line lies at or before the first difference (at it
        // unless it equals a neighbour): some q <= p must explain the output.
        const auto same = [](auto a, auto aEnd, auto b, auto bEnd) { return std::equal(a, aEnd, b, bEnd); };
        bool explained = false;
        if (add) {
            Check(after.size() == before.size() + 1, "line count after an addition");
            for (size_t q = 0; q <= p && q < after.size() && !explained; ++q)
                explained = after[q] == entry && same(before.begin() + q, before.end(), after.begin() + q + 1,
                                                      after.end());
            Check(explained, "added line");
        } else {
            Check(removed, "replacement without removing its line");
            const size_t kept = newValue.empty() ? 0 : 1;
            Check(after.size() + 1 == before.size() + kept, "line count after a replacement");
            for (size_t q = 0; q <= p && q < before.size() && !explained; ++q) {
                explained = kvfmt::IniLineMatches(Compared(before[q]).c_str(), key.c_str(), oldValue.c_str(),
                                                  rules) &&
                            (!kept || after[q] == entry) &&
                            same(before.begin() + q + 1, before.end(), after.begin() + q + kept, after.end());
            }
            Check(explained, "replaced line: no matching line whose replacement gives the output");
        }
    }

    // The section-entries form of the same lines.
    std::vector<char> entries(4096, '\0');
    size_t used = 0;
    for (const std::string& line : before) {
        if (line.empty() || line.find('\0') != std::string::npos || used + line.size() + 2 > entries.size()) continue;
        std::memcpy(entries.data() + used, line.data(), line.size());
        used += line.size() + 1;
    }
    std::vector<char> rebuilt(entries.size(), '\x55');
    bool dropped = false;
    if (kvfmt::IniEntriesReplace(entries.data(), rebuilt.data(), rebuilt.size(), key.c_str(), oldValue.c_str(),
                                 newValue.c_str(), &dropped, rules)) {
        const size_t length = kvfmt::IniEntriesLength(rebuilt.data());
        const size_t appended = newValue.empty() ? 0 : key.size() + 1 + newValue.size() + 1;
        Check(length < rebuilt.size() && rebuilt[length] == '\0', "rebuilt entries overrun or unterminated");
        Check(dropped ? length < used + appended : length == used + appended, "rebuilt entries length");
    }

    char recorded[kvfmt::kIniValueSize];
    int32_t number = 0;
    kvfmt::IniReplacementRecord(newValue.c_str(), oldValue.c_str(), removed, recorded, sizeof recorded, &number,
                                rules);
    Check(number == kvfmt::kIniWholeValue || number == kvfmt::kIniPartialValue, "recorded number");
    Check(std::strlen(recorded) <= newValue.size() && newValue.find(recorded) != std::string::npos,
          "recorded value not part of the new value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(reinterpret_cast<const char*>(data), size);
    return 0;
}

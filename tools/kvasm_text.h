// Pieces of the kvasm text language shared by the assembler and the
// disassembler, so that what one writes the other reads.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/op_numbers.h"

namespace kvasm {

// Operation names come from the shared table's header (op::AskOptions, ...).
namespace op = kvfmt::op;

// Local variable k is variable index -101 - k.
constexpr int kFirstLocalIndex = -101;

// Parameter kind names in prototypes.
inline const char* ParameterKindName(uint16_t kind)
{
    switch (kind) {
    case 2: return "&string";
    case 3: return "&number";
    case 4: return "string";
    case 5: return "number";
    default: return nullptr;
    }
}

inline bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

inline bool IsIdentifier(const std::string& s)
{
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

// A byte string as a quoted literal: printable ASCII as is, the rest escaped.
inline std::string Quote(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    return out + "\"";
}

inline std::string Hex(uint32_t v, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

}  // namespace kvasm

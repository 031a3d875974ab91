// The table of script operations: number, name, flags byte, and whether the
// engine has a handler for it.  The engine's dispatcher and the script tools
// both read this one table.  Portable: no <windows.h>.
#pragma once
#include <cstdint>

namespace kvfmt {

constexpr int kOpCount = 411;          // operation numbers 0 to 410
constexpr uint8_t kOpInvalid = 0xFF;   // a statement using it does not load
constexpr uint8_t kOpOwnLayout = 0xF0; // the operation has its own operand layout
constexpr uint8_t kOpRefreshMeter = 0x80;
constexpr uint8_t kOpPrepareMedia = 0x40;
constexpr uint8_t kOpRefuseExit = 0x20;

struct OpInfo {
    uint16_t number;
    const char* name;   // CamelCase, family first; "" for number 0
    uint8_t flags;      // low nibble: operand count of the ordinary layout
    bool hasHandler;    // false: loads, and at run time sets the result to -1
    // Operand forms of the ordinary layout, comma-separated, one letter per
    // operand: n number, s string, N number variable reference, S string
    // variable reference, r raw 16-bit value, i small immediate, p placeholder,
    // ? any form.  "" for no operands, for own-layout and invalid operations.
    const char* operands;
    // Family of built-ins the operation belongs to ("control", "string",
    // "file", ...); "unassigned" for operations without a handler, "invalid"
    // for those that do not load.
    const char* family;
};

// The entry of operation `number`, or nullptr outside 0..410.
const OpInfo* OpLookup(int number);
// The operation called `name` (exact, case-sensitive), or nullptr.
const OpInfo* OpFind(const char* name);

inline bool OpIsInvalid(const OpInfo& op) { return op.flags == kOpInvalid; }
inline bool OpHasOwnLayout(const OpInfo& op) { return op.flags == kOpOwnLayout; }
inline int OpOperandCount(const OpInfo& op) { return op.flags & 0x0F; }

}  // namespace kvfmt

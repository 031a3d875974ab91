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

// Operand forms.  Every operand the table gives a letter is checked against
// it when a script is parsed, so a built-in only ever meets the forms it
// reads:
//   n  a number (0x4_) or a placeholder, which reads as 0;
//   s  a string (0x6_) or a placeholder, which reads as empty;
//   N  a number variable reference (0x3_) or a placeholder: an omitted
//      out-operand, whose write goes nowhere;
//   S  a string variable reference (0x5_) or a placeholder, likewise;
//   r, i  a raw value or small immediate (0x7_, 0x8_, 0x9_: 2-byte slots);
//   ?  any form; the built-in does not read the operand.
// Everything else (a reference where a value is read, a number where a string
// is, a placeholder in a 2-byte position, ...) does not load.

// The letter the table gives operand `index` of a statement of operation
// `op`: the ordinary layout's letter, and for AskOptions (32) n, s and then
// pairs of s and N.  '\0' when the table gives none (the calls 180 and 181,
// the function entry and the format operations check their operands by their
// own rules).
char OpOperandLetter(const OpInfo& op, int index);
// Whether an operand with type byte `type` may stand where `letter` is asked.
bool OperandFits(char letter, uint8_t type);
// The letter's meaning in words, for error messages ("a number", ...).
const char* OperandLetterMeaning(char letter);
// The type byte's form in words ("a placeholder", "a string variable
// reference", ...).
const char* OperandTypeMeaning(uint8_t type);

}  // namespace kvfmt

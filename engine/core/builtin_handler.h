// The shape of a built-in: it receives its statement (operation number,
// slots, operand count and forms) and the script context, and returns what
// the executor writes to the result register.  The executor is the only
// writer of the register for a statement; a handler never calls SetResult.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/script_context.h"

struct BuiltinResult {
    int32_t value;  // written to the result register unless `keep`
    bool keep;      // leave the result register as the statement found it
    int32_t next;   // the statement's value for the tick: ScriptDelay's delay
                    // in ms, SystemRestart's value; 0 for every other built-in
};

// The result register becomes `value`; `next` as above.
inline BuiltinResult Result(int32_t value, int32_t next = 0) { return BuiltinResult{value, false, next}; }
// The result register keeps its value (assignments, jumps, the three-operand
// arithmetic, the documented "result unchanged" paths).
inline BuiltinResult Unchanged() { return BuiltinResult{0, true, 0}; }

using BuiltinHandler = BuiltinResult (*)(const Statement& statement, ScriptContext* context);

// One row of a family's registration table.
struct BuiltinEntry {
    uint16_t op;
    BuiltinHandler handler;
};

// Enters a family's table into the dispatch table.  A row for an operation
// that the operation table marks invalid or without a handler, or for an
// operation another row already took, is refused and remembered
// (DispatchRefusedRows), so a test can see the disagreement.
void DispatchRegisterTable(const BuiltinEntry* rows, size_t count);
template <size_t N>
void DispatchRegister(const BuiltinEntry (&rows)[N])
{
    DispatchRegisterTable(rows, N);
}

// Calls out of the script: into functions of Windows libraries the script
// declares (LibraryCall), and into the script's own functions with local
// variables and by-reference parameters (FunctionCall, FunctionEnter and
// the two returns).
#pragma once
#include <cstdint>

#include "core/builtin_handler.h"
#include "core/script_context.h"

// The native argument area holds this many 4-byte values.  A prototype that
// passes more parameters is refused: the call is not made and the result is -1.
constexpr int kMaxNativeArguments = 16;

// Calls `function` with `count` (0 to 16) 32-bit arguments in declaration
// order and returns the low 32 bits of its answer; -1 without calling for a
// count outside 0..16 or a null function.
//   i686: the standard Windows convention, exactly `count` arguments on the
//   stack, removed by the callee.
//   x86_64: the Windows x64 convention; each argument is widened to 64 bits,
//   sign-extended when bit i of `signExtendMask` is set (numbers by value),
//   otherwise zero-extended (addresses, which all lie below 4 GiB).
int32_t CallNativeFunction(void* function, const uint32_t* arguments, int count, uint32_t signExtendMask = 0);

// The handlers (registered by RegisterControlBuiltins).
BuiltinResult BuiltinLibraryCall(const Statement& statement, ScriptContext* context);
BuiltinResult BuiltinFunctionCall(const Statement& statement, ScriptContext* context);
BuiltinResult BuiltinFunctionEnter(const Statement& statement, ScriptContext* context);
BuiltinResult BuiltinFunctionReturnValue(const Statement& statement, ScriptContext* context);
BuiltinResult BuiltinFunctionReturn(const Statement& statement, ScriptContext* context);

// The binding of the script debugger library "KVDBG51.DLL" (-d): the
// interface block handed to it, breakpoints, and the check made before each
// statement.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/script_context.h"

// Words of the interface block.  Each word is pointer-sized (32 bits on
// i686, 64 on x86_64, where a function address does not fit 32 bits); word
// 0 holds the block's size in bytes (60 on i686).
constexpr int kDebuggerBlockWords = 15;

// Statement classes the debugger reads (word 7).
enum DebuggerClass : int {
    kDbgCall = 1,
    kDbgOther = 2,
    kDbgFunctionEntry = 3,
    kDbgReturn = 4,
    kDbgReturnValue = 6,
};

// Loads the library from the engine's folder and starts it for the loaded
// script; false (and no debugger) when the library, its KVdbgInit export or
// its consent is missing.  `argument` is the text after -d.
bool DebuggerStart(ScriptContext* context, HWND mainWindow, const char* scriptPath, const char* argument);
// Ends the debugger (KVdbgExit) and frees the library.
void DebuggerEnd();
bool DebuggerActive();
// Called before the statement at (segment, position) runs; false when the
// debugger holds it back (the script is then stopped until it starts it).
bool DebuggerAllowsStatement(ScriptContext* context, int segment, int position);
// The class of the statement at (segment, position); negative outside.
int DebuggerClassify(ScriptContext* context, int segment, int position);
// Sets or clears a breakpoint as word 6 does; 0.
int DebuggerBreakpointSet(ScriptContext* context, int persistent, int keep, int segment, int position);

// The script debugger binding.
#include "core/debugger.h"

#include <cstring>

#include "core/executor.h"
#include "core/message_loop.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

using InitFn = int(WINAPI*)(ScriptContext*, uintptr_t*, HWND, HWND, const char*, HWND*);
using BreakFn = int(WINAPI*)(int, int, int);
using ExitFn = void(WINAPI*)();

// A breakpoint at a statement; a non-persistent one is removed the first time it stops the run.
struct Breakpoint {
    int segment, position;
    bool persistent;
};

// Once the table is full, DebuggerBreakpointSet adds no more points but still answers 0.
constexpr int kMaxBreakpoints = 256;
constexpr size_t kTextSize = 1024;

// Everything about the one loaded debugger; a refused KVdbgInit and DebuggerEnd zero it all, and a
// non-null library is what DebuggerActive reports.
struct DebuggerState {
    HMODULE library;
    BreakFn breakAt;
    ExitFn exit;
    HWND window;  // the library's window, stored by it through KVdbgInit
    // Set through word 5; it stays set until the library clears it or a breakpoint is hit, and
    // while set every new statement goes to breakAt with reason 2.
    bool breakRequest;
    Breakpoint points[kMaxBreakpoints];
    int pointCount;
    // Filled by DebuggerStart; word 14 points at argument below, so both live in this static state
    // for as long as the library is loaded.
    uintptr_t block[kDebuggerBlockWords];
    char argument[kTextSize];
    ScriptContext* context;
};

DebuggerState g_dbg;

// Word 1: copies a string variable into the library's buffer, asking GetStringVar for at most
// kTextSize bytes; 0 for a null buffer or a bad index, else 1.
int WINAPI DbgStringGet(int index, char* buffer)
{
    if (!buffer || !StringIndexValid(index)) return 0;
    GetStringVar(index, buffer, kTextSize);
    return 1;
}
// Word 2: 1 only when the text is given, the index is valid and TrySetStringVar accepts it.
int WINAPI DbgStringSet(int index, const char* text)
{
    return text && StringIndexValid(index) && TrySetStringVar(index, text) ? 1 : 0;
}
int WINAPI DbgNumberGet(int index, int32_t* value)
{
    if (!value || !NumberIndexValid(index)) return 0;
    *value = GetNumberVar(index);
    return 1;
}
int WINAPI DbgNumberSet(int index, int32_t value)
{
    if (!NumberIndexValid(index)) return 0;
    SetNumberVar(index, value);
    return 1;
}
void WINAPI DbgBreakRequest(int flag) { g_dbg.breakRequest = flag != 0; }
int WINAPI DbgBreakpoint(ScriptContext* c, int persistent, int keep, int segment, int position)
{
    return DebuggerBreakpointSet(c, persistent, keep, segment, position);
}
int WINAPI DbgClassify(ScriptContext* c, int segment, int position) { return DebuggerClassify(c, segment, position); }
// Word 8: positions as the library numbers them, 0 at the start of a segment and otherwise the
// segment's position plus one, so position 4 is reported as 5; 0 when there is no current segment.
int WINAPI DbgPosition(ScriptContext* c, int* segment, int* position)
{
    if (!c || !segment || !position || c->currentSegment >= c->segmentCount) return 0;
    const CodeSegment& seg = c->segments[c->currentSegment];
    *segment = c->currentSegment;
    *position = c->atSegmentStart ? 0 : seg.position + 1;
    return 1;
}
int WINAPI DbgDepth(ScriptContext* c) { return CallDepth(c); }
// The stop is sent, so it is handled before this call returns; the start is posted and waits for
// the message loop.
void WINAPI DbgStop()
{
    if (g_dbg.context) SendMessageA(g_dbg.context->scriptWindow, SWM_STOP, 0, 0);
}
void WINAPI DbgStart()
{
    if (g_dbg.context) PostMessageA(g_dbg.context->scriptWindow, SWM_START, 0, 0);
}
void WINAPI DbgEnd()
{
    if (g_dbg.context) EndScriptNormally(g_dbg.context);
}

// Turns a function into a block word through void*; the words are pointer-sized, so an address
// fits on both targets.
template <typename F>
uintptr_t Word(F f)
{
    return reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(f));
}

int FindPoint(int segment, int position)
{
    for (int i = 0; i < g_dbg.pointCount; ++i)
        if (g_dbg.points[i].segment == segment && g_dbg.points[i].position == position) return i;
    return -1;
}

// Moves the last point into the gap, so the order of points is not kept.
void RemovePoint(int at)
{
    g_dbg.points[at] = g_dbg.points[--g_dbg.pointCount];
}

// A debugger library that is missing or refuses leaves the run going
// without it; the reason goes to the debug output, as the error trace does.
bool TraceRefused(const char* why)
{
    char line[160];
    wsprintfA(line, "(info) Corvane: script debugger not started: %s\n", why);
    OutputDebugStringA(line);
    return false;
}

}  // namespace

bool DebuggerStart(ScriptContext* context, HWND mainWindow, const char* scriptPath, const char* argument)
{
    // Ends any earlier debugger first, so a second start replaces it.
    DebuggerEnd();
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result that fills MAX_PATH may be cut short, so it is refused.
    if (n == 0 || n >= MAX_PATH) return false;
    char* slash = std::strrchr(path, '\\');
    if (!slash) return false;
    // Keeps the engine's folder with its backslash, so the library name goes right after it.
    slash[1] = '\0';
    SafeAppend(path, sizeof path, "KVDBG51.DLL");
    UINT oldMode = SetErrorMode(0x8001);
    HMODULE library = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? LoadLibraryA(path) : nullptr;
    // The earlier error mode comes back right after the load, whether or not the load worked.
    SetErrorMode(oldMode);
    if (!library) return TraceRefused("KVDBG51.DLL cannot be loaded");
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(library, "KVdbgInit")));
    if (!init) {
        FreeLibrary(library);
        return TraceRefused("KVDBG51.DLL has no KVdbgInit");
    }
    g_dbg.library = library;
    // KVdbgBreak and KVdbgExit may be missing: with no breakAt every statement runs, and with no
    // exit DebuggerEnd only frees the library.
    g_dbg.breakAt = reinterpret_cast<BreakFn>(reinterpret_cast<void*>(GetProcAddress(library, "KVdbgBreak")));
    g_dbg.exit = reinterpret_cast<ExitFn>(reinterpret_cast<void*>(GetProcAddress(library, "KVdbgExit")));
    g_dbg.context = context;
    SafeCopy(g_dbg.argument, sizeof g_dbg.argument, argument ? argument : "");
    uintptr_t* b = g_dbg.block;
    b[0] = sizeof g_dbg.block;
    b[1] = Word(DbgStringGet);
    b[2] = Word(DbgStringSet);
    b[3] = Word(DbgNumberGet);
    b[4] = Word(DbgNumberSet);
    b[5] = Word(DbgBreakRequest);
    b[6] = Word(DbgBreakpoint);
    b[7] = Word(DbgClassify);
    b[8] = Word(DbgPosition);
    b[9] = Word(DbgDepth);
    b[10] = Word(DbgStop);
    b[11] = Word(DbgStart);
    b[12] = Word(DbgEnd);
    // Word 13 is 1 when ctl3d32.dll is already loaded in the process.
    b[13] = GetModuleHandleA("ctl3d32.dll") ? 1 : 0;
    b[14] = reinterpret_cast<uintptr_t>(g_dbg.argument);

    // The debug information: the -d text, else the script's path with the
    // debug extension in place of its own.
    char info[MAX_PATH + 16];
    if (g_dbg.argument[0]) {
        SafeCopy(info, sizeof info, g_dbg.argument);
    } else {
        SafeCopy(info, sizeof info, scriptPath ? scriptPath : "");
        char* dot = std::strrchr(info, '.');
        char* lastSlash = std::strrchr(info, '\\');
        // Only a dot after the last backslash starts an extension: C:\a.b\setup.ins becomes
        // C:\a.b\setup before the extension is added, while C:\a.b\setup keeps its whole name.
        if (dot && (!lastSlash || dot > lastSlash)) *dot = '\0';
        char extension[16] = ".dbg";
        LoadStringA(GetModuleHandleA(nullptr), 11191, extension, sizeof extension);
        SafeAppend(info, sizeof info, extension);
    }
    // Both -1 means nothing reported yet, so the first statement checked is not taken for a
    // repeat.
    context->lastReportedSegment = context->lastReportedPosition = -1;
    if (!init(context, g_dbg.block, mainWindow, context->scriptWindow, info, &g_dbg.window)) {
        FreeLibrary(library);
        // Zeroing the state leaves DebuggerActive false and the breakpoints empty.
        g_dbg = DebuggerState{};
        return TraceRefused("KVdbgInit refused");
    }
    // The message loop is told about the library's window; DebuggerEnd clears it again.
    if (g_dbg.window) LoopSetDebuggerWindow(g_dbg.window);
    return true;
}

void DebuggerEnd()
{
    if (!g_dbg.library) return;
    // KVdbgExit is called before FreeLibrary, while its code is still loaded.
    if (g_dbg.exit) g_dbg.exit();
    LoopSetDebuggerWindow(nullptr);
    FreeLibrary(g_dbg.library);
    g_dbg = DebuggerState{};
}

bool DebuggerActive() { return g_dbg.library != nullptr; }

bool DebuggerAllowsStatement(ScriptContext* c, int segment, int position)
{
    if (!g_dbg.library) return true;
    // The same statement reported twice in a row passes unchecked, so it cannot break twice.
    if (segment == c->lastReportedSegment && position == c->lastReportedPosition) return true;
    c->lastReportedSegment = segment;
    c->lastReportedPosition = position;
    int at = FindPoint(segment, position);
    // At a hit at (2, 5), the break request is cleared, a non-persistent point is dropped, and
    // breakAt(1, 2, 5) decides; a zero answer holds the statement back.
    if (at >= 0) {
        g_dbg.breakRequest = false;
        if (!g_dbg.points[at].persistent) RemovePoint(at);
        return !g_dbg.breakAt || g_dbg.breakAt(1, segment, position) != 0;
    }
    if (g_dbg.breakRequest) return !g_dbg.breakAt || g_dbg.breakAt(2, segment, position) != 0;
    return true;
}

int DebuggerClassify(ScriptContext* c, int segment, int position)
{
    // -1 for a missing context or a segment out of range, -2 when the segment has no statement at
    // that position.
    if (!c || segment < 0 || segment >= c->segmentCount) return -1;
    const Statement* s = position >= 0 ? SegmentStatement(&c->segments[segment], position) : nullptr;
    if (!s) return -2;
    switch (s->op) {
    case 67:
    case 181: return kDbgCall;
    case 182: return kDbgFunctionEntry;
    case 68:
    case 184: return kDbgReturn;
    case 183: return kDbgReturnValue;
    default: return kDbgOther;
    }
}

int DebuggerBreakpointSet(ScriptContext*, int persistent, int keep, int segment, int position)
{
    // (-1, -1) clears every breakpoint.
    if (segment == -1 && position == -1) {
        g_dbg.pointCount = 0;
        return 0;
    }
    int at = FindPoint(segment, position);
    // An existing point is toggled off unless keep is set; its persistent flag is not changed.
    if (at >= 0) {
        if (!keep) RemovePoint(at);
        return 0;
    }
    if (g_dbg.pointCount < kMaxBreakpoints) g_dbg.points[g_dbg.pointCount++] = Breakpoint{segment, position, persistent != 0};
    return 0;
}

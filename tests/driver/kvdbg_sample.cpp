// A small script debugger library (KVDBG51.DLL) for setup authors and for
// the engine's tests.  The text after -d names a command file:
//   out PATH                 where to write what the debugger saw
//   break SEGMENT POSITION   a breakpoint (kept for the whole run)
//   get HIT INDEX            at the HIT-th stop, print number variable INDEX
//   gets HIT INDEX           the same for a string variable
//   set HIT INDEX VALUE      at the HIT-th stop, set number variable INDEX
//   step HIT                 after the HIT-th stop, stop at the next statement
// Each stop prints "BREAK hit reason segment position class depth"; the
// script then goes on.  The end of the run prints "EXIT".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using StringGetFn = int(WINAPI*)(int, char*);
using NumberGetFn = int(WINAPI*)(int, int32_t*);
using NumberSetFn = int(WINAPI*)(int, int32_t);
using FlagFn = void(WINAPI*)(int);
using BreakpointFn = int(WINAPI*)(void*, int, int, int, int);
using ClassifyFn = int(WINAPI*)(void*, int, int);
using DepthFn = int(WINAPI*)(void*);

struct Action {
    int hit;
    char kind[8];
    int index;
    int value;
};

uintptr_t* g_block;
void* g_context;
FILE* g_out;
Action g_actions[64];
int g_actionCount;
int g_hits;

template <typename F>
F Fn(int word)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(g_block[word]));
}

}  // namespace

extern "C" {

__declspec(dllexport) int WINAPI KVdbgInit(void* context, uintptr_t* block, HWND, HWND, const char* info, HWND* window)
{
    if (!block || block[0] != 15 * sizeof(uintptr_t)) return 0;
    g_block = block;
    g_context = context;
    *window = nullptr;
    FILE* commands = std::fopen(info, "r");
    if (!commands) return 0;
    char line[512];
    while (std::fgets(line, sizeof line, commands)) {
        char word[16] = "", text[400] = "";
        int a = 0, b = 0, c = 0;
        if (std::sscanf(line, "out %399[^\r\n]", text) == 1) {
            g_out = std::fopen(text, "w");
        } else if (std::sscanf(line, "break %d %d", &a, &b) == 2) {
            Fn<BreakpointFn>(6)(context, 1, 1, a, b);
        } else if (std::sscanf(line, "%7s %d %d %d", word, &a, &b, &c) >= 2 && g_actionCount < 64) {
            Action& act = g_actions[g_actionCount++];
            act.hit = a;
            std::strcpy(act.kind, word);
            act.index = b;
            act.value = c;
        }
    }
    std::fclose(commands);
    return g_out ? 1 : 0;
}

__declspec(dllexport) int WINAPI KVdbgBreak(int reason, int segment, int position)
{
    ++g_hits;
    Fn<FlagFn>(5)(0);  // a step stops once
    std::fprintf(g_out, "BREAK %d %d %d %d %d %d\n", g_hits, reason, segment, position,
                 Fn<ClassifyFn>(7)(g_context, segment, position), Fn<DepthFn>(9)(g_context));
    for (int i = 0; i < g_actionCount; ++i) {
        const Action& a = g_actions[i];
        if (a.hit != g_hits) continue;
        if (std::strcmp(a.kind, "get") == 0) {
            int32_t v = 0;
            Fn<NumberGetFn>(3)(a.index, &v);
            std::fprintf(g_out, "GET %d %ld\n", a.index, static_cast<long>(v));
        } else if (std::strcmp(a.kind, "gets") == 0) {
            char text[1024] = "";
            Fn<StringGetFn>(1)(a.index, text);
            std::fprintf(g_out, "GETS %d %s\n", a.index, text);
        } else if (std::strcmp(a.kind, "set") == 0) {
            Fn<NumberSetFn>(4)(a.index, a.value);
            std::fprintf(g_out, "SET %d %d\n", a.index, a.value);
        } else if (std::strcmp(a.kind, "step") == 0) {
            Fn<FlagFn>(5)(1);
        }
    }
    std::fflush(g_out);
    return 1;
}

__declspec(dllexport) void WINAPI KVdbgExit()
{
    if (!g_out) return;
    std::fprintf(g_out, "EXIT\n");
    std::fclose(g_out);
    g_out = nullptr;
}

}  // extern "C"

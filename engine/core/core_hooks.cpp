/*
 * Gives every core hook a default that does nothing and answers as core_hooks.h describes, so the
 * core runs with no layer above it; g_coreHooks starts as these defaults, and CoreHooksReset
 * copies them back.
 */
#include "core/core_hooks.h"

#include "core/ui_features.h"

namespace {

void Nothing() {}
void NoLog(char* logPath, size_t size)
{
    if (logPath && size) logPath[0] = '\0';
}
LRESULT NoPalette(HWND, UINT, WPARAM, LPARAM, bool* handled)
{
    *handled = false;
    return 0;
}
bool NotRouted(MSG*) { return false; }
bool NoneOpen() { return false; }
bool NothingToCreate(ScriptContext*) { return true; }
void NoObjects(ScriptContext*) {}
int NoEnvironment(const char*, char*, int) { return -2; }

// The initialisers follow the field order of CoreHooks, so adding a hook means adding its default
// in the same place; only selfRegisterPending uses a real function.
constexpr CoreHooks kDefaults = {
    Nothing, NoLog, Nothing, Nothing, Nothing,
    Nothing, Nothing, NoPalette, Nothing, Nothing, Nothing, NotRouted, NoneOpen,
    NothingToCreate, NoObjects, NoObjects,
    NoEnvironment,
    UiSelfRegisterPending,
};

}  // namespace

CoreHooks g_coreHooks = kDefaults;

void CoreHooksReset() { g_coreHooks = kDefaults; }

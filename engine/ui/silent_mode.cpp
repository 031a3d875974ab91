#include "ui/silent_mode.h"

#include <stdint.h>

#include "core/engine_list.h"
#include "core/executor.h"
#include "core/startup_settings.h"
#include "core/variables.h"
#include "ui/response_file.h"

int SilentModeStart()
{
    // Both switches together give a plain normal run: neither file is
    // touched and the dialogs are shown.  The mode variable still says
    // silent: the silent switch is remembered for the script loader.
    g_flags.silentSwitch = g_flags.silent;
    if (g_flags.silent && g_flags.record) g_flags.silent = g_flags.record = false;
    unsigned switches = (g_flags.silent ? kRespSwitchSilent : 0) | (g_flags.record ? kRespSwitchRecord : 0);
    const char* response = g_settings ? g_settings->responsePath : "";
    const char* result = g_settings ? g_settings->logPath : "";
    int r = ResponseFileOpen(response, result, switches);
    if (g_flags.silent) return r == 0 ? 0 : -1;
    if (g_flags.record && r != 0) g_flags.record = false;
    return 0;
}

void SilentModeFinish()
{
    ResponseFileFinish();
    ResponseFileClose();
}

namespace {

EngineList* ListFromHandle(int32_t handle)
{
    return reinterpret_cast<EngineList*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

// Reads a response value of kind 1-4 into the text or number variable (result 0, else -1).
BuiltinResult ResponseValueRead(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char section[kStringBufferSize], key[kStringBufferSize];
    FetchStringOperand(r.String(), section, sizeof section);
    FetchStringOperand(r.String(), key, sizeof key);
    int32_t kind = FetchNumberOperand(r.Number());
    int textIndex = r.VarIndex();
    int numberIndex = r.VarIndex();
    char text[kRespValueSize] = "";
    ResponseValue v{};
    if (kind == kRespList) v.list = ListFromHandle(GetNumberVar(numberIndex));
    if (kind == kRespComponents) {
        GetStringVar(textIndex, text, sizeof text);
        v.text = text;
    }
    v.buffer = text;
    v.bufferSize = sizeof text;
    if (kind < kRespText || kind > kRespComponents) return Result(-1);
    if (ResponseFileRead(section, key, kind, &v) != 0) return Result(-1);
    if (kind == kRespText && !SetStringVar(textIndex, text)) return Result(-1);
    if (kind == kRespNumber) SetNumberVar(numberIndex, v.number);
    return Result(0);
}

// Writes a response value of kind 1-4 from the text or number operand (result 0, else -1).
BuiltinResult ResponseValueWrite(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char section[kStringBufferSize], key[kStringBufferSize], text[kStringBufferSize];
    FetchStringOperand(r.String(), section, sizeof section);
    FetchStringOperand(r.String(), key, sizeof key);
    int32_t kind = FetchNumberOperand(r.Number());
    FetchStringOperand(r.String(), text, sizeof text);
    int32_t number = FetchNumberOperand(r.Number());
    if (kind < kRespText || kind > kRespComponents) return Result(-1);
    ResponseValue v{};
    v.text = text;
    v.number = number;
    if (kind == kRespList) v.list = ListFromHandle(number);
    if (ResponseFileWrite(section, key, kind, &v) == 0) return Result(0);
    return Result(-1);
}

}  // namespace

// The response-file built-ins by operation.
constexpr BuiltinEntry kSilentBuiltins[] = {
    {op::ResponseValueRead, ResponseValueRead},
    {op::ResponseValueWrite, ResponseValueWrite},
};

void RegisterSilentBuiltins()
{
    DispatchRegister(kSilentBuiltins);
}

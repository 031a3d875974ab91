// A stand-in for an outside log library "_KVLOG.DLL": the nine log
// operations, forwarding to the engine's own log store, and leaving a marker
// file "<log>.outside" beside every log it creates so tests can see that the
// engine used it.  Built a second time without KVLogError as an incomplete
// library, which the engine must not use.
#include <windows.h>

#include <cstdio>

#include "formats/uninstall_log.h"

extern "C" {

__declspec(dllexport) void* WINAPI KVLogCreate(int reserved, const char* path, int mode)
{
    kvfmt::LogHandle* log = kvfmt::LogCreate(reserved, path, mode);
    if (log && (mode & 2)) {
        char marker[MAX_PATH + 16];
        std::snprintf(marker, sizeof marker, "%s.outside", path);
        HANDLE h = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    return log;
}
__declspec(dllexport) int WINAPI KVLogDestroy(void* log) { return kvfmt::LogDestroy(static_cast<kvfmt::LogHandle*>(log)); }
__declspec(dllexport) int WINAPI KVLogSave(void* log, const char* name) { return kvfmt::LogSave(static_cast<kvfmt::LogHandle*>(log), name); }
__declspec(dllexport) int WINAPI KVLogAddOp(void* log, const char* kind, unsigned mask, const char* text, uint32_t number,
                                            const char* const* items, size_t count)
{
    return kvfmt::LogAddOp(static_cast<kvfmt::LogHandle*>(log), kind, mask, text, number, items, count);
}
__declspec(dllexport) int WINAPI KVLogSetCmd(void* log, const char* kind) { return kvfmt::LogSetCmd(static_cast<kvfmt::LogHandle*>(log), kind); }
__declspec(dllexport) int WINAPI KVLogGetOp(void* log, char* kind, size_t kindSize, unsigned* mask, char* text,
                                            size_t textSize, uint32_t* number, kvfmt::LogItemSink sink, void* context,
                                            int which)
{
    return kvfmt::LogGetOp(static_cast<kvfmt::LogHandle*>(log), kind, kindSize, mask, text, textSize, number, sink,
                           context, which);
}
__declspec(dllexport) int WINAPI KVLogSetInfo(void* log, int slot, const char* value)
{
    auto* h = static_cast<kvfmt::LogHandle*>(log);
    if (slot >= 5 && slot <= 7)
        return kvfmt::LogSetInfoNumber(h, slot, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    return kvfmt::LogSetInfo(h, slot, value);
}
__declspec(dllexport) long long WINAPI KVLogQueryInfo(void* log, int slot, char* buffer, size_t size)
{
    return kvfmt::LogQueryInfo(static_cast<kvfmt::LogHandle*>(log), slot, buffer, size);
}
#ifndef KV_INCOMPLETE_LIBRARY
__declspec(dllexport) int WINAPI KVLogError() { return kvfmt::LogError(); }
#endif

}  // extern "C"

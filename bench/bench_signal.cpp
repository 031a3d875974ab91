// A tiny library both sides of the startup benchmark call at their finish
// line: it sets the named event the timer waits on.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI BenchSignal()
{
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "KvBenchStartupDone");
    if (!event) return 0;
    SetEvent(event);
    CloseHandle(event);
    return 1;
}

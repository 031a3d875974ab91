// Program entry of the setup engine.
#include <windows.h>
#include "core/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return EngineRun(instance, commandLine);
}

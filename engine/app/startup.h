// Process startup, main loop and teardown of the engine.
#pragma once
#include <windows.h>

// Runs the whole engine: startup, message loop, teardown.  Always returns 0.
int EngineRun(HINSTANCE instance, const char* commandLine);

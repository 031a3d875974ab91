/*
 * Defines an EngineRun entry point that ignores both arguments and returns zero.
 */
#include "core/startup.h"

int EngineRun(HINSTANCE, const char*) { return 0; }

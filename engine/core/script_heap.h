// The engine heap that holds every piece of script data, created on the first
// script load and released with the script.
#pragma once

// The engine heap's handle, creating the heap on first use; -1 on failure.
int ScriptHeap();
// Destroys the engine heap (every block of it) at the end of the run.
void ScriptHeapRelease();

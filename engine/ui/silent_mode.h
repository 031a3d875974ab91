// Silent mode: the startup and teardown of the response-file layer and the
// response-value script operations.
#pragma once

// Starts silent mode from the -s/-r flags and the response and result paths.
// 0 when the run goes on (normal mode, playback or recording started); -1
// when playback was asked for and cannot start (the run must stop; the
// result file holds the code).  A recording that cannot start only clears
// the record flag.
int SilentModeStart();
// Finishes silent mode at the end of the run (writes the result code 0
// unless a failure wrote its own) and frees the layer.
void SilentModeFinish();
// Registers operations 349 (ResponseValueRead) and 350 (ResponseValueWrite).
void RegisterSilentBuiltins();

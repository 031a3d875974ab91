// Silent mode: recording and playing back a response file.
#pragma once

// Starts silent mode from the -s/-r flags and the response path.  0 when the
// run goes on (normal mode, playback or recording started); -1 when playback
// was asked for and cannot start (the run must stop).  A recording that
// cannot start only clears the record flag.
int SilentModeStart();
// Finishes silent mode at the end of the run (writes the result file).
void SilentModeFinish();

// The engine's error box for startup and internal failures.
#pragma once
#include <windows.h>

// Shows error `id` with a text argument (used by messages whose text is a
// format receiving a string) and returns 1.  7063, 7064 and 7068 use the
// startup texts; any other id is a message looked up through the resource
// lookup, with caption message 11116.
int ShowErrorBox(HWND owner, unsigned id, const char* argument);

// As above with a number argument (the kilobytes of error 7063).
int ShowErrorBoxNumber(HWND owner, unsigned id, long argument);

// Whether message `id` is a format that receives the argument as a string.
bool ErrorTakesStringArgument(unsigned id);

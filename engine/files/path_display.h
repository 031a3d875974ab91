// Paths shown in a limited space: shortening and the status text control.
#pragma once
#include <windows.h>

// Removes one more component after the first: C:\a\b\f.txt becomes
// C:\...\b\f.txt, then C:\...\f.txt.  0 (unchanged) when no component is
// left to remove; 1 unchanged for a path without "\".
int PathShortenForDisplay(char* path);
// Sets the text of a static control to `path`, shortened while it is at
// least 19/20 of the control's client width.
void StaticSetPathText(HWND control, const char* path);

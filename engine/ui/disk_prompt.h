// Asking the user for the folder that holds the next volume of a media.
#pragma once
#include <cstddef>

// Asks for the folder holding `volumeName` (disk `disk`), starting at
// `startFolder`.  True with the folder in `chosen` when the user confirms;
// false when the user cancels or no one can be asked (silent mode).
bool DiskPrompt(const char* volumeName, const char* startFolder, unsigned disk, char* chosen, size_t chosenSize);
// Replaces the prompt (tests, and the full dialog once it exists); null restores the default.
using DiskPromptFn = bool (*)(const char* volumeName, const char* startFolder, unsigned disk, char* chosen,
                              size_t chosenSize);
void DiskPromptSet(DiskPromptFn prompt);

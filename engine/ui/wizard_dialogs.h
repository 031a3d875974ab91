// The built-in dialogs: the wizard pages (Welcome, destination, setup type,
// components, program folder, restart), the simple questions (path, text,
// options), yes-or-no and message boxes, the folder dialog and the media
// prompt.  Each runs modally while the script waits, answers in the result
// register and takes part in recording and playback.
#pragma once
#include <windows.h>
#include <cstddef>

// Registers operations 13, 26, 30, 32, 40, 42, 66, 311, 312, 313, 324, 329,
// 333 and 344.
void RegisterWizardBuiltins();

// True while a built-in dialog is open (it runs its own loop).
bool WizardDialogOpen();

// The media prompt (template 10104) as the transfer asks for the next disk:
// `prompt` with its first "%d" replaced by `disk`, `fileName` the file that
// must be found in the folder.  1 with the accepted folder in `chosen`; 2
// when the user cancelled; 12 Back; a negative check code while warnings are
// off; -1 when it cannot be shown (another dialog is open, no template).
int MediaPathPromptRun(const char* prompt, const char* fileName, const char* startFolder, unsigned disk,
                       char* chosen, size_t chosenSize);
// The disk prompt of the transfer: the media prompt; silent runs never ask.
bool WizardDiskPrompt(const char* volumeName, const char* startFolder, unsigned disk, char* chosen,
                      size_t chosenSize);

// Forgets the run's settings (media-prompt warnings on).  Tests.
void WizardDialogsReset();

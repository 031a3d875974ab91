// The disk prompt: the media prompt asks for the folder that holds the
// volume, starting at the folder the transfer looked in.  Silent runs cannot
// ask anyone and always cancel.
#include "ui/disk_prompt.h"

#include <windows.h>

#include "ui/wizard_dialogs.h"

namespace {

DiskPromptFn g_prompt = nullptr;

}  // namespace

bool DiskPrompt(const char* volumeName, const char* startFolder, unsigned disk, char* chosen, size_t chosenSize)
{
    if (g_prompt) return g_prompt(volumeName, startFolder, disk, chosen, chosenSize);
    return WizardDiskPrompt(volumeName, startFolder, disk, chosen, chosenSize);
}

void DiskPromptSet(DiskPromptFn prompt) { g_prompt = prompt; }

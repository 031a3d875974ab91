// The default disk prompt: a retry/cancel box naming the volume.  Retry keeps
// the starting folder, so a user who copied the volume there (or inserted the
// disk) goes on.  Silent runs cannot ask anyone and always cancel.
#include "ui/disk_prompt.h"

#include <windows.h>
#include <cstdio>

#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {

DiskPromptFn g_prompt = nullptr;

bool AskWithBox(const char* volumeName, const char* startFolder, unsigned disk, char* chosen, size_t chosenSize)
{
    if (g_flags.silent) return false;
    char text[1024];
    std::snprintf(text, sizeof text, "Please insert disk %u, which holds %s, or copy that file to\n%s\nthen choose Retry.",
                  disk, volumeName, startFolder);
    int answer = MessageBoxA(g_mainWindow, text, "Setup", MB_RETRYCANCEL | MB_ICONINFORMATION | MB_TASKMODAL);
    if (answer != IDRETRY) return false;
    SafeCopy(chosen, chosenSize, startFolder);
    return true;
}

}  // namespace

bool DiskPrompt(const char* volumeName, const char* startFolder, unsigned disk, char* chosen, size_t chosenSize)
{
    if (g_prompt) return g_prompt(volumeName, startFolder, disk, chosen, chosenSize);
    return AskWithBox(volumeName, startFolder, disk, chosen, chosenSize);
}

void DiskPromptSet(DiskPromptFn prompt) { g_prompt = prompt; }

#include "core/startup_settings.h"

#include <cstring>

#include "core/text_dbcs.h"

StartupSettings* g_settings = nullptr;
ProcessFlags g_flags = {};
StartupTexts g_startupTexts = {};
HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;

bool SystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

namespace {

void ReadOne(const char* ini, const char* key, char* out)
{
    GetPrivateProfileStringA("SharedErrors", key, "", out, kStartupTextSize, ini);
    for (char* p = out; *p; p = CharNextA(p)) {
        if (*p == '`') *p = '\n';
    }
}

}  // namespace

void ReadStartupTexts(const char* windowsDirectory)
{
    char ini[MAX_PATH + 32];
    SafeCopy(ini, sizeof ini, windowsDirectory);
    SafeAppend(ini, sizeof ini, "_kverr31.ini");
    ReadOne(ini, "7110", g_startupTexts.caption);
    ReadOne(ini, "7068", g_startupTexts.lowMemory);
    ReadOne(ini, "7063", g_startupTexts.diskSpace);
    ReadOne(ini, "7064", g_startupTexts.supportDirectory);
}

void SetBuiltinStartupTexts()
{
    SafeCopy(g_startupTexts.caption, kStartupTextSize, "InstallError (IUO)");
    SafeCopy(g_startupTexts.lowMemory, kStartupTextSize, "low memory (IUO)");
    SafeCopy(g_startupTexts.diskSpace, kStartupTextSize, "not enough space (IUO)");
    SafeCopy(g_startupTexts.supportDirectory, kStartupTextSize, "BOOT process error (IUO)");
}

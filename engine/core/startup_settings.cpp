/*
 * Defines the process-wide startup globals and fills the four startup error texts.
 * ReadStartupTexts builds the ini path from the Windows directory and passes each key to ReadOne,
 * which reads the value and turns backquotes into line breaks; SetBuiltinStartupTexts overwrites
 * all four with the built-in texts instead. g_settings starts null and is only declared here.
 */
#include "core/startup_settings.h"

#include <cstring>

#include "core/text_dbcs.h"

StartupSettings* g_settings = nullptr;
ProcessFlags g_flags = {};
StartupTexts g_startupTexts = {};
HINSTANCE g_instance = nullptr;
HWND g_mainWindow = nullptr;

// Asks the system ANSI code page directly, so it does not follow the code page
// TextSetCodePageForTest sets for TextIsLeadByte.
bool SystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

namespace {

const char kBuiltinCaption[] = "InstallError (IUO)";
const char kBuiltinLowMemory[] = "low memory (IUO)";
const char kBuiltinDiskSpace[] = "not enough space (IUO)";
const char kBuiltinSupportDirectory[] = "BOOT process error (IUO)";

// A text the file does not set keeps the built-in one, so a box shown this
// early is never blank.
void ReadOne(const char* ini, const char* key, const char* builtin, char* out)
{
    // The API copies at most kStartupTextSize - 1 characters and terminates the result, so a
    // longer value is cut short.
    GetPrivateProfileStringA("SharedErrors", key, builtin, out, kStartupTextSize, ini);
    // Stepping with TextNext keeps a trail byte that equals a backquote from being turned into a
    // line break.
    for (char* p = out; *p; p = const_cast<char*>(TextNext(p))) {
        if (*p == '`') *p = '\n';
    }
}

}  // namespace

void ReadStartupTexts(const char* windowsDirectory)
{
    // The extra 32 bytes leave room for the file name after a full-length directory; SafeAppend
    // truncates anything longer.
    char ini[MAX_PATH + 32];
    SafeCopy(ini, sizeof ini, windowsDirectory);
    // The name is appended directly, so `windowsDirectory` must already end with a backslash.
    SafeAppend(ini, sizeof ini, "_kverr31.ini");
    ReadOne(ini, "7110", kBuiltinCaption, g_startupTexts.caption);
    ReadOne(ini, "7068", kBuiltinLowMemory, g_startupTexts.lowMemory);
    ReadOne(ini, "7063", kBuiltinDiskSpace, g_startupTexts.diskSpace);
    ReadOne(ini, "7064", kBuiltinSupportDirectory, g_startupTexts.supportDirectory);
}

void SetBuiltinStartupTexts()
{
    SafeCopy(g_startupTexts.caption, kStartupTextSize, kBuiltinCaption);
    SafeCopy(g_startupTexts.lowMemory, kStartupTextSize, kBuiltinLowMemory);
    SafeCopy(g_startupTexts.diskSpace, kStartupTextSize, kBuiltinDiskSpace);
    SafeCopy(g_startupTexts.supportDirectory, kStartupTextSize, kBuiltinSupportDirectory);
}

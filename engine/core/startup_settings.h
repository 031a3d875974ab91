// Process-wide settings and flags filled at startup and read by most modules.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/command_line.h"

struct StartupSettings {
    char programPath[kPathBufferSize];
    char programDirectory[kPathBufferSize];   // with a trailing backslash
    char scriptPath[kPathBufferSize];
    char scriptDirectory[kPathBufferSize];    // SRCDIR, with a trailing backslash
    char sourceDirectory[kPathBufferSize];    // where the media files are looked for
    char supportDirectory[kPathBufferSize];   // after startup the per-run directory (SUPPORTDIR)
    char windowsDirectory[kPathBufferSize];   // with a trailing backslash
    char passThrough[kTextBufferSize];        // CMDLINE
    char responsePath[kPathBufferSize];
    char logPath[kPathBufferSize];
    char debuggerArgument[kTextBufferSize];
    char resourceOverride[kPathBufferSize];
    uint32_t selectorValue;
    char mifPath[kPathBufferSize];
    char mifSerial[kTextBufferSize];
    char mifLocale[kTextBufferSize];
    char boot16Path[kPathBufferSize];
    char boot32Path[kPathBufferSize];
    char restartCleanupIni[kPathBufferSize];
    char uninstallerTarget[kPathBufferSize];
    char resourceLibraryPath[kPathBufferSize];
    char userResourceLibraryPath[kPathBufferSize];
    char ctl3dPath[kPathBufferSize];
    bool rightToLeft;
    UINT messageBoxFlags;  // MB_RIGHT | MB_RTLREADING for right-to-left resources
};

struct ProcessFlags {
    bool platformNT, platformWin95, platformWin32s, newShell;
    bool silent, record, debug, noAutoShow, trialRun, errorTrace, cleanupCopy, webMode, mifWanted;
    // The silent switch was given.  It stays set when the record switch with
    // it keeps the run in normal mode, so that the mode variable still says
    // silent (2).
    bool silentSwitch;
    bool supportDirectoryCreated;
};

// The four texts startup errors are shown with before any resource library
// is loaded.
constexpr size_t kStartupTextSize = 522;
struct StartupTexts {
    char caption[kStartupTextSize];
    char lowMemory[kStartupTextSize];
    char diskSpace[kStartupTextSize];       // a format receiving kilobytes
    char supportDirectory[kStartupTextSize];
};

extern StartupSettings* g_settings;  // null until the main heap exists
extern ProcessFlags g_flags;
extern StartupTexts g_startupTexts;
extern HINSTANCE g_instance;
extern HWND g_mainWindow;

// Reads the startup texts from "_kverr31.ini" in `windowsDirectory`
// (section SharedErrors; a backquote in a value is a line break).
void ReadStartupTexts(const char* windowsDirectory);
// Replaces the startup texts by the engine's built-in ones.
void SetBuiltinStartupTexts();

// The lead-byte test of the system code page, for the portable parsers.
bool SystemLeadByte(unsigned char c);

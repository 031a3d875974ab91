// The restart service: work that can only be done when Windows restarts
// (files in use replaced or deleted, the support directory removed) handed
// to the host's restart-time mechanism, and the restart request itself.
//
// The mechanism depends on the host kind: Windows 95 reads the "[rename]"
// section of "wininit.ini" at its next start and runs "winstart.bat";
// Windows NT performs delayed moves; 16-bit hosts run batch files and a
// 16-bit restart program performs the restart.
#pragma once
#include <windows.h>

// The host kinds the service knows.
enum RebootHostKind : int {
    kHostWin95 = 1,
    kHostNtIntel = 2,  // also any processor not listed below
    kHostNtAlpha = 3,
    kHostNtMips = 4,
    kHostNtPowerPc = 5,
    kHost16Bit = 6,
    kHostWin32s = 7,
};

// Restart request options.
constexpr int kRebootOptionRestart = 2;
constexpr int kRebootOptionShutdown = 8;
constexpr int kRebootOptionLogOff = 10;

// The host kind of the running system, from the platform flags and the
// processor architecture.
int RebootDetectHostKind();

// Initialises the service once per process: the host kind, the main window
// and the two restart programs.  0; -1 when memory fails; a second call
// changes nothing (0).
int RebootServiceInit(int hostKind, HWND mainWindow, const char* boot16Path, const char* boot32Path);
// The host kind given at initialisation; 0 before it.
int RebootServiceHostKind();
// The pending-deletions list ("_delkv43.ini") read before a restart.  0.
int RebootSetPendingList(const char* iniPath);

// Scheduling work for the restart.  0; -1 before initialisation or for a
// host kind outside 1 to 7.
int RebootDeleteFile(const char* path);
int RebootDeleteDir(const char* directory);
int RebootReplaceFile(const char* temporary, const char* target);

// Schedules every pair of the restart replacement list and raises the
// shared count of each target not marked otherwise.  0; -1 when it was
// committed already (nothing more is scheduled) or when a pair could not be
// scheduled.
int RebootListCommit();

// Asks the system to restart (options 1 and 2), shut down (8) or log off
// (10).  The pending-deletions list is read first.  0 when the request was
// accepted, -1 otherwise.
int RebootRequest(int option);
// True after RebootRequest started a restart: the main window lets the
// session end then.
bool RestartInProgress();

// Test seams and the start-up's choices.
// The folder the restart-time files are written in (normally the Windows
// directory, with or without a trailing backslash; "" or null: the Windows
// directory again).
void RebootSetFilesDirectory(const char* directory);
// The system call that restarts, shuts down or logs off (ExitWindowsEx by
// default).  A test installs its own so the machine that runs it is never
// restarted; null restores the default.
using RebootSystemCall = BOOL (*)(UINT flags, DWORD reason);
void RebootSetSystemCall(RebootSystemCall call);
// Whether batch lines start with "@" (set at initialisation from the host).
void RebootSetEcho(bool echo);
// Forgets everything (the service, the flags, the committed mark), for tests.
void RebootServiceReset();

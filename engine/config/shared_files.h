// Shared-file counters under "SharedDLLs", the list of the system's core
// components (exempt from counting and from the uninstall log), and the
// registration of self-registering files, at once or collected and run
// together later.
#pragma once
#include <cstdint>

// Adds `delta` to the shared-file counter of `path`.  A file without a
// counter that existed before (`fileWasNew` false) starts at 1, so one more
// installation gives 2.  A count of 0 is kept with `keepZero`, otherwise the
// value is deleted.  The new count; 0 for a core component; -1 on a registry
// failure, for a negative delta without a counter, or during a log merge
// whose earlier log already counted the file (CSF with `logNumber`).
int SharedCountAdjust(const char* path, int delta, bool fileWasNew, bool keepZero, int32_t logNumber);

// The transfer's view: 0 when the counter was raised or must stay as it is
// (a core component, or counted by the earlier log of a merge); -1 on failure.
int SharedFileCountRaiseForTransfer(const char* path, bool existedBefore, int32_t logNumber);

// Reads "CoreComp.Ini" from the support directory: 0 loaded; -1 already
// loaded or Windows NT before 4; -2 memory or a name the table refused; -3 no
// entries; -4 a malformed line; -5 the file cannot be read.
int CoreComponentsLoad();
// Releases the list: 0, or -1 when none is loaded.
int CoreComponentsUnload();
// True when the list is loaded, `path`'s directory is the system directory
// and its upper-cased name is in the list.
bool IsCoreComponent(const char* path);

// Registers a self-registering file ("/REGSERVER" for an executable, the
// DllRegisterServer export otherwise), or collects it while deferred
// registration is on.  1 registered or collected; 0 failed (ERRORFILENAME
// names the file).
int SelfRegister(const char* path);
// Removes a registration through DllUnregisterServer: 1, or 0.
int SelfUnregister(const char* path);
// Registers the collected files: 1 all succeeded (or none collected), 0
// deferred registration is off, minus the failures otherwise (ERRORFILENAME
// joins the failed paths with ";").
int SelfRegisterPending();
// Operation 340 selector 64: 0, or -1 when any collected file failed.
int SelfRegisterPendingResult();
// The transfer's view of SelfRegister: 0, or -1 on failure.
int SelfRegisterForTransfer(const char* path);

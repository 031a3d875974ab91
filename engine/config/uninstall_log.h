// The uninstall log as the rest of the engine sees it: every change an
// uninstaller must undo is recorded here while a log is open.  The nine log
// operations are bound to an outside "_KVLOG.DLL" when one is present and
// complete, otherwise to the engine's own log store.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_list.h"

// Internal kind numbers of log records.
enum LogKind {
    kLogCopiedFile = 1,        // "CF"
    kLogCopiedSharedFile = 2,  // "CSF"
    kLogCreatedDirectory = 3,  // "CDR"
    kLogCreatedRegKey = 4,     // "CRK"
    kLogSetRegValue = 5,       // "SRK"
    kLogCreatedGroup = 6,      // "CPG"
    kLogAddedItem = 7,         // "API"
    kLogReplacedItem = 8,      // "RPI"
    kLogUninstallKey = 9,      // "URK"
    kLogMainKey = 10,          // "MRK"
    kLogIniChange = 11,        // "INI"
    kLogUserPath = 12,         // "DSR"
};

// Records one change.  `list` is used by the kinds that carry a string list
// given by the caller (INI).  0 when recorded or skipped by the rules, 1 for
// a kind without a name, -1 on failure (or no log open, except for created
// directories, which wait on the pending list until a log opens).
int LogAddChange(int kind, const char* a, const char* b, int32_t number, uint32_t flags, EngineList* list = nullptr);

// Records a created key ("CRK", no value name) or a set value ("SRK") with
// its key text "root;path"; `computer` (not null) names a remote computer:
// the record then carries flag 16 and the computer's name.  As LogAddChange.
int LogAddRegistryChange(const char* keyText, const char* valueName, const char* computer);

// The uninstall key name UninstallStart registered ("" before).
const char* UninstallKeyName();

// During a log merge: 0 when the earlier log already holds CSF [path, path]
// with `number`, 1 when not, -1 when no merge runs.
int LogHasEarlierRecord(const char* path, int32_t number);

// The logging switch (on at start).
void LogSetSwitch(bool on);
bool LogSwitch();

// Opens a log in `directory` under `name` (in/out, 261 bytes); option bit 1
// turns component tagging on.  0 or -1.
int LogOpen(const char* directory, char* name, size_t nameSize, unsigned options);
// Saves the log (mode 1: no merge with an earlier log).  0 or -1.
int LogFinish(int mode);
// Releases the logs without saving.
void LogClose();
// The open log's path ("" when none).
const char* LogPath();
// True when the outside library is bound instead of the engine's store.
bool LogUsesOutsideLibrary();

void RegisterUninstallBuiltins();

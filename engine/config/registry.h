// The registry as the engine uses it: the current root (local or on a
// remote computer), key paths checked before use, values read and written as
// scripts see them, and the recording of every key and value the
// general-purpose built-ins create in the uninstall log.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "core/engine_list.h"

// The root values scripts and log records use (the predefined handles as
// signed numbers).
constexpr int32_t kRootClassesRoot = static_cast<int32_t>(0x80000000u);
constexpr int32_t kRootCurrentUser = static_cast<int32_t>(0x80000001u);
constexpr int32_t kRootLocalMachine = static_cast<int32_t>(0x80000002u);
constexpr int32_t kRootUsers = static_cast<int32_t>(0x80000003u);
constexpr int32_t kRootPerformanceData = static_cast<int32_t>(0x80000004u);
constexpr int32_t kRootCurrentConfig = static_cast<int32_t>(0x80000005u);
constexpr int32_t kRootDynData = static_cast<int32_t>(0x80000006u);

// The longest key path, value name and value text a script may give.  A
// longer one is refused, never cut.
constexpr size_t kRegKeyPathMax = 1023;
constexpr size_t kRegKeyNameMax = 255;
constexpr size_t kRegValueNameMax = 255;
constexpr size_t kRegValueTextMax = 1023;
// The buffer values are read into.
constexpr DWORD kRegReadBuffer = 1023;

// The predefined handle of a root value; null for a value that names no root.
HKEY RegRootHandle(int32_t rootValue);

// Checks a key path as a script gives it: one leading backslash is dropped;
// what remains must be at most kRegKeyPathMax bytes, and every name in it
// non-empty (no further leading backslash, no "\\") and at most
// kRegKeyNameMax bytes; one trailing backslash is allowed.  The path
// without the dropped backslash, or null when refused.  An empty path is
// accepted only with `allowEmpty` (the root itself).
const char* RegKeyPathCheck(const char* path, bool allowEmpty);

// Opens `path` under `root` (a checked path; "" opens the root again).  Null
// when missing.
HKEY RegPathOpen(HKEY root, const char* path, REGSAM access);
// Creates every missing level of `path` under `root` with the class
// `className` and full access.  On Windows NT a new key's owner becomes the
// Administrators group when the user belongs to it.  Null on failure.
HKEY RegPathCreate(HKEY root, const char* path, const char* className);
// Sets a value, creating the key when missing: REG_SZ and REG_EXPAND_SZ take
// the text (its length plus one), the DWORD types decimal text, every other
// type `size` bytes of `data` (its text length plus one when `size` is -1).
// `dataCapacity` is how many bytes `data` may be read.  True when written.
bool RegValueWrite(HKEY root, const char* path, const char* name, DWORD type, const char* data, int32_t size,
                   size_t dataCapacity);
// Reads a value into `out` (at least kRegReadBuffer + 1 bytes): text types as
// text, the DWORD types as decimal text, every other type as raw bytes
// followed by a zero byte; `size` gets the value's byte count.
bool RegValueRead(HKEY root, const char* path, const char* name, DWORD* type, char* out, DWORD* size);
// Deletes a value; deletes a key with all its subkeys.
bool RegValueRemove(HKEY root, const char* path, const char* name);
bool RegKeyRemove(HKEY root, const char* path);
// Appends the subkey names (`which` 1) or value names (2) of the key to a
// string list, in index order.
bool RegNamesList(HKEY root, const char* path, int which, EngineList* list);
// True when the user's token holds the Administrators group (always on
// systems without security).
bool RegUserIsAdministrator();

// The current root of the general-purpose built-ins and its value.
HKEY RegCurrentRoot();
int32_t RegCurrentRootValue();
// Selects a local root; -1 while a remote computer is connected or for a
// value that names no root.
int RegRootSelect(int32_t rootValue);
// Connects to `computer`'s root (HKEY_LOCAL_MACHINE, HKEY_USERS or
// HKEY_PERFORMANCE_DATA): 0; -6 already connected; -1 refused or failed;
// -2, -3, -4 for the system's named failures.
int RegRemoteOpen(const char* computer, int32_t rootValue);
// Closes the remote root; the current root is HKEY_CLASSES_ROOT again.
int RegRemoteClose();
// The connected computer ("" when none).
const char* RegRemoteComputer();

// Records a created key ("CRK", `valueName` null or empty) or a set value
// ("SRK") under the root value, as "root;path".  A key on a remote computer
// (`computer` not null) is recorded with flag 16 and the computer's name;
// with an empty name nothing is recorded.
void RegRecordChange(int32_t rootValue, const char* path, const char* valueName, const char* computer);
// The same for the current root of the general-purpose built-ins.
void RegRecordCurrent(const char* path, const char* valueName);

// Plain file copy and removal: single files and wildcard sets copied into a
// directory (CopyFiles), wildcard sets and trees with update rules, in-use
// handling, shared counts and self-registration (XCopyFiles), single files
// in chunks (FileCopyRaw), and the removal of files and trees.  Progress goes
// to the transfer's displays under the transfer's status flags.
#pragma once
#include <windows.h>
#include <cstdint>

#include "core/script_context.h"

// XCopyFiles options.
constexpr uint32_t kXCopyShared = 0x10;         // in-use test, shared count, logged as shared
constexpr uint32_t kXCopyRegister = 0x20;       // self-register each newly installed file
constexpr uint32_t kXCopyInUse = 0x40;          // in-use test, restart list without counting
constexpr uint32_t kXCopyNewerDate = 0x1000;    // replace only a target older by date and time
constexpr uint32_t kXCopyNewerVersion = 0x2000; // replace only a target older by version
constexpr uint32_t kXCopyEqualToo = 0x8000;     // with 0x1000 or 0x2000, also replace an equal one
constexpr uint32_t kXCopySubdirectories = 0x1000000;

// Results besides 0.
constexpr int kCopyFailed = -1;
constexpr int kCopyNoSource = -2;
constexpr int kCopyCannotCreate = -3;
constexpr int kCopyWriteError = -4;
constexpr int kCopyNoMemory = -6;
constexpr int kCopySameFile = -9;
constexpr int kCopyOutsideSource = -11;
constexpr int kCopyNoDirectory = -27;
constexpr int kCopyCallbackRefused = -36;
constexpr int kCopyStopped = -37;
constexpr int kCopyDiskFull = -38;
constexpr int kCopyCannotReplace = -46;
constexpr int kCopySelfRegister = -51;

// CopySetHook kinds.
constexpr int kCopyHookProgress = 1;
constexpr int kCopyHookUser = 2;
constexpr int kCopyHookDestination = 3;
constexpr int kCopyHookReadOnlyQuery = 4;
constexpr int kCopyHookFreeSpaceQuery = 6;

// Progress: (user value, target, file size or 0, 0, bytes done, final flag); 0 stops the copy.
using CopyProgressCallback = int(WINAPI*)(uintptr_t user, const char* target, uint32_t size, uint32_t reserved,
                                           uint32_t done, uint32_t final);
// Destination of one file of XCopyFiles: (user value, destination directory
// in/out of MAX_PATH bytes, name, size); 0 refuses the file.
using CopyDestinationCallback = int(WINAPI*)(uintptr_t user, char* directory, const char* name, uint32_t size);
// FileCopyRaw's progress: (value, bytes done, total).
using RawCopyProgress = void (*)(uintptr_t value, uint32_t done, uint32_t total);

// Installs a hook or value; 0, or -1 for another kind.  The read-only and
// free-space queries have the media system's query signatures.
int CopySetHook(int kind, uintptr_t value);

int CopyFiles(const char* source, const char* target, ScriptContext* context);
int XCopyFiles(const char* source, const char* target, uint32_t options, ScriptContext* context);
// 0; -2 not enough space; -1 otherwise (the target is removed).
int FileCopyRaw(const char* source, const char* target, uintptr_t value, RawCopyProgress progress);
// Deletes the files matching `pattern` (a directory, "\" and a name
// pattern), in subdirectories too when asked.  0, or -1 when a deletion
// failed or the search could not start.
int DeleteFiles(const char* pattern, bool subdirectories);
// Removes `directory` (with everything in it when `withContents`).  0, or -1
// when anything was left.  Links inside the tree are removed as links; what
// they point at is never touched.
int DeleteTree(const char* directory, bool withContents);

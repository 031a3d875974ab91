// Directories and drives: creating trees with the created-directory
// observer, removing, emptiness and write probes, drive types and sizes.
#pragma once
#include <windows.h>
#include <stdint.h>

// Receives the full path of every directory DirCreate makes.
typedef void(WINAPI* DirObserverFn)(const char* path);

// Service: 1 when the directory exists or was made with all missing parents;
// 0 for null, when a file of that name (or of a parent's name) is in the way,
// or when a level cannot be made.  "" and drive specs give 1.  Levels are
// made only for a full path (drive or UNC); above a UNC share root nothing is
// ever made.  Each level made is reported to the observer, deepest last.
int WINAPI DirCreateTree(const char* path);
// Makes one level (default security); 0 on success, -1 otherwise (also for a
// path that is not a full path).  On success the observer receives the path.
int DirCreate(const char* path);
// Service: with selector 1 installs `callback` (null removes it) and returns
// the previous one; any other selector changes nothing and returns null.
DirObserverFn WINAPI DirObserverSet(int selector, DirObserverFn callback);
// Service: removes an empty directory (a trailing "\" trimmed); 1 on success.
int WINAPI DirRemove(const char* path);
// Service: 1 when the directory holds nothing but dot entries (also when the
// search finds nothing at all).
int WINAPI DirIsEmpty(const char* path);
// 1 when a file can be created, written and closed in the directory (the
// probe file is deleted again).
int DirIsWritable(const char* directory);
// Sets the current directory (a trailing "\" trimmed); 1 on success.
int DirSetCurrent(const char* path);

// The drive type (GetDriveType) of the path's root into *type: a drive
// letter or "X:..." gives that drive's root, a UNC path its share root,
// anything else the current drive.  1 when the type is neither 0 nor 1.
int DriveTypeOf(const char* path, UINT* type);
// Free bytes of the path's volume, saturating at 4294967295; 0 when the
// product of sectors per cluster and bytes per sector is 0.  When the query
// fails: 0 for a drive letter, 4294967295 for a UNC root, 0 for a UNC path
// without a share.  *reserved (when given) is cleared.
uint32_t DriveFreeBytes(const char* path, uint32_t* reserved);
// As DriveFreeBytes with the total cluster count.
uint32_t DriveTotalBytes(const char* path, uint32_t* reserved);

// Environment lookup with the hand-off file "_kvenv31.ini": a program that
// starts setup can leave variables there (NUL-separated "name=value"
// entries) that the engine reads once at start and then deletes.
#pragma once
#include <stddef.h>

constexpr char kEnvHandOffName[] = "_kvenv31.ini";
// A larger hand-off file is refused (and still deleted).
constexpr unsigned kEnvHandOffMaxBytes = 1u << 20;

// The value of `name` into `buffer`: the process environment first, the
// hand-off entries second (names compared ignoring case, the first match
// wins).  The length of the value; -1 for a null name or buffer or size <= 0;
// -3 when the value does not fit with its terminator; -2 when not found.
int EnvVarGet(const char* name, char* buffer, int size);
// Forgets the hand-off entries.
void EnvironmentHandOffClear();
// Reads the hand-off entries from `block` (`size` bytes), as the hand-off
// file holds them; false when memory runs out.
bool EnvironmentHandOffSet(const char* block, size_t size);

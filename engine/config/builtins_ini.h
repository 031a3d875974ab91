// Profile (INI) built-ins.
#pragma once
#include <cstddef>

void RegisterIniBuiltins();

// Makes the line-adding and line-replacing built-ins edit files line by line
// themselves, as on hosts without the profile section functions.
void IniUseOwnLineEditor(bool on);

// The value a replacement of `oldValue` by `newValue` records in the
// uninstall log, and its number (96 the whole value, 128 a partial one).
void IniRecordedValue(const char* newValue, const char* oldValue, bool lineRemoved, char* out, size_t size,
                      int* number);

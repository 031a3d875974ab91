// Text substitution: "<TOKEN>" references in media texts replaced from the
// media's substitution table (texts, registry and environment references)
// and the built-in tokens (predefined string variables, registry roots).
#pragma once
#include <cstddef>
#include "files/files_hooks.h"
#include "files/media_db.h"

// Expands `text` into `out` (kTextExpandSize bytes).  0, or -2 missing ">" /
// bad registry reference, -4 nesting, -5 no such token, -6 bad type or not a
// built-in, -7 remote registry, -8 registry value, -10 memory, -13 missing
// argument.  `error` (kTextExpandSize bytes, may be null) receives the token
// that failed.
int TextExpand(const MdTextSubstSection* table, const char* text, char* out, char* error);
int TextSubEntryGet(const MdTextSubstSection* table, const char* name, int* type, char* value, size_t valueSize);
int TextSubEntrySet(const MdTextSubstSection* table, const char* name, int mode, const char* value);
int TextSubEntryList(const MdTextSubstSection* table, EngineList* list);

// Text substitution: "<TOKEN>" references in media texts replaced from the
// media's substitution table (texts, registry and environment references)
// and the built-in tokens (predefined string variables, registry roots).
#pragma once
#include <cstddef>
#include "files/media_db.h"

constexpr size_t kTextExpandSize = 4096;

// Expands `text` into `out` (kTextExpandSize bytes).  0, or -2 missing ">" /
// bad registry reference, -4 nesting, -5 no such token, -6 bad type or not a
// built-in, -7 remote registry, -8 registry value, -10 memory, -13 missing
// argument.  `error` (kTextExpandSize bytes, may be null) receives the token
// that failed.
int TextExpand(const MdTextSubstSection* table, const char* text, char* out, char* error);
int TextSubEntryGet(const MdTextSubstSection* table, const char* name, int* type, char* value, size_t valueSize);
int TextSubEntrySet(const MdTextSubstSection* table, const char* name, int mode, const char* value);
int TextSubEntryList(const MdTextSubstSection* table, EngineList* list);
// The media's table (null when it has none).
const MdTextSubstSection* MediaTextTable(const Media* media);

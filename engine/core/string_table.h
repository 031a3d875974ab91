// The engine string table: the name=value lines of the "data" section of
// "value.shl" in the support directory, loaded once at startup and read by
// the built-ins and the component database.  In a value the two characters "\n"
// stand for a line break (CR LF).
#pragma once
#include <stddef.h>

// Lookup results.
constexpr int kStringTableNoTable = -1;
constexpr int kStringTableTooSmall = -2;
constexpr int kStringTableNotFound = -3;   // key absent, or the file had no data section

// With `buffer`: copies the value of `key` with its "\n" sequences expanded
// and returns 0; without (null): the bytes the expanded value needs with its
// terminator.  -1 when no table is loaded, -2 when `size` cannot hold the
// value and its terminator (nothing is copied), -3 when not found.
int StringTableLookup(const char* key, char* buffer, size_t size);

// Loads the "value.shl" string table from `supportDirectory` (missing: no error).
void StringTableLoad(const char* supportDirectory);

// Frees the loaded table (a later StringTableLoad loads afresh).
void StringTableUnload();

// The key=value file reader (the string-table file "value.shl" is one).
//
// The file is read as lines; a CR or LF ends a line.  A line starting with
// "[" is a section header whose name runs to "]" (or the end of the line).
// Pairs are delivered from the header of the wanted section on (its name
// compared ignoring case); a later header of another section does not stop
// the delivery.  With a null section every pair of the file is delivered.
// A delivered line does not start with a blank, tab, CR, LF or ";" (a
// comment) and contains "="; it is split at its first "=" into the key (the
// text before, as it stands) and the value (the text after).  Lines without
// "=" and lines with an empty key are passed over.  Lines of any length are
// read whole.
#pragma once

// A larger file is refused.
constexpr unsigned kKeyValueFileMaxBytes = 16u << 20;

typedef void (*KeyValuePairFn)(const char* key, const char* value, void* user);

// Reads `path` and calls `onPair` for each pair, in file order (a later
// duplicate is delivered too; a table keeps the last).  The key and value
// texts live only during the call.  1 when the section header was seen (or
// `section` is null), 0 when the file was read but has no such section, -1
// when it is missing, unreadable or too large.
int KeyValueFileLoad(const char* path, const char* section, KeyValuePairFn onPair, void* user);

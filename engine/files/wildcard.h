// DOS wildcard patterns: detection, normalisation and name matching.
#pragma once

// 1 when the path holds "*" or "?".
int PathHasWildcards(const char* path);
// Cuts the last component's name and extension each after their first "*"
// and rejoins them with "." (no "." is added to a name that had no
// extension); returns PathHasWildcards of the result.
int PathWildNormalize(char* path);
// 1 when `name` matches `pattern` under the DOS rules: "*" stands for the
// rest of a name or of an extension, "?" for zero or one character other
// than ".", a "." also matches the end of the name; case is ignored.
int NameMatchesPattern(const char* name, const char* pattern);

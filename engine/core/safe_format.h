// Formatting of message texts that carry one argument.  The texts come from
// resource libraries and INI files, so they are never handed to printf: only
// the first conversion is filled in, every other "%" is copied as it stands.
#pragma once
#include <cstddef>

// Copies `format` into `out`, replacing its first %s with `arg`; "%%" gives
// "%".  Always terminates; never writes past `outSize`.
void FormatWithString(char* out, size_t outSize, const char* format, const char* arg);

// As above for a number: the first %d, %i, %u, %ld, %lu or %lx/%x receives
// `value` (decimal, or hexadecimal for x).
void FormatWithNumber(char* out, size_t outSize, const char* format, long value);

// File version lookup from the fixed block of a file's version resource.
#pragma once
#include <stdint.h>

constexpr int kVersionFailed = -1;       // empty path, or the resource could not be read
constexpr int kVersionNoFile = -2;       // no version resource, and the file cannot be opened
constexpr int kVersionNoResource = -8;   // the file exists but has no version resource

// The file version as two halves, most significant first (1.2.3.4 gives
// high 0x00010002, low 0x00030004).  Both outs are cleared first.  0, or
// one of the codes above.
int FileVersionGet(const char* path, uint32_t* high, uint32_t* low);

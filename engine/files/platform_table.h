// The platform table read from "os.dat" at start (MediaPlatformTableLoad in
// media_db.h): per data section, two 11-bucket tables, name to code text and
// code text (without a leading "0x") to name.  The first data section is the
// current one.  Its memory comes from the media pool.
#pragma once
#include <cstdint>

// Forgets every section (the pool memory goes with the pool); called by
// MediaSystemEnd and before a table is loaded again.
void PlatformTableReset();

unsigned PlatformSectionCount();
// The number of the current section; 0 when there is none.
uint32_t PlatformCurrentSection();
// Lookups in the current section: the code text stored for `name`, the name
// stored for `code` (without "0x"); null when absent.
const char* PlatformCodeOfName(const char* name);
const char* PlatformNameOfCode(const char* code);

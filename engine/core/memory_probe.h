// Checks on memory a script names by a plain number: before the engine reads
// or writes at a script's address it asks the system whether every byte of
// the range is committed and readable (or writable), so a wrong number gives
// an error code instead of an access fault.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The address a script's 32-bit number stands for.
void* MemoryFromScript(int32_t address);
// True when all `size` bytes from `address` can be read.
bool MemoryReadable(const void* address, size_t size);
// True when all `size` bytes from `address` can be written.
bool MemoryWritable(const void* address, size_t size);
// Copies `size` bytes from `address` into `out`; false, copying nothing, when
// any of them cannot be read.
bool MemoryRead(const void* address, void* out, size_t size);
// Copies `size` bytes to `address`; false, writing nothing, when any of them
// cannot be written.
bool MemoryWrite(void* address, const void* data, size_t size);

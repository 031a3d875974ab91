// The buffered file layer: up to four files open at once, each read and
// written through a 4096-byte window, so record files can be handled byte by
// byte without a system call per byte.  A file is known by the handle
// BufOpen returns.  The buffers come from one engine heap, made at the first
// open and destroyed when the last file is closed.
#pragma once
#include <stdint.h>

#include "files/file_io.h"

constexpr int kBufSlotCount = 4;
constexpr uint32_t kBufWindow = 4096;

// FileOpen with `mode`, then the first free slot; -1 when the open fails, no
// slot is free or memory runs out, and for the modes that give no handle
// (delete, existence test).  Writable for modes 1 and 3.
FileHandle BufOpen(const char* path, int mode);
// Flushes, closes and frees the slot; -1 when the flush failed or the handle
// is held by no slot, else the close result.
int BufClose(FileHandle handle);
// Bytes copied into `destination` (fewer at the end of the file); -1 when
// nothing could be read.
int32_t BufRead(FileHandle handle, void* destination, uint32_t count);
// `count`, or -1 when the slot is read-only or a flush fails.
int32_t BufWrite(FileHandle handle, const void* source, uint32_t count);
// The byte, or -1.
int BufPutByte(int byte, FileHandle handle);
// The next byte as a signed 8-bit value widened, or -1 at the end of the
// file (a 0xFF byte also reads as -1: use BufRead for binary data).
int BufGetByte(FileHandle handle);
// Little-endian, byte by byte; the value, or -1 when a byte could not be put.
int32_t BufPutU16(uint32_t value, FileHandle handle);
int32_t BufPutU32(uint32_t value, FileHandle handle);
// Little-endian from successive bytes; the end of the file is not signalled.
uint32_t BufGetU16(FileHandle handle);
uint32_t BufGetU32(FileHandle handle);
// The file offset of the next byte into *out; 0, or -1 for an unknown handle.
int BufTell(FileHandle handle, uint32_t* out);
// Moves to `offset`; 0, or -1 when a needed flush fails or the handle is
// held by no slot.
int BufSeek(FileHandle handle, uint32_t offset);
// The larger of the file's size and the end of the data in the window.
uint32_t BufSize(FileHandle handle);
// Writes pending bytes; their number (0 when none or read-only), -1 on failure.
int32_t BufFlush(FileHandle handle);
// FileDelete.
int BufDelete(const char* path);
// How many slots are in use (for checks).
int BufSlotsInUse();

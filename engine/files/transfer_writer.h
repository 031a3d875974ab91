// The transfer's writer thread.  While the engine's thread reads and expands
// the next block of a file, the writer thread puts the blocks already
// expanded into the file, so reading, expanding and writing overlap on two
// processors.  The blocks wait in a small ring of fixed slots; when the ring
// is full the engine's thread waits for a free slot, so memory stays flat
// whatever the file size.
//
// The writer only writes: it never pumps messages, asks a question, shows
// progress or touches the script.  Everything else the transfer does for a
// file (progress, the status callback, abort checks, closing, dates,
// attributes, moves, logging) stays on the engine's thread, which waits for
// the writer to finish a file before it does any of it.
//
// Not for use outside the transfer.
#pragma once
#include <cstdint>

#include "files/file_io.h"

// Files whose expanded size is below this are written on the engine's thread
// as they are expanded: for a few blocks the hand-over costs more than it saves.
constexpr uint32_t kTransferPipelineMinimum = 4 * 32000;

// Starts writing a file (or the part of a split file in this volume) to
// `output` through the writer thread, starting the thread on first use.
// False when the thread or its ring cannot be had; the caller then writes on
// its own thread.
bool TransferWriterBegin(FileHandle output);
// True between TransferWriterBegin and the end of that file's writing.
bool TransferWriterActive();
// Queues `length` bytes for the file, waiting for a free slot when the ring
// is full.  0, or the media code of a write that failed earlier (-121).
int TransferWriterPut(const void* data, uint32_t length);
// The media code of a write that failed (-121), or 0; does not wait.
int TransferWriterFailure();
// Waits until every queued block is in the file and ends the file's writing.
// 0, or -121 when any write failed.
int TransferWriterFinish();
// Drops the blocks not written yet, waits for a write in progress and ends
// the file's writing.  The failure of a write made before, or 0.
int TransferWriterDiscard();
// Ends the writer thread and frees the ring (when a transfer call returns).
void TransferWriterStop();

// Puts `length` bytes into `output` whole: the one write every transfer
// target goes through, on either thread.  False on failure or a short write.
bool TransferWriteAll(FileHandle output, const void* data, uint32_t length);
// For tests: the write that takes the bytes written through TransferWriteAll
// since this call past `bytes` fails, as on a full disk; 0 turns it off.
void TransferWriteFailAfter(uint64_t bytes);

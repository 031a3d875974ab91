// Relocation of the media descriptor and the file table: turns every offset
// of a validated block into the 32-bit address of what it names, writing into
// the engine's copy of the block while reading the offsets from the block as
// read (which stays untouched).
//
// Besides the validators' checks, relocation makes sure that no two records
// share bytes unless they are the same record reached twice (a component in
// the list and in the hash, a folder nested in two places): a relocated field
// overlapping another record's field would turn that field into garbage, an
// address or a count that no longer says what the validator saw.
#pragma once
#include <cstddef>
#include <cstdint>

#include "formats/media_format.h"

enum RelocateResult : int {
    kRelocateOk = 0,
    kRelocateCollision = -1,   // records share bytes: the block is refused
    kRelocateNoMemory = -2,    // the map of claimed bytes could not be made
};

// Relocates the descriptor `image` (`size` bytes, passed ValidateDescriptor
// with `*sections`) into `block` (the copy at its final address).  The four
// sections are relocated only where `*sections` allows; a section whose
// records collide with others is dropped (its flag cleared, its address 0).
// The run-time fields (flags 0x1/0x2, the file-table address and the three
// file-table arrays) are cleared.  Returns a RelocateResult.
int RelocateDescriptor(const uint8_t* image, uint8_t* block, size_t size, kvfmt::DescriptorCheck* sections);

// Relocates the file table `image` (`size` bytes, passed ValidateFileTable
// against `descriptorImage`) into `table`, and points the relocated
// descriptor's directory, source and file arrays at it.  Returns a
// RelocateResult.
int RelocateFileTable(const uint8_t* descriptorImage, uint8_t* descriptor, const uint8_t* image, uint8_t* table,
                       size_t size);

// A host-side model of a compiled script file that holds every byte the file
// holds, so that writing it back gives the identical file.  Used by the
// script tools (kvasm) and tests; the engine does not use it (it loads
// through its own visitor).  Uses the standard library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/script_format.h"

namespace kvfmt {

struct ImageName {
    uint16_t index = 0;
    std::string text;
};

struct ImageOperand {
    uint8_t type = 0;    // the exact type byte
    int32_t value = 0;   // as OperandView::value (the ignored byte of a placeholder)
    std::string text;    // literal text of a 0x61 operand
};

// The local declarations of operation 182.
struct ImageFunctionEntry {
    uint16_t word = 0x10;                 // low byte 0x10
    std::vector<int16_t> stringCapacities;
    std::vector<ImageName> stringNames;   // index: local string 0, 1, ...
    uint16_t numberCount = 0;
    std::vector<ImageName> numberNames;
};

struct ImageStatement {
    uint16_t op = 0;
    uint8_t marker1 = 0, marker2 = 0;     // as StatementView
    uint16_t extra1 = 0, extra2 = 0;
    std::vector<ImageOperand> operands;
    ImageFunctionEntry entry;             // operation 182 only
};

struct ImageSegment {
    uint16_t skipped = 0;
    std::vector<ImageStatement> statements;
};

struct ImageMember {
    uint16_t type = 0, size = 0;
    std::string name;
};

struct ImageStruct {
    uint16_t skipped = 0;
    std::string name;
    std::vector<ImageMember> members;
};

struct ImageParameter {
    uint16_t kind = 0, type = 0;
};

struct ImagePrototype {
    uint16_t kind = 0, returnType = 0;
    std::string library, function;        // kind 1
    uint16_t skipped1 = 0, skipped2 = 0;  // other kinds
    std::vector<ImageParameter> parameters;
};

struct ScriptImage {
    int16_t version = kScriptVersion;
    uint16_t checksumPresent = 0;
    uint32_t checksum = 0;                // kept as stored when checksumPresent is 0
    std::vector<uint8_t> headerExtra;     // header bytes after the fixed 12
    std::vector<uint8_t> skippedBlock;    // at most 255 bytes
    std::vector<int16_t> stringCapacities;
    std::vector<ImageName> stringNames;
    uint16_t numberCount = 0;
    std::vector<ImageName> numberNames;
    std::vector<ImageStruct> structs;
    std::vector<ImagePrototype> prototypes;
    std::vector<ImageSegment> segments;   // the segment count is its size
    std::vector<uint8_t> trailing;        // bytes after the last segment
};

// Parses `data` into `image` (checksum verified when the file says so).
// On failure `*result` (when given) says why and `image` is unspecified.
bool LoadScriptImage(const uint8_t* data, size_t size, ScriptImage* image, ParseResult* result);

// The file bytes of `image`.  The checksum is recomputed when the
// checksum-present word is nonzero and written as stored otherwise.
std::vector<uint8_t> WriteScriptImage(const ScriptImage& image);

}  // namespace kvfmt

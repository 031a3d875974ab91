// kvasm as a library: the script assembler and disassembler, callable from
// the command-line tool and from tests.  The text language is described in
// docs/kvasm.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/script_image.h"

namespace kvasm {

// Assembles `source` (named `fileName` in messages) into an image.  On
// failure returns false and `error` holds "file:line: what is wrong".
bool AssembleImage(const std::string& source, const std::string& fileName, kvfmt::ScriptImage* image,
                   std::string* error);

// Assembles `source` into the bytes of a script file.
bool Assemble(const std::string& source, const std::string& fileName, std::vector<uint8_t>* bytes,
              std::string* error);

// Disassembles a script file into source text that assembles back to the
// identical bytes.  On failure (a file the parser refuses) returns false and
// `error` says why and at which offset.
bool Disassemble(const uint8_t* data, size_t size, std::string* text, std::string* error);

// Text of a parse result: "<what> at offset <n> (message <m>)".
std::string DescribeParseError(const kvfmt::ParseResult& result);

}  // namespace kvasm

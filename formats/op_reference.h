// The operation reference as Markdown, generated from the operation table.
// kvops prints it and docs/operations.md holds a copy; a host test keeps the
// two equal.  Portable: no <windows.h>.
#pragma once
#include <string>

namespace kvfmt {

// The whole reference: a first line naming its source, a legend, and one
// table row per operation number 0 to 410.
std::string OpReferenceMarkdown();

// The meaning of a flags byte in words, e.g. "4 operands, refresh meter".
std::string OpFlagsMeaning(unsigned flags);

}  // namespace kvfmt

// The operation reference as Markdown, generated from the operation table.
// kvops prints it and docs/operations.md holds a copy; a host test keeps the
// two equal.  Portable: no <windows.h>.
#pragma once
#include <set>
#include <string>

namespace kvfmt {

// The whole reference: a first line naming its source, a legend, and one
// table row per operation number 0 to 410.  `implemented` holds the numbers
// the engine's dispatch table has a handler for (the Implemented column).
std::string OpReferenceMarkdown(const std::set<int>& implemented);

// The numbers whose Implemented column says "yes" in a reference that
// OpReferenceMarkdown wrote.
std::set<int> OpReferenceImplemented(const std::string& markdown);

// A list of operation numbers separated by white space, as kvdispatch
// prints it; false on anything else.
bool OpParseNumberList(const std::string& text, std::set<int>* numbers);

// The header formats/op_numbers.h: one enumerator per operation, named as in
// the table, listed through the macro KV_OPERATION_NAMES(X).
std::string OpNumbersHeader();

// The meaning of a flags byte in words, e.g. "4 operands, refresh meter".
std::string OpFlagsMeaning(unsigned flags);

}  // namespace kvfmt

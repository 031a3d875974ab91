// Fuzz target for the kvasm assembler over source text.  Any text must be
// assembled or refused with a "file:line: what" message, without a crash.
// The assembler may write scripts the engine refuses (an old `.version`, for
// the engine's own tests); bytes the script parser accepts must disassemble
// to a text that assembles back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/script_format.h"
#include "tools/kvasm_lib.h"

namespace {

void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "kvasm fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kvasm::Assemble(source, "fuzz.kva", &bytes, &error)) {
        if (error.rfind("fuzz.kva:", 0) != 0) Fail("refusal without a file:line message", error);
        return 0;
    }
    if (kvfmt::ParseScript(bytes.data(), bytes.size(), nullptr, true).error != kvfmt::ScriptError::None) return 0;
    std::string text;
    if (!kvasm::Disassemble(bytes.data(), bytes.size(), &text, &error)) Fail("assembled bytes refused", error);
    std::vector<uint8_t> again;
    if (!kvasm::Assemble(text, "again.kva", &again, &error) || again != bytes) Fail("round trip differs", error + "\n" + text);
    return 0;
}

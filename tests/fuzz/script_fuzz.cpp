// Fuzz target for the compiled-script parser and the kvasm disassembler.
// Any input must be parsed or refused without a crash; any input the
// disassembler accepts must assemble back to the identical bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/script_format.h"
#include "tools/kvasm_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfmt::ParseScript(data, size, nullptr, true);
    kvfmt::ParseScript(data, size, nullptr, false);

    // Repair the checksum (when the file asks for one) so that mutations
    // reach the sections instead of stopping at the checksum.
    std::vector<uint8_t> file(data, data + size);
    if (size >= kvfmt::kScriptFixedHeader && (file[6] | file[7]) != 0) {
        const uint16_t headerLength = static_cast<uint16_t>(file[2] | file[3] << 8);
        const uint32_t sum = kvfmt::ScriptChecksum(file.data(), file.size(), headerLength);
        for (int i = 0; i < 4; ++i) file[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    std::string text, error;
    if (!kvasm::Disassemble(file.data(), file.size(), &text, &error)) return 0;
    std::vector<uint8_t> again;
    if (!kvasm::Assemble(text, "fuzz.kva", &again, &error) || again != file) {
        std::fprintf(stderr, "round trip failed: %s\n%s\n", error.c_str(), text.c_str());
        std::abort();
    }
    return 0;
}

// Fuzz target for kvmedia's manifest parser.  Any text must be parsed or
// refused with a "file:field: what" message, without a crash.  Paths in the
// manifest are looked up under a folder that does not exist, so no input
// reads a file of the machine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/kvmedia_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvmedia::Manifest manifest;
    std::string error;
    if (!kvmedia::ParseManifest(text, "fuzz.json", "/nonexistent-kv-fuzz", "", &manifest, &error) &&
        error.rfind("fuzz.json", 0) != 0) {
        std::fprintf(stderr, "manifest fuzz: refusal without a file message: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}

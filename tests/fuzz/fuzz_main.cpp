// A stand-in for libFuzzer's driver when the compiler has none: runs the
// target over every seed file given (files or directories) and over
// deterministic mutations of each: single bit flips, byte replacements,
// truncations, duplicated and removed ranges.  Each input is passed in a
// heap block of exactly its size, so the sanitizers see any over-read.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kMutationsPerSeed = 3000;

void RunOne(const Bytes& input)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.empty() ? 1 : input.size()]);
    if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : exact.get(), input.size());
}

uint32_t Next(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes Mutate(const Bytes& seed, uint32_t& state)
{
    Bytes m = seed;
    if (m.empty()) return m;
    const size_t at = Next(state) % m.size();
    switch (Next(state) % 6) {
    case 0:
    case 1: m[at] ^= static_cast<uint8_t>(1u << (Next(state) % 8)); break;
    case 2: m[at] = static_cast<uint8_t>(Next(state)); break;
    case 3: m.resize(at); break;
    case 4: {
        const size_t n = std::min<size_t>(1 + Next(state) % 16, m.size() - at);
        m.insert(m.begin() + static_cast<long>(at), seed.begin() + static_cast<long>(at),
                 seed.begin() + static_cast<long>(at + n));
        break;
    }
    default: {
        const size_t n = std::min<size_t>(1 + Next(state) % 16, m.size() - at);
        m.erase(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + n));
        break;
    }
    }
    return m;
}

bool ReadFile(const std::filesystem::path& path, Bytes* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p = argv[i];
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) seeds.push_back(e.path());
        } else {
            seeds.push_back(p);
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz driver: no seed files given\n");
        return 1;
    }
    long runs = 0;
    RunOne(Bytes{});
    for (const auto& path : seeds) {
        Bytes seed;
        if (!ReadFile(path, &seed)) {
            std::fprintf(stderr, "fuzz driver: cannot read %s\n", path.string().c_str());
            return 1;
        }
        RunOne(seed);
        uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(seed.size());
        for (int i = 0; i < kMutationsPerSeed; ++i) RunOne(Mutate(seed, state));
        // Every truncation of a short seed, and a spread of them otherwise.
        const size_t step = seed.size() > 2000 ? seed.size() / 2000 : 1;
        for (size_t n = 0; n < seed.size(); n += step) RunOne(Bytes(seed.begin(), seed.begin() + static_cast<long>(n)));
        runs += kMutationsPerSeed + 1 + static_cast<long>(seed.size() / step);
    }
    std::printf("fuzz driver: %zu seed(s), %ld inputs, no failure\n", seeds.size(), runs);
    return 0;
}

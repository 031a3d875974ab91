// kvasm: assembles script source into a compiled script file and
// disassembles a script file into source (docs/kvasm.md).
//
//   kvasm build x.kva -o SETUP.INS
//   kvasm dis SETUP.INS [-o x.kva]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/kvasm_lib.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kvasm build <source.kva> -o <SETUP.INS>\n"
                 "       kvasm dis <SETUP.INS> [-o <source.kva>]\n");
    // Exit code 2 marks a usage error. Failures to read, assemble, disassemble or write return 1.
    return 2;
}

bool ReadFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Binary mode keeps the bytes unchanged, which matters for compiled files passed to
    // Disassemble.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes through a temporary file so that a failed write leaves nothing behind.
bool WriteFile(const std::string& path, const void* data, size_t size)
{
    // The temporary file sits beside the target, for example "SETUP.INS.tmp", and replaces it only
    // once the whole write has flushed.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    // If the rename fails, the temporary file is removed and the target is left as the rename left
    // it.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string input = argv[2];
    std::string output;
    // Only "-o <path>" may follow the input. Any other argument, or "-o" given last, leads to
    // usage, and a repeated -o keeps the last path.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) output = argv[++i];
        else return Usage();
    }

    // The input is read before the command is checked, so an unknown command on an unreadable file
    // reports the read error, not usage.
    std::string content;
    if (!ReadFile(input, &content)) {
        std::fprintf(stderr, "kvasm: cannot read %s\n", input.c_str());
        return 1;
    }

    if (command == "build") {
        // build needs -o, while dis without -o prints to stdout.
        if (output.empty()) return Usage();
        std::vector<uint8_t> bytes;
        std::string error;
        if (!kvasm::Assemble(content, input, &bytes, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (!WriteFile(output, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "kvasm: cannot write %s\n", output.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "dis") {
        std::string text, error;
        if (!kvasm::Disassemble(reinterpret_cast<const uint8_t*>(content.data()), content.size(), &text, &error)) {
            std::fprintf(stderr, "kvasm: %s: %s\n", input.c_str(), error.c_str());
            return 1;
        }
        if (output.empty()) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            // The exit status follows the flush, so an output error on stdout still returns 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (!WriteFile(output, text.data(), text.size())) {
            std::fprintf(stderr, "kvasm: cannot write %s\n", output.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}

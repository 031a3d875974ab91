// kvops: prints the reference of the script operations as Markdown, from the
// operation table the engine and kvasm share.  docs/operations.md is its output.
#include <cstdio>
#include <cstring>

#include "formats/op_reference.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr, "usage: kvops > docs/operations.md\n");
        return help ? 0 : 2;
    }
    const std::string md = kvfmt::OpReferenceMarkdown();
    if (std::fwrite(md.data(), 1, md.size(), stdout) != md.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kvops: cannot write the reference\n");
        return 1;
    }
    return 0;
}

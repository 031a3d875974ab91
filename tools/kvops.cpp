// kvops: prints the reference of the script operations as Markdown, from the
// operation table the engine and kvasm share and the list of operations the
// engine's dispatch table implements (kvdispatch.exe prints it); or, with
// --enum, the header of operation names (formats/op_numbers.h).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/op_reference.h"

namespace {

int Usage(bool help)
{
    std::fprintf(help ? stdout : stderr,
                 "usage: kvops --implemented LIST > docs/operations.md\n"
                 "       kvops --enum > formats/op_numbers.h\n"
                 "LIST: the operation numbers the engine implements, as kvdispatch.exe prints them\n");
    return help ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string text;
    if (argc == 2 && std::strcmp(argv[1], "--enum") == 0) {
        text = kvfmt::OpNumbersHeader();
    } else if (argc == 3 && std::strcmp(argv[1], "--implemented") == 0) {
        std::ifstream file(argv[2], std::ios::binary);
        std::set<int> implemented;
        const std::string list((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file || !kvfmt::OpParseNumberList(list, &implemented)) {
            std::fprintf(stderr, "kvops: %s is not a list of operation numbers\n", argv[2]);
            return 1;
        }
        text = kvfmt::OpReferenceMarkdown(implemented);
    } else {
        return Usage(argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0));
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "kvops: cannot write the output\n");
        return 1;
    }
    return 0;
}

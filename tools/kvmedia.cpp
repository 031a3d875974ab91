// kvmedia: builds setup folders from a JSON manifest and lists, extracts and
// verifies media (docs/kvmedia.md).
#include <iostream>
#include <string>
#include <vector>

#include "tools/kvmedia_lib.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kvmedia::RunKvmedia(args, std::cout, std::cerr);
}

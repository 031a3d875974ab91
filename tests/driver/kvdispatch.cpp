// kvdispatch.exe: prints the operation numbers the engine's dispatch table
// has a handler for, one per line, for kvops to write the Implemented column
// of docs/operations.md (make ops-docs).
#include <cstdio>

#include "app/engine_setup.h"
#include "core/executor.h"
#include "formats/op_table.h"

int main()
{
    EngineRegisterAll();
    int refused = 0;
    const uint16_t* rows = DispatchRefusedRows(&refused);
    for (int i = 0; i < refused; ++i)
        std::fprintf(stderr, "kvdispatch: a handler for operation %u disagrees with the operation table\n", rows[i]);
    for (int n = 0; n < kvfmt::kOpCount; ++n)
        if (DispatchHandler(n)) std::printf("%d\n", n);
    return refused ? 1 : 0;
}

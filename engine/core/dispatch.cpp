// The built-in dispatch table: one handler per operation number.  The flags
// of each operation come from the shared operation table; each family of
// built-ins registers its table of handlers here, every family from app/ at
// start (EngineRegisterAll), so the table names no layer above the core.
#include "core/executor.h"
#include "formats/op_table.h"

namespace {
BuiltinHandler g_handlers[kvfmt::kOpCount];
uint16_t g_refused[kvfmt::kOpCount];
int g_refusedCount = 0;

void Refuse(uint16_t op)
{
    if (g_refusedCount < kvfmt::kOpCount) g_refused[g_refusedCount++] = op;
}
}  // namespace

BuiltinHandler DispatchHandler(int op) { return op >= 0 && op < kvfmt::kOpCount ? g_handlers[op] : nullptr; }

void DispatchRegisterTable(const BuiltinEntry* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const kvfmt::OpInfo* info = kvfmt::OpLookup(rows[i].op);
        // The operation table decides which numbers may have a handler.
        if (!info || !info->hasHandler || kvfmt::OpIsInvalid(*info) || !rows[i].handler ||
            (g_handlers[rows[i].op] && g_handlers[rows[i].op] != rows[i].handler)) {
            Refuse(rows[i].op);
            continue;
        }
        g_handlers[rows[i].op] = rows[i].handler;
    }
}

const uint16_t* DispatchRefusedRows(int* count)
{
    if (count) *count = g_refusedCount;
    return g_refused;
}

void DispatchUnregister(int op)
{
    if (op >= 0 && op < kvfmt::kOpCount) g_handlers[op] = nullptr;
}

// Memory checks through VirtualQuery: a range is usable when every region it
// touches is committed, not a guard page, and carries a protection that
// allows the access.
#include "core/memory_probe.h"

#include <windows.h>
#include <string.h>

namespace {

// PAGE_GUARD and PAGE_NOACCESS are modifier bits that can appear alongside these values, so
// RangeAllows rejects them separately.
constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable = PAGE_READWRITE | PAGE_EXECUTE_READWRITE;

bool RangeAllows(const void* address, size_t size, DWORD allowed)
{
    if (address == nullptr)
        return false;
    uintptr_t start = reinterpret_cast<uintptr_t>(address);
    // An empty range still requires the byte at `address` to be mapped.
    if (size == 0)
        size = 1;
    // A range that wraps past the top of the address space is refused before `end` is computed.
    if (start + size < start)
        return false;
    uintptr_t end = start + size;
    uintptr_t at = start;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info)
            return false;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
            (info.Protect & allowed) == 0)
            return false;
        // Each query covers a whole region of like pages, so the walk jumps to the region's end. A
        // region that does not lie beyond `at` ends the walk as a failure rather than looping
        // forever.
        uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (regionEnd <= at)
            return false;
        at = regionEnd;
    }
    return true;
}

}  // namespace

void* MemoryFromScript(int32_t address)
{
    // The script number is taken as unsigned 32 bits, so -1 gives address 0xFFFFFFFF instead of
    // sign-extending on 64-bit.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
}

bool MemoryReadable(const void* address, size_t size)
{
    return RangeAllows(address, size, kReadable);
}

bool MemoryWritable(const void* address, size_t size)
{
    return RangeAllows(address, size, kWritable);
}

bool MemoryRead(const void* address, void* out, size_t size)
{
    if (!MemoryReadable(address, size))
        return false;
    memcpy(out, address, size);
    return true;
}

bool MemoryWrite(void* address, const void* data, size_t size)
{
    if (!MemoryWritable(address, size))
        return false;
    memcpy(address, data, size);
    return true;
}

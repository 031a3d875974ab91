// File version lookup.
#include "files/file_version.h"

#include <windows.h>

#include "core/heap.h"
#include "files/file_io.h"

int FileVersionGet(const char* path, uint32_t* high, uint32_t* low)
{
    // Both outs are cleared before any check, so every failing return leaves them at zero; they
    // are set only when the fixed block is found.
    if (high) *high = 0;
    if (low) *low = 0;
    if (!path || !*path) return kVersionFailed;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    // A size of 0 means the resource cannot be read; opening the file, with error boxes
    // suppressed, tells a missing file (-2) from one that has no resource (-8).
    if (size == 0) {
        QuietErrors quiet;
        HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return kVersionNoFile;
        CloseHandle(h);
        return kVersionNoResource;
    }
    void* data = EngHeapAlloc(kHeapGlobalMemory, size);
    if (!data) return kVersionFailed;
    int result = kVersionFailed;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // The root query "\\" yields the fixed block; a block shorter than VS_FIXEDFILEINFO counts as
    // failure (-1).
    if (GetFileVersionInfoA(path, 0, size, data) &&
        VerQueryValueA(data, "\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed &&
        fixedSize >= sizeof(VS_FIXEDFILEINFO)) {
        if (high) *high = fixed->dwFileVersionMS;
        if (low) *low = fixed->dwFileVersionLS;
        result = 0;
    }
    EngHeapFree(kHeapGlobalMemory, data);
    return result;
}

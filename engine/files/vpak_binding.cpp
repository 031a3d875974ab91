// The compression library binding.  Each library's eight exports are looked
// up once per process and kept; each file group that needs the library sets
// it up afresh (setup value, callbacks, the transfer buffer, the media as the
// callbacks' user value), and each compressed file runs start, decompress,
// end.
#include "files/vpak_binding.h"

#include <cstring>

#include "core/text_dbcs.h"
#include "files/path_string.h"
#include "files/transfer_state.h"
#include "formats/media_format.h"
#include "formats/vpak_protocol.h"

namespace {

constexpr char kDefaultLibrary[] = "VPAK51.DLL";
constexpr int kMaxLibraries = 8;

struct VpakLibrary {
    char path[MAX_PATH];
    HMODULE module;
    VpakSetupFn setup;
    VpakUnSetupFn unSetup;
    VpakSetInfoFn setInfo;
    VpakGetLastErrorFn getLastError;
    VpakStartFn start;
    VpakEndFn end;
    VpakCompressFn compress;
    VpakDecompressFn decompress;
};

VpakLibrary g_libraries[kMaxLibraries];
int g_libraryCount;
VpakLibrary* g_active;   // the library set up for the group being transferred

template <typename Fn>
bool Export(HMODULE module, const char* name, Fn* fn)
{
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *fn != nullptr;
}

// The library at `path`, loaded and resolved on first use; null on failure.
VpakLibrary* Library(const char* path)
{
    for (int i = 0; i < g_libraryCount; ++i)
        if (lstrcmpiA(g_libraries[i].path, path) == 0) return &g_libraries[i];
    if (g_libraryCount == kMaxLibraries) return nullptr;
    VpakLibrary library{};
    SafeCopy(library.path, sizeof library.path, path);
    if (MediaLoadLibrary(path, &library.module) != 0 || !library.module) return nullptr;
    HMODULE m = library.module;
    bool complete = Export(m, "VpakSetup", &library.setup) && Export(m, "VpakUnSetup", &library.unSetup) &&
                    Export(m, "VpakSetInfo", &library.setInfo) &&
                    Export(m, "VpakGetLastError", &library.getLastError) && Export(m, "VpakStart", &library.start) &&
                    Export(m, "VpakEnd", &library.end) && Export(m, "VpakCompress", &library.compress) &&
                    Export(m, "VpakDecompress", &library.decompress);
    if (!complete) return nullptr;
    g_libraries[g_libraryCount] = library;
    return &g_libraries[g_libraryCount++];
}

}  // namespace

bool VpakLibraryPath(const char* name, char* out, size_t size)
{
    out[0] = '\0';
    if (!name) return false;
    // A leading "\" means the engine's directory itself.
    if (*name == '\\') ++name;
    if (!*name || !kvfmt::IsSafeRelativeName(name)) return false;
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return false;
    char directory[MAX_PATH];
    if (!PathDirPart(program, directory)) return false;
    char joined[MAX_PATH];
    if (!PathJoinName(joined, directory, name)) return false;
    return SafeCopy(out, size, joined) == std::strlen(joined);
}

int VpakBind(Media* media, const MdFileGroup* group)
{
    const char* own = group && group->library ? group->library.get() : "";
    char path[MAX_PATH];
    if (!VpakLibraryPath(*own ? own : kDefaultLibrary, path, sizeof path)) return kMeLibrary;
    VpakLibrary* library = Library(path);
    if (!library) return kMeLibrary;
    if (library->setup(kVpakSetupMode, kVpakSetupValue, 0) != kVpakOk) return kMeLibrary;
    g_active = library;
    media->libraryInUse = true;
    library->setInfo(kVpakInfoReadCallback, reinterpret_cast<uintptr_t>(&TransferReadCallback));
    library->setInfo(kVpakInfoWriteCallback, reinterpret_cast<uintptr_t>(&TransferWriteCallback));
    library->setInfo(kVpakInfoBuffer, reinterpret_cast<uintptr_t>(MediaTransferBuffer()));
    library->setInfo(kVpakInfoBufferSize, kMediaTransferBufferSize);
    library->setInfo(kVpakInfoUser, reinterpret_cast<uintptr_t>(media));
    return 0;
}

int VpakExpandFile(Media* media)
{
    if (!g_active || !media->libraryInUse) return kMeLibrary;
    g_active->start(0);
    int result = g_active->decompress(0);
    g_active->end();
    if (result == 0) return 0;
    // A callback's own code comes back unchanged; anything else is the
    // library's verdict on the data.
    return result < 0 ? result : kMeDecompress;
}

void VpakUnbind(Media* media)
{
    if (!media->libraryInUse) return;
    if (g_active) g_active->unSetup();
    g_active = nullptr;
    media->libraryInUse = false;
}

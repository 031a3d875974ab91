// Unpacking the engine's own support files at start: the media database is
// opened from the source directory, the support media are filtered to this
// platform and language, and their support components are transferred into
// the per-run support directory.
#include "files/support_files.h"

#include <windows.h>
#include <cstdio>

#include "core/dll_registry.h"
#include "core/error_box.h"
#include "core/registered_messages.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "files/component_select.h"
#include "files/files_hooks.h"
#include "files/media_db.h"
#include "files/transfer.h"

namespace {

// Platforms the support media must never deliver (the bits of 0x01022003).
constexpr uint32_t kExcludedPlatforms = 0x01022003;

HMODULE LoadThroughRegistry(const char* path)
{
    return DllRegister(path) ? DllModuleOf(path) : nullptr;
}
HMODULE HandleThroughRegistry(const char* path) { return DllModuleOf(path); }

// Progress of the extraction goes to whoever shows the start-up logo.  The
// transfer reports the bytes done of the current file; a new target starts
// counting again from zero.
int WINAPI ExtractionProgress(uintptr_t, const char* target, uint32_t, uint32_t, uint32_t done, uint32_t)
{
    static char lastTarget[MAX_PATH + 1];
    static uint32_t last = 0;
    const char* name = target ? target : "";
    if (lstrcmpiA(name, lastTarget) != 0) {
        SafeCopy(lastTarget, sizeof lastTarget, name);
        last = 0;
    }
    LogoStatusProgress(done >= last ? done - last : done);
    last = done;
    return 1;
}

void SourcePath(const char* name, char* out, size_t size)
{
    SafeCopy(out, size, g_settings->sourceDirectory);
    SafeAppend(out, size, name);
}

bool FileExists(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens a support media and limits it to this platform and the selected language.
bool OpenSupportMedia(const char* name, const char* file)
{
    char path[MAX_PATH];
    SourcePath(file, path, sizeof path);
    if (MediaOpen(name, path) != 0) return false;
    MediaPlatformFilter(name, 0, kExcludedPlatforms, 1);
    MediaLanguageFilter(name, 0, 1);
    if (g_settings->selectorValue) MediaLanguageFilter(name, g_settings->selectorValue, 0);
    return true;
}

// Selects exactly `components` of `media` and points them at the support directory.
void ChooseSupportComponents(const char* media, const char* const* components, int count)
{
    ComponentDeselectTree(media, "");
    for (int i = 0; i < count; ++i) {
        ComponentSetProperty(media, components[i], kSelDestination, 0, g_settings->supportDirectory);
        ComponentSelect(media, components[i], 1);
    }
}

uint64_t SelectedSize(const char* media)
{
    uint64_t size = 0;
    return MediaTotalSize(media, "", 1, 1, &size) == 0 ? size : 0;
}

bool SupportDriveHasRoom(uint64_t need)
{
    ULARGE_INTEGER freeBytes{};
    if (!GetDiskFreeSpaceExA(g_settings->supportDirectory, &freeBytes, nullptr, nullptr)) return true;
    return freeBytes.QuadPart >= need;
}

// Each support media is a transfer of its own: the transfer status is bound
// to one media until it is reset, so it is released after each, or the
// second media ("setuplib") would be refused as another media (-133).
bool Transfer(const char* media)
{
    unsigned disk = 1;
    int r = TransferMedia(media, &disk);
    TransferReset();
    return r == 0;
}

// 0 on success; 1 when the support drive is short of space (already
// reported); -1 for any other failure.
int Extract()
{
    if (MediaSystemInit(g_settings->sourceDirectory, LoadThroughRegistry, HandleThroughRegistry) != 0) return -1;
    char path[MAX_PATH];
    SourcePath("os.dat", path, sizeof path);
    if (MediaPlatformTableLoad(path) != 0) return -1;
    if (!OpenSupportMedia("setupsys", "_sys1.cab")) return -1;
    SourcePath("_user1.cab", path, sizeof path);
    bool userMedia = FileExists(path) && OpenSupportMedia("setuplib", "_user1.cab");
    SourcePath("data1.cab", path, sizeof path);
    MediaOpen("data", path);  // a product without data media still starts

    static const char* const kSystemComponents[] = {"Comp"};
    static const char* const kUserComponents[] = {"Setup", "StrTbl"};
    ChooseSupportComponents("setupsys", kSystemComponents, 1);
    if (userMedia) ChooseSupportComponents("setuplib", kUserComponents, 2);

    uint64_t need = SelectedSize("setupsys") + (userMedia ? SelectedSize("setuplib") : 0);
    if (!SupportDriveHasRoom(need)) {
        ShowErrorBoxNumber(nullptr, ERR_DISK_SPACE, static_cast<long>(need * 3 / 1024));
        return 1;
    }

    bool trialRun = g_flags.trialRun;
    g_flags.trialRun = false;
    TransferSetNoCopy(false);
    MediaSetHook(1, reinterpret_cast<uintptr_t>(&ExtractionProgress));
    MediaSetHook(2, 1);
    bool ok = Transfer("setupsys") && (!userMedia || Transfer("setuplib"));
    LogoStatusFlush();
    MediaSetHook(1, 0);
    MediaSetHook(2, 0);
    g_flags.trialRun = trialRun;
    TransferSetNoCopy(trialRun);
    if (ok) g_filesHooks.supportFilesExtracted();
    return ok ? 0 : -1;
}

}  // namespace

bool ExtractSupportFiles()
{
    int result = Extract();
    if (result < 0) ShowErrorBox(nullptr, MSG_SUPPORT_FILES, nullptr);
    return result == 0;
}

void MediaDatabaseClose() { MediaSystemEnd(); }

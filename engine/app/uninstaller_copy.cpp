/*
 * Copies the uninstaller from the run's support directory into the Windows directory, naming the
 * copy by the language in its version resource. CopyUninstaller reads both files' versions with
 * ReadVersion and refuses a target that another process holds open (InUse). It skips the copy when
 * the target is newer; otherwise CopyWithProgress copies the file, feeds byte counts to the
 * start-up logo and removes a partial copy. A read-only attribute on the target is lifted for the
 * copy and put back afterwards.
 */
#include "app/uninstaller_copy.h"

#include <windows.h>
#include <cstdio>

#include "core/error_box.h"
#include "core/registered_messages.h"
#include "res/resource_ids.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {

struct FileVersion {
    bool present;
    DWORD ms, ls;
    WORD language;
};

FileVersion ReadVersion(const char* path)
{
    // Zero-initialized, so a file without a version resource gives present false and language 0.
    FileVersion v = {};
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    // A file whose version data exceeds 1 MiB is treated as having no version.
    if (size == 0 || size > 1024 * 1024) return v;
    HANDLE heap = GetProcessHeap();
    void* data = HeapAlloc(heap, 0, size);
    if (!data) return v;
    if (GetFileVersionInfoA(path, 0, size, data)) {
        VS_FIXEDFILEINFO* info = nullptr;
        UINT len = 0;
        if (VerQueryValueA(data, "\\", reinterpret_cast<void**>(&info), &len) && info && len >= sizeof *info) {
            v.present = true;
            v.ms = info->dwFileVersionMS;
            v.ls = info->dwFileVersionLS;
        }
        WORD* translation = nullptr;
        if (VerQueryValueA(data, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len) &&
            translation && len >= 4)
            v.language = translation[0];
    }
    HeapFree(heap, 0, data);
    return v;
}

bool InUse(const char* path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Only a sharing violation counts as in use; a missing file or any other open failure reports
    // false.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

// Copies in blocks, reporting the bytes to the start-up logo (throttled,
// see LogoStatusProgress).  A partial copy is removed.
bool CopyWithProgress(const char* from, const char* to)
{
    HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(to, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return false;
    }
    static char buffer[32768];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) {
            ok = false;
            break;
        }
        LogoStatusProgress(got);
    }
    LogoStatusFlush();
    FILETIME created, accessed, written;
    // The source's last-write time is carried over only after a complete copy.
    if (ok && GetFileTime(in, &created, &accessed, &written)) SetFileTime(out, nullptr, nullptr, &written);
    CloseHandle(in);
    CloseHandle(out);
    if (!ok) DeleteFileA(to);
    return ok;
}

}  // namespace

int CopyUninstaller()
{
    char source[MAX_PATH + 1];
    SafeCopy(source, sizeof source, g_settings->supportDirectory);
    SafeAppend(source, sizeof source, "KvUninst.exe");
    WIN32_FILE_ATTRIBUTE_DATA sourceInfo;
    if (!GetFileAttributesExA(source, GetFileExInfoStandard, &sourceInfo)) return 0;

    FileVersion sourceVersion = ReadVersion(source);
    char name[32];
    // E.g. language 0x0411 gives "KvUn0411.exe"; no version, language 0 or 1033 keeps
    // "KvUninst.exe".
    if (sourceVersion.present && sourceVersion.language && sourceVersion.language != 1033)
        std::snprintf(name, sizeof name, "KvUn%.4x.exe", sourceVersion.language);
    else
        SafeCopy(name, sizeof name, "KvUninst.exe");
    char target[MAX_PATH + 1];
    SafeCopy(target, sizeof target, g_settings->windowsDirectory);
    SafeAppend(target, sizeof target, name);
    // The target path is recorded even when the copy is later skipped or fails.
    SafeCopy(g_settings->uninstallerTarget, sizeof g_settings->uninstallerTarget, target);

    DWORD targetAttributes = GetFileAttributesA(target);
    if (targetAttributes != INVALID_FILE_ATTRIBUTES) {
        if (InUse(target)) {
            ShowErrorBox(nullptr, MSG_UNINSTALLER_IN_USE, nullptr);
            return -1;
        }
        FileVersion targetVersion = ReadVersion(target);
        // Only a strictly newer target is kept; equal versions are copied again, and a missing
        // version on either side always leads to a copy.
        if (sourceVersion.present && targetVersion.present &&
            (sourceVersion.ms < targetVersion.ms ||
             (sourceVersion.ms == targetVersion.ms && sourceVersion.ls < targetVersion.ls)))
            return 0;
        if (targetAttributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(target, targetAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    bool copied = CopyWithProgress(source, target);
    if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(target, targetAttributes);
    if (!copied) {
        // The figure reported is three times the low 32 bits of the source size, in KiB: 100000
        // bytes gives 292.
        ShowErrorBoxNumber(nullptr, ERR_DISK_SPACE, static_cast<long>(static_cast<uint64_t>(sourceInfo.nFileSizeLow) * 3 / 1024));
        return -2;
    }
    return 0;
}

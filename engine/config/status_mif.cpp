// The status MIF writer and the link to a web-download parent.
#include "config/status_mif.h"

#include <windows.h>

#include <cstring>

#include "core/heap.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {

// The field numbers double as line offsets from the "START COMPONENT" template line, and their
// order gives each field's row in MifState::fields; for example kMifFieldStatus (65) is slot 6 and
// its value goes on line componentLine + 65.
constexpr int kFieldNumbers[] = {kMifFieldManufacturer, kMifFieldProduct, kMifFieldVersion, kMifFieldLocale,
                                 kMifFieldSerial,       kMifFieldInstallation, kMifFieldStatus, kMifFieldDescription};
// Must equal the number of entries in kFieldNumbers, since FieldSlot and the fields array both
// rely on it.
constexpr int kFieldCount = 8;
constexpr size_t kFieldSize = 256;  // texts of up to 255 characters
constexpr size_t kLineLimit = 255;  // the longest line the file may hold
constexpr int kTemplateType = 19001;
constexpr int kTemplateId = 19000;

// Shared by template loading, field setting and both writers; the lines array and each line are
// owned on the global heap until ReleaseTemplate.
struct MifState {
    bool prepared;
    bool failed;
    char path[MAX_PATH + 1];
    char library[MAX_PATH + 1];
    char fields[kFieldCount][kFieldSize];
    char** lines;    // the template lines between the markers
    int lineCount;
    int componentLine;  // index of "START COMPONENT", -1 when missing
};

MifState g_mif;
// Status and description are kept even without a MIF, so the outcome of the
// run is known in one place.
char g_status[64];
char g_description[kFieldSize];

// Linear search; numbers outside the table, such as kMifFieldFailure, give -1, which callers treat
// as "no field".
int FieldSlot(int field)
{
    for (int i = 0; i < kFieldCount; ++i)
        if (kFieldNumbers[i] == field) return i;
    return -1;
}

// Compares at most strlen(prefix) characters, ignoring case; a shorter text is compared at its own
// length against the whole prefix and so never matches, e.g. "_END" against "_END_INSTMIF" (4
// against 12).
bool StartsWithNoCase(const char* text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    size_t have = std::strlen(text);
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text, static_cast<int>(have < n ? have : n), prefix,
                          static_cast<int>(n)) == CSTR_EQUAL;
}

// Leaves the state as before loading (componentLine -1 makes FieldLine return null), so
// LoadTemplate can run again.
void ReleaseTemplate()
{
    for (int i = 0; i < g_mif.lineCount; ++i) EngHeapFree(kHeapGlobalMemory, g_mif.lines[i]);
    if (g_mif.lines) EngHeapFree(kHeapGlobalMemory, g_mif.lines);
    g_mif.lines = nullptr;
    g_mif.lineCount = 0;
    g_mif.componentLine = -1;
}

// Splits the template resource into lines: the text after the line that
// begins with "_BEGIN_INSTMIF" (found in the first 1024 bytes) up to the line
// that begins with "_END_INSTMIF" (within 8096 bytes after it).
bool LoadTemplate()
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(kTemplateId), MAKEINTRESOURCEA(kTemplateType));
    HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    DWORD size = found ? SizeofResource(self, found) : 0;
    // A missing or empty resource leaves the writer unprepared.
    if (!bytes || !size) return false;

    const char* end = bytes + size;
    const char* begin = nullptr;
    // Only lines starting within the first 1024 bytes are searched for the begin marker.
    for (const char* line = bytes; line < end && line < bytes + 1024;) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* next = nl ? nl + 1 : end;
        // The length check keeps the comparison from asking for more bytes than remain after
        // `line`.
        if (static_cast<size_t>(end - line) >= 14 && StartsWithNoCase(line, "_BEGIN_INSTMIF")) {
            begin = next;
            break;
        }
        line = next;
    }
    if (!begin) return false;
    // The end marker must start within 8096 bytes after the begin line; otherwise loading fails.
    const char* limit = begin + 8096 < end ? begin + 8096 : end;
    int count = 0;
    const char* stop = nullptr;
    for (const char* line = begin; line < limit;) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char* next = nl ? nl + 1 : end;
        if (static_cast<size_t>(end - line) >= 12 && StartsWithNoCase(line, "_END_INSTMIF")) {
            stop = line;
            break;
        }
        ++count;
        line = next;
    }
    if (!stop) return false;
    // One extra slot; the copy loop walks the same lines as the counting loop, so at most `count`
    // entries are filled.
    g_mif.lines = static_cast<char**>(EngHeapAlloc(kHeapGlobalMemory, sizeof(char*) * static_cast<size_t>(count + 1)));
    if (!g_mif.lines) return false;
    for (const char* line = begin; line < stop;) {
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(stop - line)));
        const char* next = nl ? nl + 1 : stop;
        size_t length = static_cast<size_t>((nl ? nl : stop) - line);
        // A trailing CR is dropped, so CRLF and LF resources give the same lines; the writer adds
        // "\r\n" itself.
        if (length > 0 && line[length - 1] == '\r') --length;
        char* copy = TextDuplicate(kHeapGlobalMemory, line, static_cast<int>(length));
        if (!copy) {
            ReleaseTemplate();
            return false;
        }
        // Only the first line that, after leading spaces and tabs, starts with "START COMPONENT"
        // anchors the field offsets.
        if (g_mif.componentLine < 0 && StartsWithNoCase(copy + std::strspn(copy, " \t"), "START COMPONENT"))
            g_mif.componentLine = g_mif.lineCount;
        g_mif.lines[g_mif.lineCount++] = copy;
        line = next;
    }
    // Without that line the template is unusable and MifInit leaves the writer unprepared.
    return g_mif.componentLine >= 0;
}

// The template line that holds `field`'s value, or null.
const char* FieldLine(int field)
{
    int at = g_mif.componentLine + field;
    return g_mif.componentLine >= 0 && at >= 0 && at < g_mif.lineCount ? g_mif.lines[at] : nullptr;
}

void InstallationTime(char* out, size_t size)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[64];
    // Year as four digits, then month, day, hour, minute and second as two digits each, followed
    // by a fixed suffix.
    wsprintfA(text, "%04d%02d%02d%02d%02d%02d00.000000+000", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    SafeCopy(out, size, text);
}

bool WriteText(HANDLE file, const char* text)
{
    // A short write counts as failure, not only an API error.
    DWORD length = static_cast<DWORD>(std::strlen(text)), written = 0;
    return WriteFile(file, text, length, &written, nullptr) && written == length;
}

// Writes the file from the template through a temporary beside it, so a
// failed write leaves no half report.
bool WriteFromTemplate()
{
    char directory[MAX_PATH + 1];
    SafeCopy(directory, sizeof directory, g_mif.path);
    char* slash = std::strrchr(directory, '\\');
    // The temporary goes in the report's own directory (or the current one), so the final move
    // stays on the same volume.
    if (slash) slash[1] = '\0';
    else SafeCopy(directory, sizeof directory, ".\\");
    char temporary[MAX_PATH + 16];
    // GetTempFileNameA with 0 creates the file, so every failure path after this deletes it.
    if (!GetTempFileNameA(directory, "kvm", 0, temporary)) return false;
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(temporary);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < g_mif.lineCount && ok; ++i) {
        char line[1024];
        SafeCopy(line, sizeof line, g_mif.lines[i]);
        // Only lines at or after the component line whose offset is a field number get a quoted
        // value; all other lines are copied as they are.
        int slot = i >= g_mif.componentLine ? FieldSlot(i - g_mif.componentLine) : -1;
        if (slot >= 0) {
            SafeAppend(line, sizeof line, "\"");
            SafeAppend(line, sizeof line, g_mif.fields[slot]);
            SafeAppend(line, sizeof line, "\"");
        }
        // A line over 255 characters, not counting CRLF, fails the whole write and the old report
        // stays.
        if (std::strlen(line) > kLineLimit) ok = false;
        SafeAppend(line, sizeof line, "\r\n");
        if (ok) ok = WriteText(file, line);
    }
    // Closed before the move because the handle was opened without sharing.
    CloseHandle(file);
    if (ok) ok = MoveFileExA(temporary, g_mif.path, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) DeleteFileA(temporary);
    return ok;
}

using InstallStatusMifFn = int(WINAPI*)(const char*, const char*, const char*, const char*, const char*, const char*,
                                        const char*, int);

// The outside library's writer; true when it says it wrote the file.
bool WriteThroughLibrary()
{
    UINT oldMode = SetErrorMode(0x8001);
    // The library is loaded only if its file exists, so a missing library does not go through
    // LoadLibraryA.
    HMODULE library = GetFileAttributesA(g_mif.library) != INVALID_FILE_ATTRIBUTES ? LoadLibraryA(g_mif.library) : nullptr;
    SetErrorMode(oldMode);
    if (!library) return false;
    auto write = reinterpret_cast<InstallStatusMifFn>(reinterpret_cast<void*>(GetProcAddress(library, "InstallStatusMIF")));
    bool done = false;
    if (write) {
        char base[MAX_PATH + 1];
        const char* name = std::strrchr(g_mif.path, '\\');
        // The library gets the report's base name without directory or extension:
        // "C:\\out\\setup.mif" gives "setup".
        SafeCopy(base, sizeof base, name ? name + 1 : g_mif.path);
        char* dot = std::strrchr(base, '.');
        if (dot) *dot = '\0';
        auto f = [](int field) { return g_mif.fields[FieldSlot(field)]; };
        // The status goes as 1 only for exactly "Success" (case-sensitive), else 0.
        done = write(base, f(kMifFieldManufacturer), f(kMifFieldProduct), f(kMifFieldVersion), f(kMifFieldLocale),
                     f(kMifFieldSerial), f(kMifFieldDescription),
                     std::strcmp(f(kMifFieldStatus), "Success") == 0 ? 1 : 0) != 0;
    }
    // Freed after each write.
    FreeLibrary(library);
    return done;
}

}  // namespace

void MifInit(const char* path)
{
    // Runs once; a null or empty path leaves MIF output off.
    if (g_mif.prepared || !path || !*path) return;
    SafeCopy(g_mif.path, sizeof g_mif.path, path);
    char windows[MAX_PATH + 1] = "";
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    // A backslash is added only when the Windows directory lacks one.
    if (n > 0 && n < sizeof windows && windows[n - 1] != '\\') SafeAppend(windows, sizeof windows, "\\");
    SafeCopy(g_mif.library, sizeof g_mif.library, windows);
    SafeAppend(g_mif.library, sizeof g_mif.library, "kvmif32.dll");
    g_mif.componentLine = -1;
    // On template failure `prepared` stays false, and MifSetField then records only the status and
    // description globals.
    if (!LoadTemplate()) return;
    g_mif.prepared = true;
}

void MifSetField(int field, const char* text)
{
    if (!text) return;
    size_t length = std::strlen(text);
    // A failure text fills the globals directly, then goes through the normal field rules, so an
    // over-long text changes the status but not the MIF description.
    if (field == kMifFieldFailure) {
        g_mif.failed = true;
        if (length < kFieldSize) SafeCopy(g_description, sizeof g_description, text);
        SafeCopy(g_status, sizeof g_status, "Failed");
        MifSetField(kMifFieldDescription, text);
        MifSetField(kMifFieldStatus, "Failed");
        return;
    }
    // kFieldSize - 1 is 255, so 254 characters is the longest accepted text.
    if (length >= kFieldSize - 1) return;  // 255 characters or more
    if (field == kMifFieldDescription) SafeCopy(g_description, sizeof g_description, text);
    if (field == kMifFieldStatus) SafeCopy(g_status, sizeof g_status, text);
    if (!g_mif.prepared) return;
    int slot = FieldSlot(field);
    if (slot < 0) return;
    // The value goes on its template line in quotes; a text that would make
    // the line longer than the file allows is refused rather than cut.
    const char* line = FieldLine(field);
    // The quotes add 2: with a 20-character template line, a 233-character text gives 255 and is
    // kept, while 234 gives 256 and is refused.
    if (!line || std::strlen(line) + length + 2 > kLineLimit) return;
    SafeCopy(g_mif.fields[slot], kFieldSize, text);
}

void MifWrite(bool release)
{
    if (!g_mif.prepared) return;
    // Locale falls back to "ENU" when none was set.
    char* locale = g_mif.fields[FieldSlot(kMifFieldLocale)];
    if (!locale[0]) SafeCopy(locale, kFieldSize, "ENU");
    // The installation time is taken at each write, not at MifInit.
    InstallationTime(g_mif.fields[FieldSlot(kMifFieldInstallation)], kFieldSize);
    UINT oldMode = SetErrorMode(0x8001);
    // The template is written only when the library is missing, lacks the entry point, or returns
    // 0.
    if (!WriteThroughLibrary()) WriteFromTemplate();
    SetErrorMode(oldMode);
    if (release) {
        ReleaseTemplate();
        g_mif.prepared = false;
    }
}

// The library is loaded only for each write, so nothing stays to release.
void MifUnload() {}

bool MifRunFailed() { return g_mif.failed; }

// Status and description come from the globals, so they are readable even when no MIF was
// prepared.
const char* MifField(int field)
{
    if (field == kMifFieldDescription) return g_description;
    if (field == kMifFieldStatus) return g_status;
    int slot = FieldSlot(field);
    return g_mif.prepared && slot >= 0 ? g_mif.fields[slot] : "";
}

// --- Web-download cooperation -----------------------------------------------

namespace {

constexpr UINT kWebRequest = 1124;
constexpr UINT kWebCancel = 1127;
constexpr UINT kWebEnd = 1128;
constexpr UINT kWebDone = 1135;
constexpr UINT kWebProgress = 1136;
constexpr char kWebClass[] = "INetClassInfo";

// `parent` is found by window title; `reply` is the hidden window whose handle travels in each
// request; `waiting` lets WebReplyProc accept answers only during WebRequestFile, which reads
// `answered` and `result`.
struct WebState {
    HWND parent;
    HWND reply;
    bool waiting;
    bool answered;
    int result;
};

WebState g_web;

LRESULT CALLBACK WebReplyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The done message ends the wait with success.
    if (message == kWebDone && g_web.waiting) {
        g_web.answered = true;
        g_web.result = 0;
        return 0;
    }
    if (message == kWebProgress && g_web.waiting) {
        // A progress message with a low word of 100 or more ends the wait with -2; lower values
        // are ignored.
        if (LOWORD(lParam) >= 100) {
            g_web.answered = true;
            g_web.result = -2;
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void WebReport(int code)
{
    char text[256];
    wsprintfA(text, "An error occurred in the operation of the internet process : %ld\nPlease try again later or contact your vendor.",
              static_cast<long>(code));
    MessageBoxA(nullptr, text, "Corvane", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

}  // namespace

void WebModeStart()
{
    // Already linked: nothing to do.
    if (g_web.reply) return;
    HWND parent = FindWindowA(nullptr, "Skylade");
    if (!parent) {
        WebReport(-5);
        return;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = WebReplyProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWebClass;
    RegisterClassA(&wc);  // already registered is fine
    HWND reply = CreateWindowExA(0, kWebClass, kWebClass, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    if (!reply) {
        WebReport(-8);
        return;
    }
    // Stored only after both steps succeed, so WebModeActive stays false after a failure.
    g_web.parent = parent;
    g_web.reply = reply;
}

bool WebModeActive() { return g_web.reply != nullptr; }

int WebRequestFile(int diskIndex, int (*poll)())
{
    if (!g_web.reply) return -3;
    // Reset before posting, so an answer left from an earlier request cannot end this wait.
    g_web.waiting = true;
    g_web.answered = false;
    g_web.result = 0;
    int result = 0;
    // The disk index goes in wParam and the reply window in lParam, so the parent knows where to
    // answer.
    if (!PostMessageA(g_web.parent, kWebRequest, static_cast<WPARAM>(diskIndex), reinterpret_cast<LPARAM>(g_web.reply))) {
        result = -3;
    } else {
        // The parent is looked for on every round rather than every 30 s:
        // the check is cheap and a closed parent fails the request at once.
        while (!g_web.answered) {
            if (!IsWindow(g_web.parent)) {
                result = -3;
                break;
            }
            // With `poll` the caller pumps messages; without it they are pumped here, because the
            // answer reaches WebReplyProc only through dispatch on this thread.
            if (poll) {
                if (poll() < 0) {
                    PostMessageA(g_web.parent, kWebCancel, 0, 0);
                    result = -4;
                    break;
                }
            } else {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
            // Sleeps up to 50 ms or until input arrives, then checks again.
            if (!g_web.answered) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        if (g_web.answered) result = g_web.result;
    }
    // Cleared so answers arriving after a cancel or a lost parent are ignored.
    g_web.waiting = false;
    if (result != 0) WebReport(result);
    return result;
}

void WebNotifyEnd()
{
    if (g_web.parent && IsWindow(g_web.parent)) PostMessageA(g_web.parent, kWebEnd, 10, 1);
    if (g_web.reply) DestroyWindow(g_web.reply);
    // Clears every field, so WebModeActive turns false and WebModeStart can link again.
    g_web = WebState{};
}

// System information and multimedia built-ins: SystemInfoGet and its
// selectors, the smaller system queries (free space, constants, screen size,
// drive and subdirectory lists, SystemTest) and sound and video play through
// the media control interface.  Failures only set the result register.
#include <windows.h>
#include <mmsystem.h>
#include <winspool.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/builtins_sysinfo.h"

#include "core/builtin_handler.h"
#include "core/engine_list.h"
#include "core/heap.h"
#include "core/predefined_vars.h"
#include "core/safe_format.h"
#include "core/text_dbcs.h"
#include "core/script_context.h"
#include "core/startup_settings.h"
#include "core/ui_features.h"
#include "core/variables.h"
#include "files/directory_ops.h"
#include "files/directory_walker.h"
#include "files/file_io.h"
#include "files/media_calls.h"
#include "files/path_string.h"
#include "files/spooler_calls.h"
#include "files/transfer.h"

namespace {

// Size of every text buffer in this file; Answer's `text` argument must hold kText bytes, because
// say() and SystemIni write to it with this bound.
constexpr size_t kText = kStringBufferSize;
// Largest int32 value, used to clamp byte and kilobyte counts that would not fit a script number.
constexpr int32_t kLargest = 0x7FFFFFFF;
// Block size passed to EngHeapCreate for the private heap of the subdirectory walk.
constexpr unsigned kWalkHeapBlock = 8192;

// Reads the next numeric slot and resolves it through FetchNumberOperand; each call advances the
// reader, so calls must follow the statement's operand order.
int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

// Clamps an unsigned byte count to the int32 range: 3000000000 becomes 2147483647, while 1000
// stays 1000.
int32_t Saturated(uint32_t bytes) { return bytes > static_cast<uint32_t>(kLargest) ? kLargest : static_cast<int32_t>(bytes); }

// Drive types as the selectors report them: removable 3 ... RAM disk 7.
int32_t DriveKind(UINT type)
{
    // The codes are consecutive from 3 to 7, so OpDriveListGet can use kind - 3 as a bit index;
    // unknown types and letters with no root directory map to -1.
    switch (type) {
    case DRIVE_REMOVABLE: return 3;
    case DRIVE_FIXED: return 4;
    case DRIVE_REMOTE: return 5;
    case DRIVE_CDROM: return 6;
    case DRIVE_RAMDISK: return 7;
    default: return -1;
    }
}

UINT DriveTypeOfLetter(char letter)
{
    // GetDriveTypeA expects a root path with a trailing backslash, such as "C:\".
    char root[4] = {letter, ':', '\\', '\0'};
    return GetDriveTypeA(root);
}

int CountDrives(UINT type)
{
    int n = 0;
    // All 26 letters are probed, so the count includes every drive of the given type.
    for (char c = 'A'; c <= 'Z'; ++c)
        if (DriveTypeOfLetter(c) == type) ++n;
    return n;
}

// Printer port names starting with `prefix` (LPT or COM).
int CountPorts(const char* prefix)
{
    DWORD needed = 0, count = 0;
    // This first call passes no buffer and only learns the size needed; its failure is expected. A
    // needed size of 0 means no ports are reported.
    SpoolerEnumPorts(nullptr, 1, nullptr, 0, &needed, &count);
    if (needed == 0)
        return 0;
    // The buffer comes from the process heap and is freed below on every path that follows a
    // successful allocation.
    auto* buffer = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, needed));
    if (buffer == nullptr)
        return 0;
    int n = 0;
    // The second call fills the buffer; `count` gives the number of PORT_INFO_1A records at its
    // start.
    if (SpoolerEnumPorts(nullptr, 1, buffer, needed, &needed, &count)) {
        auto* ports = reinterpret_cast<PORT_INFO_1A*>(buffer);
        // Only the first three characters are compared, so "LPT1:" and "LPT2:" both count for
        // "LPT". Entries with a null name are skipped.
        for (DWORD i = 0; i < count; ++i)
            if (ports[i].pName != nullptr && std::strncmp(ports[i].pName, prefix, 3) == 0) ++n;
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return n;
}

void SystemIni(const char* section, const char* key, char* out)
{
    // A bare file name makes GetPrivateProfileStringA look in the Windows directory. A missing
    // section or key yields the "" default, so `out` always receives a string.
    GetPrivateProfileStringA(section, key, "", out, static_cast<DWORD>(kText), "system.ini");
}

// Windows versions: the extended query and the basic version word.
void ExtendedVersion(DWORD* major, DWORD* minor)
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // If the query fails, both parts are 0, so selectors 80 and 90 report "0.0".
    if (!GetVersionExA(&info)) {
        *major = *minor = 0;
        return;
    }
    *major = info.dwMajorVersion;
    *minor = info.dwMinorVersion;
}

bool IsWindowsNt()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // A failed query counts as not NT.
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool KeyExists(HKEY root, const char* path)
{
    HKEY key;
    // The key is opened read-only and closed at once; only its presence matters.
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The floating-point unit: on Intel 386, 486 and Pentium the registry's
// processor description says; other processors always have one.
int32_t FloatingPointUnit()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // For these three types the answer is 1 when the FloatingPointProcessor key exists and 0 when
    // it does not.
    if (si.dwProcessorType == PROCESSOR_INTEL_386 || si.dwProcessorType == PROCESSOR_INTEL_486 ||
        si.dwProcessorType == PROCESSOR_INTEL_PENTIUM)
        return KeyExists(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\FloatingPointProcessor") ? 1 : 0;
    return 1;
}

int32_t ProcessorKind()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // Maps the processor type to the code selector 10 reports. Several types share a code: 2000,
    // 3000 and 4000 all give 602; 601, 603, 604 and 620 all give 603; 21064 gives 601.
    switch (si.dwProcessorType) {
    case PROCESSOR_INTEL_386: return 386;
    case PROCESSOR_INTEL_486: return 486;
    case PROCESSOR_INTEL_PENTIUM: return 586;
    case 860: return 860;
    case 2000: case 3000: case 4000: return 602;
    case 21064: return 601;
    case 601: case 603: case 604: case 620: return 603;
    default: break;
    }
    // Processors newer than the table (x86-64, later x86) answer as the
    // Pentium class they are compatible with.
    if (si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ||
        si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        return 586;
    return -1;
}

int32_t ScreenClass()
{
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Height is tested first, so any screen 350 pixels high or less is 2 whatever its width. Only
    // the three exact sizes below get their own code; any other size, such as 1920 x 1080, gives
    // 8.
    if (h <= 350) return 2;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 6;
    if (w == 1024 && h == 768) return 7;
    return 8;
}

int32_t Colours()
{
    HDC dc = GetDC(nullptr);
    int bits = GetDeviceCaps(dc, BITSPIXEL), planes = GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    // The larger of bits per pixel and planes is used as a power of two: 8 bits gives 256. A depth
    // of 32 or more is taken as 24, so a 32-bit display reports 16777216.
    int power = bits > planes ? bits : planes;
    if (power >= 32) power = 24;
    if (power < 0) power = 0;
    return static_cast<int32_t>(1u << power);
}

// The boot drive: the registry's BootDir when it names a drive root, else
// the Windows directory's drive.  A drive number 1 to 26, 0 when unknown.
int BootDrive()
{
    // Starting empty means that a key that cannot be opened falls through to the Windows
    // directory.
    char text[MAX_PATH] = "";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        // One byte is held back so the next terminator fits, because registry string data need not
        // end in a null.
        DWORD size = sizeof text - 1, type = 0;
        if (RegQueryValueExA(key, "BootDir", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            text[0] = '\0';
        text[sizeof text - 1] = '\0';
        RegCloseKey(key);
    }
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Only "C:" or "C:\" is accepted as a boot root. Anything else, such as "C:\boot" or an empty
    // value, falls back to the Windows directory.
    if (!(letter(text[0]) && text[1] == ':' && (text[2] == '\0' || text[2] == '\\'))) {
        if (GetWindowsDirectoryA(text, sizeof text) == 0)
            return 0;
    }
    // The fallback must start with a drive letter too; a path without one gives 0.
    if (!letter(text[0]) || text[1] != ':')
        return 0;
    // Clearing bit 0x20 upper-cases an ASCII letter: 'c' becomes 'C', which gives drive 3.
    char up = static_cast<char>(text[0] & ~0x20);
    return up - 'A' + 1;
}

// The first character of a blank-trimmed text, upper-cased.
char FirstLetter(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    // Empty or all-blank text gives '\0', which callers treat as no letter.
    char c = *text;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

// Selector 1001: "file section key" read as a profile string.
bool ProfileWords(const char* text, char* out)
{
    // The three words are the file, the section and the key, in that order. If any is missing, the
    // call fails; text after the third word is ignored.
    char words[3][kText];
    const char* p = text;
    for (auto& word : words) {
        while (*p == ' ') ++p;
        size_t n = 0;
        while (*p != '\0' && *p != ' ' && n + 1 < kText) word[n++] = *p++;
        word[n] = '\0';
        if (n == 0) return false;
    }
    // For example, "app.ini Setup Dir" reads key Dir from section Setup of app.ini.
    GetPrivateProfileStringA(words[1], words[2], "", out, static_cast<DWORD>(kText), words[0]);
    return true;
}

// Answers one SystemInfoGet selector: 0 answered, -1 not.  `text` holds the
// input on entry and the answer on return; `number` the numeric answer.
// `setText` says whether the text is an answer to store.
int32_t Answer(int32_t selector, int32_t* number, char* text, bool* setText)
{
    *setText = false;
    char in[kText];
    // The input is copied because `text` doubles as the answer buffer, and some cases write into
    // it directly.
    SafeCopy(in, sizeof in, text);
    // Stores an answer and marks it to be written to the text variable.
    auto say = [&](const char* answer) {
        SafeCopy(text, kText, answer);
        *setText = true;
    };
    switch (selector) {
    // Selector 0 gives the local time as zero-padded HH:MM:SS. Selector 1 gives the date as
    // month-day-year with no padding.
    case 0:
    case 1: {
        SYSTEMTIME t;
        GetLocalTime(&t);
        char out[32];
        if (selector == 0)
            std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
        else
            std::snprintf(out, sizeof out, "%d-%d-%d", t.wMonth, t.wDay, t.wYear);
        say(out);
        return 0;
    }
    case 10: *number = ProcessorKind(); return 0;
    case 20: *number = ScreenClass(); return 0;
    // 30 and 39 differ only on empty input: 30 fails and 39 answers 0. Any other non-letter
    // answers 0. An unknown drive type gives number 0 and -1, and OpSystemInfoGet still stores
    // that 0 for these two selectors.
    case 30:
    case 39: {
        char letter = FirstLetter(in);
        if (selector == 30 && letter == '\0') return -1;
        if (letter < 'A' || letter > 'Z') {
            *number = 0;
            return 0;
        }
        int32_t kind = DriveKind(DriveTypeOfLetter(letter));
        *number = kind == -1 ? 0 : kind;
        return kind == -1 ? -1 : 0;
    }
    // The system.ini cases write straight into `text` and always mark it, so a missing key stores
    // an empty string.
    case 40: SystemIni("boot.description", "network.drv", text); *setText = true; return 0;
    case 41: SystemIni("boot", "network.drv", text); *setText = true; return 0;
    case 50: *number = CountPorts("LPT"); return 0;
    case 60: *number = CountPorts("COM"); return 0;
    // 1 when at least one CD-ROM drive exists.
    case 70: *number = CountDrives(DRIVE_CDROM) > 0 ? 1 : 0; return 0;
    // Both selectors store the "major.minor" text; the number is the major part for 80 and the
    // minor part for 90.
    case 80:
    case 90: {
        DWORD major, minor;
        ExtendedVersion(&major, &minor);
        char out[32];
        std::snprintf(out, sizeof out, "%lu.%lu", static_cast<unsigned long>(major), static_cast<unsigned long>(minor));
        say(out);
        *number = static_cast<int32_t>(selector == 80 ? major : minor);
        return 0;
    }
    // GetVersion keeps the major version in the low byte and the minor in the next byte: a low
    // word of 0x0206 gives "6.2". Selector 85 answers 6 and 95 answers 2.
    case 85:
    case 95: {
        DWORD word = GetVersion();
        int low = word & 0xFF, high = (word >> 8) & 0xFF;
        char out[32];
        std::snprintf(out, sizeof out, "%d.%d", low, high);
        say(out);
        *number = selector == 85 ? low : high;
        return 0;
    }
    // All of these fail. 86 and 96 also set number -1 and empty text, which OpSystemInfoGet stores
    // despite the -1.
    case 86:
    case 96:
    case 31: case 100: case 330: case 340: case 350: case 360: case 370:
        if (selector == 86 || selector == 96) {
            *number = -1;
            say("");
        }
        return -1;
    case 110: *number = 1; return 0;
    case 120: {
        // The number is the low word of the system locale, which is its language identifier. If no
        // name is found the call fails, so the number set here is not stored.
        LCID locale = GetSystemDefaultLCID();
        *number = static_cast<int32_t>(locale & 0xFFFF);
        char name[kText];
        if (VerLanguageNameA(GetSystemDefaultLangID(), name, sizeof name) == 0) return -1;
        say(name);
        return 0;
    }
    case 121: SystemIni("boot", "language.dll", text); *setText = true; return 0;
    case 130: SystemIni("boot.description", "mouse.drv", text); *setText = true; return 0;
    case 131: SystemIni("boot", "mouse.drv", text); *setText = true; return 0;
    // The input text is the path whose drive is measured; both counts clamp at 2147483647.
    case 140: *number = Saturated(DriveTotalBytes(in, nullptr)); return 0;
    case 141: *number = Saturated(DriveFreeBytes(in, nullptr)); return 0;
    // 2 on the NT platform, 6 otherwise.
    case 150: *number = IsWindowsNt() ? 2 : 6; return 0;
    case 160: {
        // Drive 3 gives "C:" and number 3; 0 means the boot drive is unknown, so the selector
        // fails.
        int drive = BootDrive();
        if (drive == 0) return -1;
        char out[3] = {static_cast<char>('A' + drive - 1), ':', '\0'};
        say(out);
        *number = drive;
        return 0;
    }
    case 170: *number = Colours(); return 0;
    case 180: *number = 640; return 0;
    case 185: {
        MEMORYSTATUSEX m{};
        // dwLength must be set before the call. The total is in kilobytes, clamped: 16 GiB is
        // 16777216 KB and fits.
        m.dwLength = sizeof m;
        if (!GlobalMemoryStatusEx(&m)) return -1;
        uint64_t kb = m.ullTotalPhys / 1024;
        *number = kb > static_cast<uint64_t>(kLargest) ? kLargest : static_cast<int32_t>(kb);
        return 0;
    }
    case 201: case 202: *number = 0; return 0;
    // The volume label of the input's first letter; a non-letter or a failed query fails. An empty
    // label is stored as "".
    case 210: {
        char letter = FirstLetter(in);
        char root[4] = {letter, ':', '\\', '\0'};
        char label[MAX_PATH + 1];
        if (letter < 'A' || letter > 'Z' ||
            !GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0))
            return -1;
        say(label);
        return 0;
    }
    case 211: *number = 32; return 0;
    case 212: *number = 0; return 0;
    case 310: *number = FloatingPointUnit(); return 0;
    case 320: *number = CountDrives(DRIVE_REMOVABLE); return 0;
    // Selector 1001 reads a profile string named by the input; see ProfileWords.
    case 1001: {
        char out[kText];
        if (!ProfileWords(in, out)) return -1;
        say(out);
        return 0;
    }
    // Unknown selectors fail and leave both variables untouched.
    default: return -1;
    }
}

// ---- handlers -------------------------------------------------------------------

// SystemInfoGet: one question about the machine chosen by the selector.
BuiltinResult OpSystemInfoGet(const Statement& statement, ScriptContext*)
{
    // Operands in order: selector, number variable, text variable.
    SlotReader r{statement.slots};
    int32_t selector = Num(r);
    int numberOut = r.VarIndex();
    int textOut = r.VarIndex();
    char text[kText];
    // The text variable's current value is the input for selectors that read one, such as 30, 39,
    // 140, 141, 210 and 1001.
    GetStringVar(textOut, text, sizeof text);
    int32_t number = 0;
    bool setText = false;
    int32_t result;
    {
        // The QuietErrors object lives only for the Answer call; the block ends its scope before
        // any variable is written.
        QuietErrors quiet;
        result = Answer(selector, &number, text, &setText);
    }
    // 86 and 96 store their cleared outputs even though they fail.
    bool failedWithOuts = selector == 86 || selector == 96;
    if (result == 0 || failedWithOuts) {
        // These selectors answer only in text, so their number variable is left as it was. Every
        // other successful selector stores its number, even one that stayed 0.
        if (selector != 0 && selector != 1 && selector != 40 && selector != 41 && selector != 121 &&
            selector != 130 && selector != 131 && selector != 210 && selector != 1001)
            SetNumberVar(numberOut, number);
        if (setText)
            SetStringVar(textOut, text);
    } else if (selector == 30 || selector == 39) {
        // 30 and 39 store the number 0 even when they fail.
        SetNumberVar(numberOut, number);
    }
    // Selector 212 puts its answer in the result register too.
    return Result(selector == 212 ? number : result);
}

// Free bytes of the path's drive, at most 2147483647.
BuiltinResult OpDiskFreeGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char path[kText];
    FetchStringOperand(r.String(), path, sizeof path);
    QuietErrors quiet;
    // A drive with 5 GB free reports 2147483647.
    return Result(Saturated(DriveFreeBytes(path, nullptr)));
}

// 0x100000 is 1048576.
BuiltinResult OpConstantMegabyteGet(const Statement&, ScriptContext*) { return Result(0x100000); }
BuiltinResult OpConstantTwoGet(const Statement&, ScriptContext*) { return Result(2); }

// Writes the primary screen's width and height in pixels into the two variables and always returns
// 0.
BuiltinResult OpScreenSizeGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int width = r.VarIndex();
    int height = r.VarIndex();
    SetNumberVar(width, GetSystemMetrics(SM_CXSCREEN));
    SetNumberVar(height, GetSystemMetrics(SM_CYSCREEN));
    return Result(0);
}

// Appends the letters of the drives of the given kinds (and with at least
// `minimum` free bytes when it is above 0) to a string list.
BuiltinResult OpDriveListGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    // Operands in order: list handle, mask of drive kinds, minimum free bytes. All three are read
    // before the null check.
    EngineList* list = ListFromScriptHandle(Num(r), 0);
    // Bit n selects drive kind n + 3: bit 0 removable, 1 fixed, 2 remote, 3 CD-ROM, 4 RAM disk.
    // For example, 0x3 lists removable and fixed drives.
    uint32_t kinds = static_cast<uint32_t>(Num(r)) & 0xFFFF;
    int32_t minimum = Num(r);
    if (list == nullptr)
        return Result(-1);
    QuietErrors quiet;
    for (char c = 'A'; c <= 'Z'; ++c) {
        int32_t kind = DriveKind(DriveTypeOfLetter(c));
        if (kind == -1 || (kinds & (1u << (kind - 3))) == 0)
            continue;
        char root[4] = {c, ':', '\\', '\0'};
        // A minimum of 0 or less skips both the free-space query and the check.
        if (minimum > 0 && DriveFreeBytes(root, nullptr) < static_cast<uint32_t>(minimum))
            continue;
        char letter[2] = {c, '\0'};
        // Each drive is appended as a single letter such as "C", in A to Z order. The result is 0
        // even when nothing matched.
        ListAppend(list, letter);
    }
    return Result(0);
}

// True when the text holds nothing but blanks, tabs, CR and LF.
bool Blank(const char* text)
{
    // Empty text counts as blank.
    for (; *text != '\0'; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

void WithoutTrailingSlash(const char* path, char* out)
{
    SafeCopy(out, kText, path);
    size_t n = std::strlen(out);
    // Drops one trailing backslash, except from a lone "\" or a drive root: "C:\Temp\" becomes
    // "C:\Temp", and "C:\" stays as it is.
    if (n > 1 && out[n - 1] == '\\' && !(n == 3 && out[1] == ':'))
        out[n - 1] = '\0';
}

// SystemTest selector 1: a probe file written and removed in the directory.
int32_t DirectoryWritable(const char* directory)
{
    char probe[kText];
    // If the joined probe path does not fit, the directory counts as not writable.
    if (!PathJoinName(probe, directory, "_ins901x.tmp"))
        return 0;
    // A probe left from an earlier run is removed first; CREATE_ALWAYS would replace it anyway.
    DeleteFileA(probe);
    HANDLE file = CreateFileA(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    // All 6 bytes must be written. The handle is closed even when the write failed, and a failed
    // close also makes the result 0.
    bool ok = WriteFile(file, "Test\r\n", 6, &written, nullptr) && written == 6;
    ok = CloseHandle(file) && ok;
    // The probe is removed whether or not the write worked; the answer is 1 only when create,
    // write and close all succeeded.
    DeleteFileA(probe);
    return ok ? 1 : 0;
}

// Administrators among the token's groups.
int32_t IsAdministrator()
{
    // Platforms other than NT always answer 1.
    if (!IsWindowsNt())
        return 1;
    HANDLE token = nullptr;
    // The thread's token is tried first, with the check done as the process; without a thread
    // token the process token is used. If neither opens, the answer is 0.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    BOOL member = FALSE;
    // Builds the SID of the built-in Administrators group for the comparison.
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &admins)) {
        DWORD size = 0;
        // This first call only learns the size of the group list; a size of 0 leaves `groups` null
        // and the answer 0.
        GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
        auto* groups = size ? static_cast<TOKEN_GROUPS*>(HeapAlloc(GetProcessHeap(), 0, size)) : nullptr;
        if (groups != nullptr && GetTokenInformation(token, TokenGroups, groups, size, &size)) {
            // Only SID equality is checked, not the group's attributes; the loop stops at the
            // first match.
            for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
                member = EqualSid(groups->Groups[i].Sid, admins);
        }
        if (groups != nullptr) HeapFree(GetProcessHeap(), 0, groups);
        FreeSid(admins);
    }
    CloseHandle(token);
    return member ? 1 : 0;
}

int32_t Test(int32_t selector, const char* path)
{
    // Selectors that need a path fail with -1 when it is blank.
    static const int32_t kUsesPath[] = {0, 1, 3, 5, 6, 70};
    for (int32_t s : kUsesPath)
        if (s == selector && Blank(path)) return -1;
    char trimmed[kText];
    // The trimmed path serves the attribute queries of selectors 0 and 5; the other selectors use
    // the path as given.
    WithoutTrailingSlash(path, trimmed);
    const UiFeatures& features = UiFeatureState();
    switch (selector) {
    // 1 when the path exists and is not read-only, 0 when it is read-only, -1 when attributes
    // cannot be read.
    case 0: {
        DWORD attributes = GetFileAttributesA(trimmed);
        if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
        return (attributes & FILE_ATTRIBUTE_READONLY) ? 0 : 1;
    }
    case 1: return DirectoryWritable(path);
    // 0 when the system directory lies inside the Windows directory. Adding the slash first means
    // "C:\Windows\" is a case-insensitive prefix of "C:\Windows\System32" but not of
    // "C:\Windows2"; any other layout gives 1.
    case 2: {
        char windows[kText];
        SafeCopy(windows, sizeof windows, StringVarText(kStrWinDir));
        PathEnsureSlash(windows, 0);
        const char* system = StringVarText(kStrWinSysDir);
        size_t n = std::strlen(windows);
        return n > 0 && _strnicmp(system, windows, n) == 0 ? 0 : 1;
    }
    case 3: {
        // 1 when the file opens for reading while others may read or write it, else 0.
        HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 0;
        CloseHandle(file);
        return 1;
    }
    case 4: return FloatingPointUnit();
    case 5: {
        DWORD attributes = GetFileAttributesA(trimmed);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    }
    case 6: return PathIsValid(path) ? 1 : 0;
    // An empty path gives 0 without asking FileInUse.
    case 7: return path[0] != '\0' && FileInUse(path) ? 1 : 0;
    case 8: return IsAdministrator();
    // Selectors 50 to 56 report dialog switches from the shared UI feature state.
    case 50: return features.dialogSwitch[kDialogBackEnabled] ? 1 : 0;
    case 51: return features.dialogSwitch[kDialogNextEnabled] ? 1 : 0;
    case 52: return features.dialogSwitch[kDialogNextAltCaption] ? 1 : 0;
    case 56: return features.dialogSwitch[kDialogCancelEnabled] ? 1 : 0;
    // Only the first letter counts: "d:\setup" tests drive D.
    case 70: return DriveTypeOfLetter(FirstLetter(path)) == DRIVE_CDROM ? 1 : 0;
    default: return -1;
    }
}

BuiltinResult OpSystemTest(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    // Operands in order: selector, then path. Test's value is returned directly as the result.
    int32_t selector = Num(r);
    char path[kText];
    FetchStringOperand(r.String(), path, sizeof path);
    QuietErrors quiet;
    return Result(Test(selector, path));
}

// A reported directory is listed unless its parent directory begins with
// ".", or its name begins or ends with "." or has "." second to last.
bool ListableDirectory(const DirWalkEntry& entry, const char* root)
{
    const char* name = entry.name;
    size_t n = std::strlen(name);
    // "." and ".." are excluded, and so are names such as "backup.1" or "notes.d" whose
    // second-to-last character is a dot.
    if (n == 0 || name[0] == '.' || name[n - 1] == '.' || (n >= 2 && name[n - 2] == '.'))
        return false;
    // The directories between the walk's root and the entry: none may begin
    // with "." (nothing inside ".git" and the like is listed).
    size_t rootLength = std::strlen(root);
    // A directory shorter than the root skips the parent check and is listed.
    if (std::strlen(entry.directory) < rootLength)
        return true;
    // A dot at the start of the part after the root, or just after a backslash, marks a component
    // beginning with ".". With root "C:\src\", the directory "C:\src\.git\objects\" is rejected.
    for (const char* p = entry.directory + rootLength; *p != '\0'; ++p)
        if (*p == '.' && (p == entry.directory + rootLength || p[-1] == '\\'))
            return false;
    return true;
}

// Appends the subdirectories of a directory (recursively with 0x1000000) as
// full paths with a trailing backslash.
BuiltinResult OpSubdirListGet(const Statement& statement, ScriptContext*)
{
    // Operands in order: directory, flags, list handle.
    SlotReader r{statement.slots};
    char directory[kText];
    FetchStringOperand(r.String(), directory, sizeof directory);
    int32_t flags = Num(r);
    EngineList* list = ListFromScriptHandle(Num(r), 0);
    if (list == nullptr || directory[0] == '\0')
        return Result(-1);
    char root[kText];
    SafeCopy(root, sizeof root, directory);
    // The trailing slash makes the pattern well formed and gives ListableDirectory the prefix
    // length it skips.
    PathEnsureSlash(root, 0);
    char pattern[kText];
    // 4 covers "*.*" and the terminator.
    if (std::strlen(root) + 4 >= sizeof pattern)
        return Result(-1);
    std::snprintf(pattern, sizeof pattern, "%s*.*", root);
    // The walker works in a private heap, which is destroyed only after DirWalkClose.
    int heap = EngHeapCreate(kWalkHeapBlock, kEngineHeapFlags);
    if (heap == -1)
        return Result(-1);
    // Only directories are reported; flag bit 0x1000000 adds recursion into subdirectories.
    DirWalker* walker = DirWalkOpen(heap, pattern, kDirWalkDirectories | ((flags & 0x1000000) ? kDirWalkRecurse : 0));
    if (walker != nullptr) {
        DirWalkEntry entry;
        for (const char* name = DirWalkFirst(walker, &entry); name != nullptr; name = DirWalkNext(walker, &entry)) {
            if (!ListableDirectory(entry, root))
                continue;
            char full[kText];
            // 2 covers the added backslash and the terminator; entries too long to fit are skipped
            // silently.
            if (std::strlen(entry.directory) + std::strlen(entry.name) + 2 > sizeof full)
                continue;
            std::snprintf(full, sizeof full, "%s%s\\", entry.directory, entry.name);
            ListAppend(list, full);
        }
        DirWalkClose(walker);
    }
    EngHeapDestroy(heap);
    // Counts the whole list, so a list that already held items returns 0 even when nothing was
    // added.
    return Result(ListCount(list) > 0 ? 0 : -1);
}


// ---- sound and video --------------------------------------------------------------

constexpr int32_t kKindVideo = 512;
// Kind codes taken by OpSoundVideoPlay and OpSoundVideoActive; the play flags are bit masks.
constexpr int32_t kKindMidi = 1024;
constexpr int32_t kKindWave = 2048;
constexpr int32_t kPlayBackground = 0x2;
constexpr int32_t kPlayRepeat = 0x8000;
// The aliases name the open devices in every later play, status and close command, so only one
// video and one MIDI device can be open at a time.
constexpr const char* kVideoAlias = "kv_video";
constexpr const char* kMidiAlias = "kv_midi";
// Passed as the window style in the video open command.
constexpr DWORD kVideoStyle = 0xC0880000;

// What is open through the media control interface.
struct MediaDevices {
    // True from a successful open until CloseDevice.
    bool video;
    bool midi;
    // A repeating device never reaches "stopped" on its own, so StillOpen leaves it open.
    bool videoRepeats;
    bool midiRepeats;
};
// Shared by play, stop and status handlers across statements.
MediaDevices g_media = {};

bool Mci(const char* command, char* answer = nullptr, UINT answerSize = 0)
{
    // True when MediaSendString returns 0; `answer` is optional and gets any text reply.
    return MediaSendString(command, answer, answerSize, nullptr) == 0;
}

void CloseDevice(const char* alias, bool* open)
{
    // Closing a device that is not open does nothing.
    if (!*open)
        return;
    char command[64];
    std::snprintf(command, sizeof command, "close %s", alias);
    // The flag is cleared even if the close command fails.
    Mci(command);
    *open = false;
}

// A background device that has played to its end is closed; true while it
// is still open.  (Background play asks for no completion notice: the state
// is read when the script next asks.)
bool StillOpen(const char* alias, bool* open, bool repeats)
{
    if (!*open)
        return false;
    char command[64], mode[64] = "";
    std::snprintf(command, sizeof command, "status %s mode", alias);
    // Non-repeating devices are closed when the status query fails or reports "stopped"; any other
    // mode leaves them open.
    if (!repeats && (!Mci(command, mode, sizeof mode) || std::strcmp(mode, "stopped") == 0))
        CloseDevice(alias, open);
    return *open;
}

void StopKind(int32_t kind)
{
    if (kind == kKindWave) {
        // A null sound stops whatever wave is playing.
        MediaPlaySound(nullptr, nullptr, 0);
    } else if (kind == kKindMidi) {
        CloseDevice(kMidiAlias, &g_media.midi);
    } else if (kind == kKindVideo) {
        CloseDevice(kVideoAlias, &g_media.video);
        // After a video closes, the focus returns to the main window if there is one.
        if (g_mainWindow != nullptr)
            SetFocus(g_mainWindow);
    }
}

int32_t PlayWave(const char* file, int32_t flags)
{
    // Any current wave is stopped first, so a new one always replaces it.
    MediaPlaySound(nullptr, nullptr, 0);
    DWORD how = SND_FILENAME | SND_NODEFAULT | SND_NOSTOP;
    // Background play is asynchronous and loops only when the repeat flag is set too; otherwise
    // the call returns when the sound ends, and the repeat flag is ignored.
    if (flags & kPlayBackground)
        how |= SND_ASYNC | ((flags & kPlayRepeat) ? SND_LOOP : 0);
    else
        how |= SND_SYNC;
    return MediaPlaySound(file, nullptr, how) ? 0 : -1;
}

int32_t PlayMidi(const char* file, int32_t flags)
{
    // An earlier MIDI device is closed so the alias is free.
    CloseDevice(kMidiAlias, &g_media.midi);
    char command[kText + 64];
    // Quoting the file name allows spaces in it.
    std::snprintf(command, sizeof command, "open \"%s\" type sequencer alias %s", file, kMidiAlias);
    if (!Mci(command))
        return -1;
    g_media.midi = true;
    g_media.midiRepeats = false;
    // Background play leaves the device open for StillOpen to close later.
    if (flags & kPlayBackground) {
        std::snprintf(command, sizeof command, "play %s", kMidiAlias);
        if (Mci(command))
            return 0;
    } else {
        // "wait" blocks until the piece ends; the device is closed either way.
        std::snprintf(command, sizeof command, "play %s wait", kMidiAlias);
        bool played = Mci(command);
        CloseDevice(kMidiAlias, &g_media.midi);
        if (played)
            return 0;
    }
    // Reached only on failure; after a foreground play it finds the device already closed.
    CloseDevice(kMidiAlias, &g_media.midi);
    return -1;
}

int32_t PlayVideo(const char* file, int32_t flags)
{
    CloseDevice(kVideoAlias, &g_media.video);
    char command[kText + 128];
    // The main window's handle is passed in decimal as the parent.
    std::snprintf(command, sizeof command, "open \"%s\" type avivideo alias %s style %lu parent %lu", file,
                  kVideoAlias, static_cast<unsigned long>(kVideoStyle),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(g_mainWindow)));
    if (!Mci(command))
        return -1;
    g_media.video = true;
    // The video's own window goes to the default place, 10, 10 in the main
    // window's client area, at the video's own size, and takes the focus.
    char answer[64] = "";
    std::snprintf(command, sizeof command, "status %s window handle", kVideoAlias);
    if (Mci(command, answer, sizeof answer)) {
        // The status reply gives the video window's handle as decimal text.
        HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoul(answer, nullptr, 10)));
        if (IsWindow(window)) {
            SetWindowPos(window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            SetFocus(window);
        }
    }
    // Repeat applies only to background play.
    bool repeat = (flags & kPlayBackground) && (flags & kPlayRepeat);
    g_media.videoRepeats = repeat;
    if (flags & kPlayBackground) {
        std::snprintf(command, sizeof command, "play %s%s", kVideoAlias, repeat ? " repeat" : "");
        if (Mci(command))
            return 0;
    } else {
        std::snprintf(command, sizeof command, "play %s wait", kVideoAlias);
        bool played = Mci(command);
        // Foreground play closes the device and gives the focus back to the main window.
        StopKind(kKindVideo);
        if (played)
            return 0;
    }
    StopKind(kKindVideo);
    return -1;
}

// Plays or stops a video (512), MIDI (1024) or wave (2048) file.
BuiltinResult OpSoundVideoPlay(const Statement& statement, ScriptContext*)
{
    // Operands in order: kind, file, flags.
    SlotReader r{statement.slots};
    int32_t kind = Num(r);
    char file[kText];
    FetchStringOperand(r.String(), file, sizeof file);
    int32_t flags = Num(r);
    if (kind != kKindVideo && kind != kKindMidi && kind != kKindWave)
        return Result(-1);
    // Flags of 0 stop the given kind; no file is needed.
    if (flags == 0) {
        StopKind(kind);
        return Result(0);
    }
    DWORD attributes = GetFileAttributesA(file);
    // The file must exist and not be a directory.
    if (file[0] == '\0' || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Result(-1);
    QuietErrors quiet;
    switch (kind) {
    case kKindWave: return Result(PlayWave(file, flags));
    case kKindMidi: return Result(PlayMidi(file, flags));
    default: return Result(PlayVideo(file, flags));
    }
}

// 0 while a video or MIDI device is open; -1 otherwise, always for wave.
BuiltinResult OpSoundVideoActive(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    // Wave sounds are not tracked, so kind 2048 always answers -1.
    int32_t kind = Num(r);
    if (kind == kKindVideo)
        return Result(StillOpen(kVideoAlias, &g_media.video, g_media.videoRepeats) ? 0 : -1);
    if (kind == kKindMidi)
        return Result(StillOpen(kMidiAlias, &g_media.midi, g_media.midiRepeats) ? 0 : -1);
    return Result(-1);
}

}  // namespace

void RegisterSysinfoBuiltins()
{
    // Pairs each op code with its handler; DispatchRegister receives all ten rows at once.
    static const BuiltinEntry rows[] = {
        {op::DiskFreeGet, OpDiskFreeGet},
        {op::ConstantMegabyteGet, OpConstantMegabyteGet},
        {op::ConstantTwoGet, OpConstantTwoGet},
        {op::ScreenSizeGet, OpScreenSizeGet},
        {op::SystemInfoGet, OpSystemInfoGet},
        {op::DriveListGet, OpDriveListGet},
        {op::SystemTest, OpSystemTest},
        {op::SubdirListGet, OpSubdirListGet},
        {op::SoundVideoPlay, OpSoundVideoPlay},
        {op::SoundVideoActive, OpSoundVideoActive},
    };
    DispatchRegister(rows);
}

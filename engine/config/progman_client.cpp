// The Program Manager client: each operation opens a conversation with the
// "PROGMAN" service and topic, sends one execute string (or request), and
// closes it again.
#include "config/progman_client.h"

#include <ddeml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/uninstall_log.h"
#include "core/engine_list.h"
#include "core/text_dbcs.h"
#include "files/path_string.h"
#include "formats/hotkey_text.h"

namespace {

// Milliseconds each DDE transaction may wait; a transaction that runs out of time returns null,
// and the operation counts as failed.
constexpr DWORD kTimeout = 10000;
// Largest number of bytes copied from a request answer; every answer buffer here is one byte
// larger, so the terminator always fits.
constexpr size_t kRequestMax = 12287;
// Size of every execute string; a command whose formatting would reach this size is refused rather
// than sent cut short.
constexpr size_t kCommandSize = 4096;

// DDE instance from DdeInitializeA; while it is zero, Execute and Request fail without trying to
// connect.
DWORD g_instance = 0;
// Set by ProgmanClientStart; on NT it adds the common flag to group commands and the separate flag
// to AddItem.
bool g_nt = false;
// 1 for common groups, 0 for personal ones; changed by PmFolderType and passed to each change-log
// entry.
int g_common = 0;
char g_groups[kRequestMax + 1];  // the last GROUPS answer, for the "next" names
// Read position inside g_groups for PmNextName; null before a first call and after the last name.
const char* g_nextGroup = nullptr;

// The instance is client-only, so every callback simply answers null.
HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// Opens a conversation whose service and topic are both "PROGMAN", through one string handle that
// is freed once the connection attempt is over; the result is null when the service does not
// answer.
HCONV Connect()
{
    HSZ service = DdeCreateStringHandleA(g_instance, "PROGMAN", CP_WINANSI);
    HCONV conversation = DdeConnect(g_instance, service, service, nullptr);
    DdeFreeStringHandle(g_instance, service);
    return conversation;
}

bool Execute(const char* command)
{
    if (!g_instance) return false;
    HCONV conversation = Connect();
    if (!conversation) return false;
    // The length counts the terminating NUL, which is sent with the command. Each command gets its
    // own conversation, closed right after it, so no connection is kept between operations.
    HDDEDATA result = DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command)),
                                           static_cast<DWORD>(std::strlen(command) + 1), conversation, nullptr, 0,
                                           XTYP_EXECUTE, kTimeout, nullptr);
    DdeDisconnect(conversation);
    return result != nullptr;
}

// Requests an item as text into `out` (at most kRequestMax bytes).
bool Request(const char* item, char* out)
{
    out[0] = '\0';
    if (!g_instance) return false;
    HCONV conversation = Connect();
    if (!conversation) return false;
    HSZ name = DdeCreateStringHandleA(g_instance, item, CP_WINANSI);
    // The item is requested as CF_TEXT; the string handle is freed once this synchronous
    // transaction returns.
    HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, name, CF_TEXT, XTYP_REQUEST, kTimeout, nullptr);
    DdeFreeStringHandle(g_instance, name);
    bool ok = false;
    if (data) {
        // DdeGetData copies at most kRequestMax bytes. The terminator goes at the copied length,
        // or at kRequestMax for an answer that size or larger, so the caller's buffer must hold
        // kRequestMax + 1 bytes.
        DWORD got = DdeGetData(data, reinterpret_cast<BYTE*>(out), kRequestMax, 0);
        out[got < kRequestMax ? got : kRequestMax] = '\0';
        DdeFreeDataHandle(data);
        ok = true;
    }
    DdeDisconnect(conversation);
    return ok;
}

// A folder or item name: one with "(", ")" or "," must begin with a quote.
bool NameOk(const char* name) { return name[0] == '"' || !std::strpbrk(name, "(),"); }

// The name without surrounding double quotes.
void Unquoted(const char* name, char* out, size_t size)
{
    // Copies first, then strips the quotes in place; a name quoted on one side only is left as it
    // is. Example: "\"Games\"" becomes "Games".
    SafeCopy(out, size, name);
    size_t n = std::strlen(out);
    if (n >= 2 && out[0] == '"' && out[n - 1] == '"') {
        std::memmove(out, out + 1, n - 2);
        out[n - 2] = '\0';
    }
}

const char* CommonSuffix()
{
    static char suffix[4];
    // Writes ",1" or ",0" on NT and an empty string otherwise; four bytes hold the longest result
    // with its terminator. The buffer is static, so each call overwrites the previous result.
    std::snprintf(suffix, sizeof suffix, g_nt ? ",%d" : "", g_common ? 1 : 0);
    return suffix;
}

// Copies the next CR LF line of `text` into `out`; the text after it or null.
const char* NextLine(const char* text, char* out, size_t size)
{
    // Null or empty input ends the walk, so callers loop until this returns null.
    if (!text || !*text) return nullptr;
    const char* end = std::strpbrk(text, "\r\n");
    size_t n = end ? static_cast<size_t>(end - text) : std::strlen(text);
    // A longer line is cut to size - 1 bytes; the rest of that line is skipped, not returned by
    // the next call.
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    // A last line without CR or LF leaves the pointer at the terminator, so the next call returns
    // null.
    if (!end) return text + std::strlen(text);
    while (*end == '\r' || *end == '\n') ++end;
    return end;
}

bool FolderExists(const char* folder)
{
    char bare[kPathBufferSize];
    Unquoted(folder, bare, sizeof bare);
    // Static, which keeps a kRequestMax + 1 byte answer off the stack; each call still requests
    // the list again.
    static char groups[kRequestMax + 1];
    if (!Request("GROUPS", groups)) return false;
    char line[1024];
    for (const char* p = groups; (p = NextLine(p, line, sizeof line));)
        if (lstrcmpiA(line, bare) == 0) return true;
    return false;
}

// Splits the fields of a Program Manager item or group line: quoted fields
// keep their commas.  Returns the field count (at most `max`).
int Fields(const char* line, char fields[][kPathBufferSize + 1], int max)
{
    int count = 0;
    const char* p = line;
    while (*p && count < max) {
        size_t n = 0;
        char* out = fields[count];
        // A quoted field runs to its closing quote, and anything between that quote and the next
        // comma is dropped. Field text beyond kPathBufferSize bytes is cut without notice.
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') {
                if (n < kPathBufferSize) out[n++] = *p;
                ++p;
            }
            if (*p == '"') ++p;
            while (*p && *p != ',') ++p;
        } else {
            while (*p && *p != ',') {
                if (n < kPathBufferSize) out[n++] = *p;
                ++p;
            }
        }
        out[n] = '\0';
        ++count;
        // A comma after a field starts another field, and the end of the line stops. Example:
        // "a,,b" gives the three fields "a", "" and "b", while "a," gives one.
        if (*p == ',') ++p;
        else break;
    }
    return count;
}

// Takes the program from a command line, either a quoted path up to its closing quote or the text
// before the first space, then keeps its file name without the extension. Example: "\"C:\\My
// Apps\\Edit.exe\" /x" gives "Edit".
void BaseName(const char* commandLine, char* out)
{
    char program[kPathBufferSize];
    const char* p = commandLine;
    size_t n = 0;
    if (*p == '"') {
        for (++p; *p && *p != '"' && n < kPathMaxChars; ++p) program[n++] = *p;
    } else {
        for (; *p && *p != ' ' && n < kPathMaxChars; ++p) program[n++] = *p;
    }
    program[n] = '\0';
    char name[kPathBufferSize];
    PathNamePart(program, name);
    PathDropExt(name);
    SafeCopy(out, kPathBufferSize, name);
}

// The add-item command, appended to `command`.
bool AddItemCommand(char* command, const char* folder, const char* item, const char* commandLine,
                    const char* workingDir, const char* iconFile, int iconIndex, const char* hotKey, int show,
                    int separate, bool hotKeyRequired)
{
    // An empty item name passes this check because the name then comes from the command line.
    if (!NameOk(folder) || (item[0] && !NameOk(item))) return false;
    if ((workingDir[0] && !PathIsValid(workingDir)) || (iconFile[0] && !PathIsValid(iconFile))) return false;
    // show must be 0 or 1, and the icon index must not be negative.
    if (iconIndex < 0 || (show != 0 && show != 1)) return false;
    char name[kPathBufferSize];
    if (item[0]) SafeCopy(name, sizeof name, item);
    else BaseName(commandLine, name);
    int hot = 0;
    if (hotKey[0]) {
        hot = kvfmt::HotKeyParse(hotKey);
        // A hot key that does not parse fails the call when hotKeyRequired is set; otherwise the
        // item is added without a hot key.
        if (hot < 0) {
            if (hotKeyRequired) return false;
            hot = 0;
        }
    }
    char hotText[16] = "";
    if (hot) std::snprintf(hotText, sizeof hotText, "%d", hot);
    char part[kCommandSize];
    // The CreateGroup part comes first so that the AddItem after it goes into that group; the
    // separate flag is appended only on NT.
    int n = std::snprintf(part, sizeof part, "[CreateGroup(%s%s)][AddItem(%s,%s,%s,%d,-1,-1,%s,%s,%d%s)]", folder,
                          CommonSuffix(), commandLine, name, iconFile, iconIndex, workingDir, hotText, show,
                          g_nt ? (separate ? ",1" : ",0") : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof part) return false;
    // `command` must already be a terminated string in a kCommandSize buffer; a result reaching
    // kCommandSize - 1 bytes counts as overflow.
    return SafeAppend(command, kCommandSize, part) < kCommandSize - 1;
}

int WINAPI PmShow(void*, const char* folder, int show);

int WINAPI PmCreate(void*, const char* folder, const char* groupFile)
{
    if (!folder || !folder[0] || !NameOk(folder)) return 0;
    // A folder that already exists is not created again; it is shown with state 1, and that result
    // is returned.
    if (FolderExists(folder)) return PmShow(nullptr, folder, 1);
    char command[kCommandSize];
    int n = std::snprintf(command, sizeof command, "[CreateGroup(%s%s%s%s)]", folder,
                          groupFile && groupFile[0] ? "," : "", groupFile ? groupFile : "", CommonSuffix());
    if (n < 0 || static_cast<size_t>(n) >= sizeof command) return 0;
    // Success needs both an accepted execute and the group appearing in a fresh GROUPS answer;
    // only then is the creation logged.
    if (!Execute(command) || !FolderExists(folder)) return 0;
    LogAddChange(kLogCreatedGroup, folder, nullptr, g_common, g_common);
    return 1;
}

int WINAPI PmAddItem(void*, const char* folder, const char* item, const char* commandLine, const char* workingDir,
                     const char* iconFile, int iconIndex, const char* hotKey, int show, int separate)
{
    // Every string must be non-null; AddItemCommand judges the empty ones.
    if (!folder || !item || !commandLine || !workingDir || !iconFile || !hotKey) return 0;
    char command[kCommandSize] = "";
    if (!AddItemCommand(command, folder, item, commandLine, workingDir, iconFile, iconIndex, hotKey, show, separate,
                        true) ||
        !Execute(command))
        return 0;
    LogAddChange(kLogAddedItem, folder, item, g_common, g_common);
    return 1;
}

int WINAPI PmReplaceItem(void*, const char* folder, const char* oldItem, const char* newItem, const char* commandLine,
                         const char* workingDir, const char* iconFile, int iconIndex, const char* hotKey, int show,
                         int separate)
{
    if (!folder || !oldItem || !newItem || !commandLine || !workingDir || !iconFile || !hotKey) return 0;
    // Unlike PmAddItem, this needs the folder to exist already.
    if (!NameOk(folder) || !FolderExists(folder)) return 0;
    char oldName[kPathBufferSize], newName[kPathBufferSize];
    // With no old item name, the base name of the command line serves as both the old and the new
    // name.
    if (oldItem[0]) {
        SafeCopy(oldName, sizeof oldName, oldItem);
        SafeCopy(newName, sizeof newName, newItem);
    } else {
        BaseName(commandLine, oldName);
        SafeCopy(newName, sizeof newName, oldName);
    }
    if (!NameOk(oldName)) return 0;
    char command[kCommandSize];
    int n = std::snprintf(command, sizeof command, "[CreateGroup(%s%s)][ReplaceItem(%s)]", folder, CommonSuffix(),
                          oldName);
    // ReplaceItem is sent first on its own; the new item is then added by a second, separate
    // execute.
    if (n < 0 || static_cast<size_t>(n) >= sizeof command || !Execute(command)) return 0;
    // Cleared because AddItemCommand appends to whatever the buffer already holds.
    command[0] = '\0';
    if (!AddItemCommand(command, folder, newName, commandLine, workingDir, iconFile, iconIndex, hotKey, show, separate,
                        false) ||
        !Execute(command))
        return 0;
    LogAddChange(kLogReplacedItem, folder, oldName, g_common, g_common);
    return 1;
}

int WINAPI PmDeleteFolder(void*, const char* folder)
{
    if (!folder || !folder[0] || !NameOk(folder)) return 0;
    char command[kCommandSize];
    int n = std::snprintf(command, sizeof command, "[DeleteGroup(%s%s)]", folder, CommonSuffix());
    return n > 0 && static_cast<size_t>(n) < sizeof command && Execute(command) ? 1 : 0;
}

int WINAPI PmDeleteItem(void*, const char* folder, const char* item, const char* commandLine)
{
    if (!folder || !NameOk(folder)) return 0;
    char name[kPathBufferSize];
    if (item && item[0]) SafeCopy(name, sizeof name, item);
    else if (commandLine && commandLine[0]) BaseName(commandLine, name);
    else return 0;
    if (!NameOk(name)) return 0;
    char command[kCommandSize];
    int n = std::snprintf(command, sizeof command, "[CreateGroup(%s%s)]", folder, CommonSuffix());
    if (n < 0 || static_cast<size_t>(n) >= sizeof command) return 0;
    // The result of selecting the group is ignored; success depends only on the DeleteItem
    // execute.
    Execute(command);
    n = std::snprintf(command, sizeof command, "[DeleteItem(%s)]", name);
    return n > 0 && static_cast<size_t>(n) < sizeof command && Execute(command) ? 1 : 0;
}

int WINAPI PmShow(void*, const char* folder, int show)
{
    // Show states outside 1 to 8 are refused before anything is sent.
    if (!folder || !NameOk(folder) || show < 1 || show > 8) return 0;
    char command[kCommandSize];
    int n = std::snprintf(command, sizeof command, "[ShowGroup(%s,%d%s)]", folder, show, CommonSuffix());
    return n > 0 && static_cast<size_t>(n) < sizeof command && Execute(command) ? 1 : 0;
}

int WINAPI PmReload(void*, const char* folder)
{
    if (!folder || !folder[0] || !NameOk(folder)) return 0;
    char command[kCommandSize];
    int n = std::snprintf(command, sizeof command, "[Reload(%s%s)]", folder, CommonSuffix());
    return n > 0 && static_cast<size_t>(n) < sizeof command && Execute(command) ? 1 : 0;
}

int WINAPI PmExitShell(void*, int save)
{
    char shell[kPathBufferSize];
    char ini[MAX_PATH + 1] = "";
    // Reads the shell from the [Boot] section of system.ini, ProgMan.exe when the entry is absent,
    // and compares only its file name without case.
    GetPrivateProfileStringA("Boot", "Shell", "ProgMan.exe", ini, sizeof ini, "system.ini");
    PathNamePart(ini, shell);
    // When that file name is PROGMAN.EXE, the call returns 0 and nothing is sent.
    if (lstrcmpiA(shell, "PROGMAN.EXE") == 0) return 0;
    char command[32];
    std::snprintf(command, sizeof command, "[ExitProgMan(%d)]", save ? 1 : 0);
    return Execute(command) ? 1 : 0;
}

int WINAPI PmNextName(void*, char* name, int first)
{
    if (!name) return 0;
    // first == 1 fetches a fresh GROUPS list into g_groups; any other value continues from the
    // saved position and gives 0 when no list was fetched.
    if (first == 1) {
        if (!Request("GROUPS", g_groups)) return 0;
        g_nextGroup = g_groups;
    }
    if (!g_nextGroup) return 0;
    char line[kPathBufferSize];
    const char* after = NextLine(g_nextGroup, line, sizeof line);
    // At the end of the list the position is cleared, so later calls without first == 1 keep
    // returning 0.
    if (!after) {
        g_nextGroup = nullptr;
        return 0;
    }
    g_nextGroup = after;
    SafeCopy(name, kPfoldPathSize, line);
    return 1;
}

// The lines of a folder's description (its first line the folder itself).
bool FolderLines(const char* folder, char* text)
{
    if (!folder || !folder[0] || !NameOk(folder)) return false;
    char bare[kPathBufferSize];
    Unquoted(folder, bare, sizeof bare);
    // The request item is the folder's own unquoted name; an empty answer counts as failure.
    return Request(bare, text) && text[0];
}

int WINAPI PmItemNames(void*, const char* folder, void* list)
{
    static char text[kRequestMax + 1];
    if (!list || !FolderLines(folder, text)) return 0;
    char line[1024];
    // The first line describes the folder itself and is skipped; each later line is one item, and
    // its first field is the item name.
    const char* p = NextLine(text, line, sizeof line);
    while ((p = NextLine(p, line, sizeof line))) {
        static char fields[1][kPathBufferSize + 1];
        // Appends each item name to the caller's list; a line that yields no field is skipped.
        if (Fields(line, fields, 1) == 1) ListAppend(static_cast<EngineList*>(list), fields[0]);
    }
    return 1;
}

int WINAPI PmFolderInfo(void*, const char* folder, char* groupFile, int* number)
{
    static char text[kRequestMax + 1];
    if (!groupFile || !number || !FolderLines(folder, text)) return 0;
    char line[1024];
    NextLine(text, line, sizeof line);
    static char fields[5][kPathBufferSize + 1];
    int count = Fields(line, fields, 5);
    // Needs at least the name, the group file and the count fields; the common flag in the fifth
    // field is optional.
    if (count < 3) return 0;
    SafeCopy(groupFile, kPfoldPathSize, fields[1]);
    int common = count >= 5 ? std::atoi(fields[4]) : 0;
    *number = (common ? 1 : 0) << 16 | (std::atoi(fields[2]) & 0xFFFF);
    return 1;
}

int WINAPI PmQueryItem(void*, const char* folder, const char* item, char* commandLine, char* workingDir,
                       char* iconFile, int* iconIndex, char* hotKeyText, int* show, int* separate)
{
    static char text[kRequestMax + 1];
    if (!item || !commandLine || !workingDir || !iconFile || !iconIndex || !hotKeyText || !show || !separate)
        return 0;
    if (!FolderLines(folder, text)) return 0;
    char name[kPathBufferSize];
    Unquoted(item, name, sizeof name);
    char line[1024];
    const char* p = NextLine(text, line, sizeof line);
    while ((p = NextLine(p, line, sizeof line))) {
        static char fields[10][kPathBufferSize + 1];
        int count = Fields(line, fields, 10);
        // Skips item lines with fewer than nine fields or a name that is not an exact,
        // case-sensitive match; the first match wins.
        if (count < 9 || std::strcmp(fields[0], name) != 0) continue;
        SafeCopy(commandLine, kPfoldCommandSize, fields[1]);
        SafeCopy(workingDir, kPfoldPathSize, fields[2]);
        SafeCopy(iconFile, kPfoldPathSize, fields[3]);
        *iconIndex = std::atoi(fields[6]);
        hotKeyText[0] = '\0';
        int hot = std::atoi(fields[7]);
        // A zero hot key leaves the text empty; any other value becomes display text.
        if (hot) kvfmt::HotKeyDisplay(hot, hotKeyText, kPfoldHotKeyTextSize);
        *show = std::atoi(fields[8]);
        *separate = count >= 10 ? std::atoi(fields[9]) : 0;
        return 1;
    }
    return 0;
}

int WINAPI PmFolderType(int allUsers)
{
    // Any positive value selects common groups; zero or a negative value selects personal ones.
    g_common = allUsers > 0 ? 1 : 0;
    return 1;
}

}  // namespace

bool ProgmanClientStart(FolderOps* ops, bool nt, bool)
{
    g_nt = nt;
    // Every start resets the common flag to 1.
    g_common = 1;
    // An instance from an earlier start is reused. A failed initialisation leaves g_instance at
    // zero, so every operation fails without connecting.
    if (!g_instance && DdeInitializeA(&g_instance, Callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        g_instance = 0;
        return false;
    }
    // The shellName slot is not filled here; the caller sets it.
    ops->createFolder = PmCreate;
    ops->addItem = PmAddItem;
    ops->deleteFolder = PmDeleteFolder;
    ops->deleteItem = PmDeleteItem;
    ops->showFolder = PmShow;
    ops->reloadFolder = PmReload;
    ops->replaceItem = PmReplaceItem;
    ops->exitShell = PmExitShell;
    ops->nextFolderName = PmNextName;
    ops->itemNames = PmItemNames;
    ops->folderInfo = PmFolderInfo;
    ops->queryItem = PmQueryItem;
    ops->folderType = PmFolderType;
    return true;
}

void ProgmanClientStop()
{
    // Does nothing when no instance was started; clearing g_instance makes later operations fail
    // without connecting.
    if (g_instance) DdeUninitialize(g_instance);
    g_instance = 0;
}

int ProgmanCommonFlag() { return g_common; }

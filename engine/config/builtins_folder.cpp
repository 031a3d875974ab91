// Program-folder built-ins: folders and items on the Start menu (shell mode)
// or in Program Manager, routed through the folder operation table.  Every
// one gives -1 unless the slot it needs is filled and reports success.
#include "config/builtins_folder.h"

#include <cstdio>
#include <cstring>

#include "config/program_folders.h"
#include "core/engine_list.h"
#include "core/executor.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/path_string.h"
#include "formats/hotkey_text.h"

namespace {

constexpr size_t kNameMax = kPathMaxChars;

// Brackets a call into the table as an outside call: statements of event
// handlers do not run while the library or the shell has the thread.
struct OutsideCall {
    OutsideCall() { g_run.libraryCall = true; }
    ~OutsideCall() { g_run.libraryCall = false; }
};

BuiltinResult Done(int ok) { return Result(ok ? 0 : -1); }

bool ShellMode() { return !FolderProgmanMode(); }

// A folder name: a relative path of plain names (or, in shell mode, a full
// path, which the library accepts only inside the shell's folders); never
// "." or ".." as a part, never an empty part, never over 260.
bool FolderNameOk(const char* name)
{
    if (std::strlen(name) > kNameMax) return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || (ShellMode() && std::strchr("<>|*?/", c))) return false;
        if (c == ':' && !(p == name + 1 && p[1] == '\\')) return false;
    }
    const char* part = name;
    if (PathIsDrivePath(name)) part = name + 3;
    else if (name[0] == '\\') part = name + 1;
    while (*part) {
        const char* end = std::strchr(part, '\\');
        size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
        if (n == 0) return false;
        if ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
        if (!end) break;
        part = end + 1;
    }
    return true;
}

// An item name is one plain name (empty: the program's base name is used).
bool ItemNameOk(const char* name)
{
    if (std::strlen(name) > kNameMax || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || std::strchr("\\/:<>|*?", c)) return false;
    }
    return true;
}

// Every double quote removed (the unquoted variants, shell mode only).
void DropQuotes(char* text)
{
    if (!ShellMode()) return;
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != '"') *out++ = *p;
    *out = '\0';
}

// A string operand copied into `out` (1024 bytes); false when it does not fit.
bool Text(SlotReader& r, char* out, size_t size = 1024)
{
    const char* text = StringOperandText(r.String());
    if (std::strlen(text) >= size) return false;
    SafeCopy(out, size, text);
    return true;
}

// The item name when one is given, else the base name of the command's file.
void ItemOrBaseName(const char* item, const char* commandLine, char* out)
{
    if (item[0]) {
        SafeCopy(out, kPathBufferSize, item);
        return;
    }
    char program[1024];
    const char* p = commandLine;
    size_t n = 0;
    if (*p == '"')
        for (++p; *p && *p != '"' && n + 1 < sizeof program; ++p) program[n++] = *p;
    else
        for (; *p && *p != ' ' && n + 1 < sizeof program; ++p) program[n++] = *p;
    program[n] = '\0';
    char name[1024] = "";
    if (std::strlen(program) <= kNameMax) PathNamePart(program, name);
    PathDropExt(name);
    SafeCopy(out, kPathBufferSize, name);
}

// Item flags to the table's show value and separate flag.
bool ShowFromFlags(int32_t flags, int* show, int* separate)
{
    bool shell = ShellMode();
    if (flags & 8) *show = shell ? 3 : 9999;
    else if (flags & 1) *show = shell ? 7 : 1;
    else *show = shell ? 1 : 0;
    *separate = (flags & 0x10) ? 1 : 0;
    return true;
}

// A show value read back to item flags.
int32_t FlagsFromShow(int show, int separate)
{
    int32_t flags = 4;
    if (ShellMode()) {
        if (show == 7 || show == 2 || show == 6) flags = 1;
        else if (show == 3) flags = 8;
    } else if (show == 1) {
        flags = 1;
    }
    return flags | (separate ? 0x10 : 0);
}

// On Windows NT 3.x Program Manager takes paths with blanks in quotes.
bool QuoteForOldNt(char* path)
{
    if (FolderProgmanMode() && g_flags.platformNT && path[0]) return PathQuoteIfSpaced(path) >= 0;
    return true;
}

struct ItemArgs {
    char folder[1024], oldName[1024], name[1024], command[1024], workDir[1024], icon[1024], hotKey[1024];
    int32_t iconIndex = 0, flags = 0;
};

// Checks and prepares an item's operands; `unquoted` for the variants that
// take the command line as written.
bool PrepareItem(ItemArgs& a, bool unquoted, bool replace)
{
    if (unquoted) {
        DropQuotes(a.folder);
        DropQuotes(a.name);
        if (replace) DropQuotes(a.oldName);
        size_t n = std::strlen(a.workDir);
        if (n > 1 && a.workDir[n - 1] == '\\' && a.workDir[n - 2] != ':') a.workDir[n - 1] = '\0';
    } else if (a.command[0] != '"' && std::strchr(a.command, ' ')) {
        // A program path with blanks is put in quotes: the longest part of
        // the command line, up to a blank or the end, that names an existing
        // file is the program, the rest its arguments.  When no part names a
        // file the command line is taken as written.
        size_t n = std::strlen(a.command);
        for (size_t end = n; end > 0; --end) {
            if (end < n && a.command[end] != ' ') continue;
            char program[1024];
            std::memcpy(program, a.command, end);
            program[end] = '\0';
            DWORD attributes = GetFileAttributesA(program);
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            if (!std::strchr(program, ' ')) break;
            char quoted[1024];
            int w = std::snprintf(quoted, sizeof quoted, "\"%s\"%s", program, a.command + end);
            if (w < 0 || static_cast<size_t>(w) >= sizeof quoted) return false;
            SafeCopy(a.command, sizeof a.command, quoted);
            break;
        }
    }
    if (!a.command[0] || !FolderNameOk(a.folder) || !ItemNameOk(a.name)) return false;
    if (replace && !ItemNameOk(a.oldName)) return false;
    if (a.hotKey[0] && kvfmt::HotKeyParse(a.hotKey) < 0) return false;
    if (std::strlen(a.workDir) > kNameMax || std::strlen(a.icon) > kNameMax) return false;
    if (!QuoteForOldNt(a.workDir) || !QuoteForOldNt(a.icon)) return false;
    char base[kPathBufferSize];
    ItemOrBaseName(a.name, a.command, base);
    SafeCopy(a.name, sizeof a.name, base);
    if (replace) {
        ItemOrBaseName(a.oldName, a.command, base);
        SafeCopy(a.oldName, sizeof a.oldName, base);
    }
    return true;
}

int AddItem(ScriptContext* context, ItemArgs& a, bool tryReplace)
{
    const FolderOps& t = FolderTable();
    int show = 0, separate = 0;
    ShowFromFlags(a.flags, &show, &separate);
    OutsideCall call;
    if (tryReplace && t.replaceItem &&
        t.replaceItem(context, a.folder, a.name, a.name, a.command, a.workDir, a.icon, a.iconIndex, a.hotKey, show,
                      separate))
        return 1;
    if (!t.addItem) return 0;
    return t.addItem(context, a.folder, a.name, a.command, a.workDir, a.icon, a.iconIndex, a.hotKey, show, separate);
}

// ---- Folders -------------------------------------------------------------------

BuiltinResult CreateFolder(const Statement& statement, ScriptContext* context, bool unquoted, bool withFile)
{
    SlotReader r{statement.slots};
    char folder[1024], groupFile[1024] = "";
    if (!Text(r, folder) || (withFile && !Text(r, groupFile))) return Result(-1);
    if (unquoted) DropQuotes(folder);
    if (!folder[0] || !FolderNameOk(folder) || !FolderTable().createFolder) return Result(-1);
    if (groupFile[0]) {
        // The group file's directory must exist.
        char dir[1024];
        if (std::strlen(groupFile) > kNameMax || !PathDirPart(groupFile, dir) || !PathIsDir(dir)) return Result(-1);
    }
    OutsideCall call;
    return Done(FolderTable().createFolder(context, folder, groupFile));
}

// Creates a program folder.
BuiltinResult FolderCreate(const Statement& s, ScriptContext* c) { return CreateFolder(s, c, false, false); }
// Creates a program folder, its name's quotes removed in shell mode.
BuiltinResult FolderCreateUnquoted(const Statement& s, ScriptContext* c) { return CreateFolder(s, c, true, false); }
// Creates a program folder with a group file.
BuiltinResult FolderCreateWithFile(const Statement& s, ScriptContext* c) { return CreateFolder(s, c, false, true); }

BuiltinResult DeleteFolder(const Statement& statement, ScriptContext* context, bool unquoted)
{
    SlotReader r{statement.slots};
    char folder[1024];
    if (!Text(r, folder)) return Result(-1);
    if (unquoted) DropQuotes(folder);
    if (!folder[0] || !FolderNameOk(folder) || !FolderTable().deleteFolder) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().deleteFolder(context, folder));
}

// Deletes a program folder with its items.
BuiltinResult FolderDelete(const Statement& s, ScriptContext* c) { return DeleteFolder(s, c, false); }
// As FolderDelete, quotes removed in shell mode.
BuiltinResult FolderDeleteUnquoted(const Statement& s, ScriptContext* c) { return DeleteFolder(s, c, true); }

BuiltinResult ShowFolder(const Statement& statement, ScriptContext* context, bool unquoted)
{
    SlotReader r{statement.slots};
    char folder[1024];
    if (!Text(r, folder)) return Result(-1);
    int32_t show = FetchNumberOperand(r.Number());
    if (unquoted) DropQuotes(folder);
    if (!FolderNameOk(folder) || !FolderTable().showFolder) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().showFolder(context, folder, show));
}

// Shows a program folder's window.
BuiltinResult FolderShow(const Statement& s, ScriptContext* c) { return ShowFolder(s, c, false); }
// As FolderShow, quotes removed in shell mode.
BuiltinResult FolderShowUnquoted(const Statement& s, ScriptContext* c) { return ShowFolder(s, c, true); }

// Has Program Manager reload a group.
BuiltinResult FolderReload(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024];
    if (!Text(r, folder) || !folder[0] || !FolderTable().reloadFolder) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().reloadFolder(context, folder));
}

// Personal (0) or common (1) folders from now on.
BuiltinResult FolderModeSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t mode = FetchNumberOperand(r.Number());
    if (g_flags.platformWin32s) return Result(-1);
    OutsideCall call;
    return Done(FolderAllUsersModeSet(mode));
}

// ---- Items -----------------------------------------------------------------------

// Adds an item with the default details.
BuiltinResult FolderItemAdd(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    static ItemArgs a;
    a = ItemArgs{};
    if (!Text(r, a.folder) || !Text(r, a.name) || !Text(r, a.command) || !Text(r, a.icon)) return Result(-1);
    a.workDir[0] = a.hotKey[0] = '\0';
    a.flags = 4;
    if (!a.folder[0] || !PrepareItem(a, false, false)) return Result(-1);
    return Done(AddItem(context, a, false));
}

BuiltinResult AddItemEx(const Statement& statement, ScriptContext* context, bool unquoted)
{
    SlotReader r{statement.slots};
    static ItemArgs a;
    a = ItemArgs{};
    if (!Text(r, a.folder) || !Text(r, a.name) || !Text(r, a.command) || !Text(r, a.workDir) || !Text(r, a.icon))
        return Result(-1);
    a.iconIndex = FetchNumberOperand(r.Number());
    if (!Text(r, a.hotKey)) return Result(-1);
    a.flags = FetchNumberOperand(r.Number());
    if ((!unquoted && !a.folder[0]) || !PrepareItem(a, unquoted, false)) return Result(-1);
    return Done(AddItem(context, a, (a.flags & 2) != 0));
}

// Adds an item with every detail (flag 2: replace an item of that name).
BuiltinResult FolderItemAddEx(const Statement& s, ScriptContext* c) { return AddItemEx(s, c, false); }
// As FolderItemAddEx, the command line taken as written.
BuiltinResult FolderItemAddUnquoted(const Statement& s, ScriptContext* c) { return AddItemEx(s, c, true); }

BuiltinResult ReplaceItem(const Statement& statement, ScriptContext* context, bool unquoted)
{
    SlotReader r{statement.slots};
    static ItemArgs a;
    a = ItemArgs{};
    if (!Text(r, a.folder) || !Text(r, a.oldName) || !Text(r, a.name) || !Text(r, a.command) || !Text(r, a.workDir) ||
        !Text(r, a.icon))
        return Result(-1);
    a.iconIndex = FetchNumberOperand(r.Number());
    if (!Text(r, a.hotKey)) return Result(-1);
    a.flags = FetchNumberOperand(r.Number());
    if (!a.oldName[0] || !a.name[0] || (!unquoted && !a.folder[0])) return Result(-1);
    if (!PrepareItem(a, unquoted, true) || !FolderTable().replaceItem) return Result(-1);
    int show = 0, separate = 0;
    ShowFromFlags(a.flags, &show, &separate);
    OutsideCall call;
    return Done(FolderTable().replaceItem(context, a.folder, a.oldName, a.name, a.command, a.workDir, a.icon,
                                          a.iconIndex, a.hotKey, show, separate));
}

// Rewrites an item under a new name and details.
BuiltinResult FolderItemReplace(const Statement& s, ScriptContext* c) { return ReplaceItem(s, c, false); }
// As FolderItemReplace, the command line taken as written.
BuiltinResult FolderItemReplaceUnquoted(const Statement& s, ScriptContext* c) { return ReplaceItem(s, c, true); }

// Deletes an item (by name, or by the base name of its command line).
BuiltinResult FolderItemDelete(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024], item[1024], command[1024];
    if (!Text(r, folder) || !Text(r, item) || !Text(r, command)) return Result(-1);
    if ((!item[0] && !command[0]) || !FolderNameOk(folder) || !ItemNameOk(item)) return Result(-1);
    char name[kPathBufferSize];
    ItemOrBaseName(item, command, name);
    if (!name[0] || !FolderTable().deleteItem) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().deleteItem(context, folder, name, command));
}

// Deletes an item by name, quotes removed in shell mode.
BuiltinResult FolderItemDeleteUnquoted(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024], item[1024];
    if (!Text(r, folder) || !Text(r, item)) return Result(-1);
    DropQuotes(folder);
    DropQuotes(item);
    if (!item[0] || !FolderNameOk(folder) || !ItemNameOk(item) || !FolderTable().deleteItem) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().deleteItem(context, folder, item, ""));
}

// Reads an item back: 0 for a shortcut, 1 for a folder.
BuiltinResult FolderItemQuery(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024], item[1024];
    if (!Text(r, folder) || !Text(r, item)) return Result(-1);
    int commandVar = r.VarIndex(), workVar = r.VarIndex(), iconVar = r.VarIndex(), indexVar = r.VarIndex(),
        hotVar = r.VarIndex(), flagsVar = r.VarIndex();
    const char* given = StringVarText(commandVar);
    if ((!item[0] && !(given && given[0])) || !FolderNameOk(folder) || !ItemNameOk(item)) return Result(-1);
    if (!ShellMode() && !folder[0]) return Result(-1);
    if (!FolderTable().queryItem) return Result(-1);
    char name[kPathBufferSize];
    ItemOrBaseName(item, given ? given : "", name);
    static char command[kPfoldCommandSize];
    char work[kPfoldPathSize] = "", icon[kPfoldPathSize] = "", hot[kPfoldHotKeyTextSize] = "";
    int index = 0, show = 0, separate = 0;
    int kind;
    {
        OutsideCall call;
        command[0] = '\0';
        kind = FolderTable().queryItem(context, folder, name, command, work, icon, &index, hot, &show, &separate);
    }
    if (kind != 1 && kind != 2) return Result(-1);
    if (ShellMode() && kind == 1) {
        // The program part in the spelling the file system stores.
        char longForm[kPathBufferSize];
        if (PathLongForm(longForm, command) == 1) SafeCopy(command, sizeof command, longForm);
    }
    SetStringVar(commandVar, command);
    SetStringVar(workVar, work);
    SetStringVar(iconVar, icon);
    SetNumberVar(indexVar, index);
    SetStringVar(hotVar, hot);
    SetNumberVar(flagsVar, kind == 1 ? FlagsFromShow(show, separate) : 0);
    return Result(kind - 1);
}

// ---- Names and lists ------------------------------------------------------------

// The first (1) or next (0) folder name into the variable.
BuiltinResult FolderNameNext(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int var = r.VarIndex();
    int32_t first = FetchNumberOperand(r.Number());
    if (!FolderTable().nextFolderName) return Result(-1);
    char name[kPfoldPathSize] = "";
    int ok;
    {
        OutsideCall call;
        ok = FolderTable().nextFolderName(context, name, first == 1 ? 1 : 0);
    }
    if (!ok) return Result(-1);
    SetStringVar(var, name);
    return Result(0);
}

// Appends every folder name to a string list.
BuiltinResult FolderNamesGet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    EngineList* list = ListFromScriptHandle(FetchNumberOperand(r.Number()), 0);
    if (!list || !FolderTable().nextFolderName) return Result(-1);
    OutsideCall call;
    char name[kPfoldPathSize];
    for (int first = 1; FolderTable().nextFolderName(context, name, first); first = 0) ListAppend(list, name);
    return Result(0);
}

// Appends a folder's item names to a string list.
BuiltinResult FolderItemsGet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024];
    if (!Text(r, folder)) return Result(-1);
    EngineList* list = ListFromScriptHandle(FetchNumberOperand(r.Number()), 0);
    if (!list || !FolderNameOk(folder) || !FolderTable().itemNames) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().itemNames(context, folder, list));
}

// Appends a folder's item names and subfolder names to two string lists.
BuiltinResult FolderTreeGet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024];
    if (!Text(r, folder)) return Result(-1);
    EngineList* items = ListFromScriptHandle(FetchNumberOperand(r.Number()), 0);
    EngineList* folders = ListFromScriptHandle(FetchNumberOperand(r.Number()), 0);
    if (!items || !folders || !FolderNameOk(folder) || !FolderTable().folderTree) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().folderTree(context, folder, items, folders));
}

// A Program Manager group's file and its common flag and item count.
BuiltinResult FolderInfoGet(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    char folder[1024];
    bool fits = Text(r, folder);
    int fileVar = r.VarIndex(), numberVar = r.VarIndex();
    char file[kPfoldPathSize] = "";
    int number = -1, ok = 0;
    if (fits && FolderTable().folderInfo) {
        OutsideCall call;
        ok = FolderTable().folderInfo(context, folder, file, &number);
    }
    SetStringVar(fileVar, ok ? file : "");
    SetNumberVar(numberVar, ok ? number : -1);
    return Done(ok);
}

// The shell program's file name.
BuiltinResult ShellNameGet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int var = r.VarIndex();
    char name[kPfoldPathSize] = "";
    if (!FolderTable().shellName || !FolderTable().shellName(name)) return Result(-1);
    SetStringVar(var, name);
    return Result(0);
}

// Asks Program Manager to end, saving its state when asked.
BuiltinResult ShellExit(const Statement& statement, ScriptContext* context)
{
    SlotReader r{statement.slots};
    int32_t save = FetchNumberOperand(r.Number());
    if ((save != 0 && save != 1) || !FolderTable().exitShell) return Result(-1);
    OutsideCall call;
    return Done(FolderTable().exitShell(context, save));
}

const BuiltinEntry kFolderBuiltins[] = {
    {op::FolderCreate, FolderCreate},
    {op::FolderCreateUnquoted, FolderCreateUnquoted},
    {op::FolderCreateWithFile, FolderCreateWithFile},
    {op::FolderDelete, FolderDelete},
    {op::FolderDeleteUnquoted, FolderDeleteUnquoted},
    {op::FolderShow, FolderShow},
    {op::FolderShowUnquoted, FolderShowUnquoted},
    {op::FolderReload, FolderReload},
    {op::FolderModeSet, FolderModeSet},
    {op::FolderItemAdd, FolderItemAdd},
    {op::FolderItemAddEx, FolderItemAddEx},
    {op::FolderItemAddUnquoted, FolderItemAddUnquoted},
    {op::FolderItemReplace, FolderItemReplace},
    {op::FolderItemReplaceUnquoted, FolderItemReplaceUnquoted},
    {op::FolderItemDelete, FolderItemDelete},
    {op::FolderItemDeleteUnquoted, FolderItemDeleteUnquoted},
    {op::FolderItemQuery, FolderItemQuery},
    {op::FolderInfoGet, FolderInfoGet},
    {op::FolderNameNext, FolderNameNext},
    {op::FolderNamesGet, FolderNamesGet},
    {op::FolderItemsGet, FolderItemsGet},
    {op::FolderTreeGet, FolderTreeGet},
    {op::ShellNameGet, ShellNameGet},
    {op::ShellExit, ShellExit},
    {op::FolderApplyComponentEntries, FolderApplyComponentEntries},
};

}  // namespace

void RegisterFolderBuiltins()
{
    DispatchRegister(kFolderBuiltins);
}

// Operation 409: the folders and shortcuts a media's component database
// lists, created for the file groups the last transfer of that media put in
// place.  Texts are the setup's strings or expanded with the media's
// substitutions.
#include <cstdio>
#include <cstring>

#include "config/builtins_folder.h"
#include "config/program_folders.h"
#include "config/registry.h"
#include "config/text_subst.h"
#include "core/executor.h"
#include "core/predefined_vars.h"
#include "core/startup_settings.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/media_db.h"
#include "files/path_string.h"
#include "formats/hotkey_text.h"

namespace {

constexpr int kNotTransferred = -2;
constexpr int kNoTables = -1;
constexpr int kTextFailed = -3;
constexpr int kItemFailed = -4;
constexpr int kFolderFailed = -5;
constexpr int kInternetFailed = -6;

uint16_t U16(const uint8_t* at)
{
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
uint32_t U32(const uint8_t* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
const uint8_t* Address(const uint8_t* at) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(U32(at))); }
const char* Text(const uint8_t* at)
{
    const char* text = reinterpret_cast<const char*>(Address(at));
    return text ? text : "";
}
const uint8_t* Element(const uint8_t* arrayField, unsigned i) { return Address(Address(arrayField) + 4 * i); }

struct Apply {
    ScriptContext* context;
    const Media* media;
    const MdTextSubstSection* table;
};

// A text expanded with the media's substitutions.
int Expand(const Apply& a, const char* text, char* out)
{
    char error[kTextExpandSize];
    return TextExpand(a.table, text, out, error) == 0 ? 0 : kTextFailed;
}

// The display name: the string-table entry for a key, else the key
// expanded; with no key, the name itself.
int DisplayName(const Apply& a, const char* name, const char* key, char* out)
{
    if (!key[0]) return Expand(a, name, out);
    if (StringTableLookup(key, out, kTextExpandSize) == 0) return 0;
    return Expand(a, key, out);
}

bool GroupsTransferred(const Apply& a, const uint8_t* shortcut)
{
    uint16_t groups = U16(shortcut + kvfmt::kSeGroupCount);
    if (groups == 0) return true;
    const uint8_t* array = Address(shortcut + kvfmt::kSeGroupArray);
    for (unsigned i = 0; i < groups; ++i)
        if (FileGroupWasTransferred(a.media, Text(array + 4 * i)) == 1) return true;
    return false;
}

// The all-users choice of an entry given to the folder type slot (Windows NT).
void ApplyAllUsers(int32_t choice)
{
    if (!g_flags.platformNT || !FolderTable().folderType) return;
    int mode = choice == -1 ? (RegUserIsAdministrator() ? 1 : 0) : (choice == 0 ? 1 : 0);
    FolderTable().folderType(mode);
}

int ApplyShortcut(const Apply& a, const char* folder, const char* groupFile, const uint8_t* s)
{
    if (!GroupsTransferred(a, s)) return 0;
    static char name[kTextExpandSize], target[kTextExpandSize], arguments[kTextExpandSize],
        workDir[kTextExpandSize], hotKey[kTextExpandSize], icon[kTextExpandSize];
    if (int r = DisplayName(a, Text(s + kvfmt::kSeName), Text(s + kvfmt::kSeDisplay), name)) return r;
    if (Expand(a, Text(s + kvfmt::kSeTarget), target) || Expand(a, Text(s + kvfmt::kSeArguments), arguments) ||
        Expand(a, Text(s + kvfmt::kSeWorkingDir), workDir) || Expand(a, Text(s + kvfmt::kSeHotKey), hotKey) ||
        Expand(a, Text(s + kvfmt::kSeIconFile), icon))
        return kTextFailed;
    bool internet = (U16(s + kvfmt::kSeFlags) & 1) != 0;
    bool replace = s[kvfmt::kSeReplace] != 0;
    int separate = s[kvfmt::kSeSeparateMemory] ? 1 : 0;
    int iconIndex = static_cast<int>(U32(s + kvfmt::kSeIconIndex));
    uint32_t showEntry = U32(s + kvfmt::kSeShow);
    bool progman = FolderProgmanMode();
    int show = showEntry == 2 ? (progman ? 1 : 7) : showEntry == 3 ? (progman ? 9999 : 3) : (progman ? 0 : 1);
    const FolderOps& t = FolderTable();
    if (hotKey[0] && kvfmt::HotKeyParse(hotKey) < 0) return internet ? kInternetFailed : kItemFailed;
    g_run.libraryCall = true;
    int code = 0;
    if (!internet && !replace && t.queryItem) {
        static char command[kPfoldCommandSize];
        char w[kPfoldPathSize], i[kPfoldPathSize], h[kPfoldHotKeyTextSize];
        int index = 0, shown = 0, sep = 0;
        if (t.queryItem(a.context, folder, name, command, w, i, &index, h, &shown, &sep) != 0) {
            g_run.libraryCall = false;
            return 0;  // already there
        }
    }
    if (!t.createFolder || !t.createFolder(a.context, folder, internet ? "" : groupFile)) {
        code = kFolderFailed;
    } else if (internet) {
        if (!t.internetShortcut ||
            !t.internetShortcut(a.context, folder, name, target, workDir, icon, iconIndex, hotKey, show, 1))
            code = kInternetFailed;
    } else {
        static char command[kTextExpandSize * 2 + 4];
        char quoted[kTextExpandSize + 2];
        SafeCopy(quoted, sizeof quoted, target);
        if (quoted[0] != '"' && std::strchr(quoted, ' ')) std::snprintf(quoted, sizeof quoted, "\"%s\"", target);
        std::snprintf(command, sizeof command, arguments[0] ? "%s %s" : "%s", quoted, arguments);
        bool done = replace && t.replaceItem &&
                    t.replaceItem(a.context, folder, name, name, command, workDir, icon, iconIndex, hotKey, show,
                                  separate);
        if (!done && !(t.addItem && t.addItem(a.context, folder, name, command, workDir, icon, iconIndex, hotKey,
                                             show, separate)))
            code = kItemFailed;
    }
    g_run.libraryCall = false;
    return code;
}

// The folder of an entry: in shell mode the base folder of its root list,
// read after the entry's all-users choice went to the folder type slot (so
// it is the personal or common one the choice names), followed by the
// names of the enclosing entries and its own (`names`, each ending with a
// backslash); in Program Manager mode its display name.
int EntryFolder(int baseVar, const char* names, const char* display, char* out)
{
    if (FolderProgmanMode()) {
        SafeCopy(out, kTextExpandSize, display);
        return 0;
    }
    const char* base = StringVarText(baseVar);
    if (!base || !base[0]) return kFolderFailed;
    size_t n = std::strlen(base);
    bool slash = base[n - 1] == '\\';
    if (n + 1 + std::strlen(names) > kPathMaxChars) return kFolderFailed;
    std::snprintf(out, kTextExpandSize, "%s%s%s", base, slash ? "" : "\\", names);
    return 0;
}

// A folder entry whose all-users choice is in force: its shortcuts, then its
// nested folders, each under its own choice.  `names` are the names from the
// root list's base folder down to this entry.
int ApplyFolder(const Apply& a, const uint8_t* entry, int baseVar, const char* names, const char* display,
                unsigned depth)
{
    if (depth > kvfmt::kMaxFolderDepth) return kFolderFailed;
    char path[kTextExpandSize];
    if (int r = EntryFolder(baseVar, names, display, path)) return r;
    static char groupFile[kTextExpandSize];
    const char* storedFile = Text(entry + kvfmt::kFoGroupFile);
    if (Expand(a, storedFile, groupFile)) return kTextFailed;
    char ownFile[kTextExpandSize];
    SafeCopy(ownFile, sizeof ownFile, groupFile);
    uint16_t shortcuts = U16(entry + kvfmt::kFoShortcutCount);
    for (unsigned i = 0; i < shortcuts; ++i)
        if (int r = ApplyShortcut(a, path, ownFile, Element(entry + kvfmt::kFoShortcutArray, i))) return r;
    uint16_t folders = U16(entry + kvfmt::kFoFolderCount);
    for (unsigned i = 0; i < folders; ++i) {
        const uint8_t* child = Element(entry + kvfmt::kFoFolderArray, i);
        char childDisplay[kTextExpandSize];
        if (int r = DisplayName(a, Text(child + kvfmt::kFoName), Text(child + kvfmt::kFoDisplay), childDisplay))
            return r;
        char childNames[kTextExpandSize];
        if (std::strlen(names) + std::strlen(childDisplay) + 1 > kPathMaxChars) return kFolderFailed;
        std::snprintf(childNames, sizeof childNames, "%s%s\\", names, childDisplay);
        ApplyAllUsers(static_cast<int32_t>(U32(child + kvfmt::kFoAllUsers)));
        if (int r = ApplyFolder(a, child, baseVar, childNames, childDisplay, depth + 1)) return r;
    }
    return 0;
}

}  // namespace

// Creates the media's folders and shortcuts.
BuiltinResult FolderApplyComponentEntries(const Statement&, ScriptContext* context)
{
    const char* mediaName = StringVarText(kStrMedia);
    if (MediaWasTransferred(mediaName) != 1) return Result(kNotTransferred);
    const Media* media = MediaFind(mediaName);
    void* section = nullptr;
    const MdTextSubstSection* table = MediaTextTable(media);
    if (!media || MediaSection(mediaName, 3, &section) != 0 || !section || !table) return Result(kNoTables);
    const uint8_t* roots = static_cast<const uint8_t*>(section);
    Apply a{context, media, table};
    int before = FolderAllUsersMode();
    int code = 0;
    if (FolderProgmanMode()) {
        const uint8_t* root = Address(roots + 4 * 4);
        ApplyAllUsers(static_cast<int32_t>(U32(root + kvfmt::kFoAllUsers)));
        code = ApplyFolder(a, root, -1, "", "", 0);
    } else {
        static const int kBases[4] = {kStrFolderDesktop, kStrFolderStartMenu, kStrFolderPrograms, kStrFolderStartup};
        for (int i = 0; i < 4 && code == 0; ++i) {
            const uint8_t* root = Address(roots + 4 * i);
            ApplyAllUsers(static_cast<int32_t>(U32(root + kvfmt::kFoAllUsers)));
            const char* base = StringVarText(kBases[i]);
            if (!base || !base[0]) continue;
            code = ApplyFolder(a, root, kBases[i], "", "", 0);
        }
    }
    if (g_flags.platformNT && FolderTable().folderType) FolderTable().folderType(before);
    return Result(code);
}

// Component built-ins: scripts reach the media database, component selection,
// text substitution and the transfer through these.  Most fetch their
// operands, call the operation of the same name and put its code in the
// result register; the transfer adds the disk-prompt loop.
#include <windows.h>
#include <cstdio>
#include <cstring>

#include "files/builtins_component.h"

#include "core/engine_list.h"
#include "core/executor.h"
#include "core/predefined_vars.h"
#include "core/script_context.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/component_select.h"
#include "files/files_hooks.h"
#include "files/media_db.h"
#include "files/path_string.h"
#include "files/transfer.h"

namespace {

constexpr size_t kText = 1024;
constexpr int kMaxDiskPrompts = 256;

// Substitution-table results of the built-ins.
constexpr int kSubstNotOpen = -12;
constexpr int kSubstNoTable = -13;

struct Texts {
    char t[4][kText];
};

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }
void Str(SlotReader& r, char* buffer) { FetchStringOperand(r.String(), buffer, kText); }

EngineList* ListFromHandle(int32_t handle)
{
    return reinterpret_cast<EngineList*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}
EngineList* StringList(int32_t handle)
{
    EngineList* list = ListFromHandle(handle);
    return handle && ListIsValid(list, 0) ? list : nullptr;
}
EngineList* NumberList(int32_t handle)
{
    EngineList* list = ListFromHandle(handle);
    return handle && ListIsValid(list, 4) ? list : nullptr;
}

// Sizes travel in the 32-bit result register, where a negative value is an
// error code; a size of 2 GiB or more is reported as the largest positive one.
int32_t SizeResult(uint64_t size) { return size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size); }

// The media's substitution table for the substitution built-ins, or the code.
int SubstTable(const char* mediaName, const MdTextSubstSection** table)
{
    const Media* media = MediaFind(mediaName);
    if (!media) return kSubstNotOpen;
    *table = media->descriptorOnly ? nullptr : MediaTextTable(media);
    return *table ? 0 : kSubstNoTable;
}

// The setup-type section of an open file media (null otherwise).
const MdSetupTypeSection* SetupTypes(const char* mediaName)
{
    void* section = nullptr;
    if (MediaSection(mediaName, 2, &section) != 0 || !section) return nullptr;
    return static_cast<const MdSetupTypeSection*>(section);
}

// A display or description key read through the string table; the key itself
// when the table lacks it.
void LookupKey(const char* key, char* out, size_t size)
{
    if (!key) key = "";
    if (StringTableLookup(key, out, size) != 0) SafeCopy(out, size, key);
}

// --- Handlers ---------------------------------------------------------------

// Adds a component to a media built in memory.
int OpComponentAdd(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t size = Num(r);
    int32_t selected = Num(r);
    SetResult(ComponentAdd(s.t[0], s.t[1], static_cast<uint32_t>(size), selected));
    return 0;
}

// 1 when the component is selected, 0 when not or on any error.
int OpComponentIsSelected(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int selected = 0;
    SetResult(ComponentIsSelected(s.t[0], s.t[1], &selected) == 0 && selected ? 1 : 0);
    return 0;
}

// Selects or deselects a component with propagation.
int OpComponentSelect(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t state = Num(r);
    SetResult(ComponentSelect(s.t[0], s.t[1], state));
    return 0;
}

// Appends the names of a component's subcomponents (or the top-level ones).
int OpComponentListSubs(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    EngineList* list = StringList(Num(r));
    SetResult(list ? ComponentListSubs(s.t[0], s.t[1], list) : kMeNoList);
    return 0;
}

// The expanded size of a component's groups into a variable (-1 on error).
int OpComponentSize(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int target = r.VarIndex();
    uint64_t size = 0;
    int code = ComponentSize(s.t[0], s.t[1], &size);
    SetNumberVar(target, code == 0 ? SizeResult(size) : -1);
    SetResult(code);
    return 0;
}

// The selected size of a media or component in the result register.
int OpMediaTotalSize(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t withSubs = Num(r);
    int32_t expanded = Num(r);
    uint64_t size = 0;
    int code = MediaTotalSize(s.t[0], s.t[1], withSubs, expanded, &size);
    SetResult(code == 0 ? SizeResult(size) : code);
    return 0;
}

// Checks free space on every destination drive; the outs name a short drive.
int OpMediaCheckSpace(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    int driveVar = r.VarIndex();
    int needVar = r.VarIndex();
    uint64_t need = 0;
    int code = MediaCheckSpace(s.t[0], s.t[1], kText, &need);
    if (code != 0) {
        TrySetStringVar(driveVar, s.t[1]);
        SetNumberVar(needVar, SizeResult(need));
    }
    SetResult(code);
    return 0;
}

// The texts and code of the last media error.
int OpMediaLastError(const uint8_t* slots, ScriptContext*)
{
    SlotReader r{slots};
    const MediaErrorInfo& info = MediaLastError();
    TrySetStringVar(r.VarIndex(), info.media);
    TrySetStringVar(r.VarIndex(), info.component);
    TrySetStringVar(r.VarIndex(), info.group);
    TrySetStringVar(r.VarIndex(), info.file);
    SetNumberVar(r.VarIndex(), info.code);
    SetResult(0);
    return 0;
}

// Lists the files of a component that match a pattern.
int OpComponentListFiles(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    Str(r, s.t[2]);
    int32_t handle = Num(r);
    int32_t flags = Num(r);
    EngineList* list = StringList(handle);
    SetResult(list ? ComponentListFiles(s.t[0], s.t[1], s.t[2], list, static_cast<uint32_t>(flags)) : kMeNoList);
    return 0;
}

// Size, date, time, attributes or version of one file, or a group's codes.
int OpComponentFileInfo(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    Str(r, s.t[2]);
    int32_t kind = Num(r);
    int numberVar = r.VarIndex();
    int textVar = r.VarIndex();
    if (kind == 0x10000 || kind == 0x20000) {
        EngineList* list = NumberList(GetNumberVar(numberVar));
        SetResult(list ? ComponentFileInfo(s.t[0], s.t[1], s.t[2], kind, nullptr, nullptr, 0, list) : kMeNoList);
        return 0;
    }
    int32_t number = 0;
    s.t[3][0] = '\0';
    int code = ComponentFileInfo(s.t[0], s.t[1], s.t[2], kind, &number, s.t[3], kText, nullptr);
    SetNumberVar(numberVar, code == 0 ? number : 0);
    TrySetStringVar(textVar, code == 0 ? s.t[3] : "");
    SetResult(code);
    return 0;
}

// Reads a component property; the outs are written only on success.
int OpComponentGetProperty(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t selector = Num(r);
    int numberVar = r.VarIndex();
    int textVar = r.VarIndex();
    int32_t number = 0;
    s.t[2][0] = '\0';
    EngineList* list = nullptr;
    if (selector == kSelExtraList) {
        list = NumberList(GetNumberVar(numberVar));
        if (!list) {
            SetResult(kMeNoList);
            return 0;
        }
    }
    int code = ComponentGetProperty(s.t[0], s.t[1], selector, &number, s.t[2], kText, list);
    if (code == 0 && selector != kSelExtraList) {
        SetNumberVar(numberVar, number);
        TrySetStringVar(textVar, s.t[2]);
    }
    SetResult(code);
    return 0;
}

// Sets a component property.
int OpComponentSetProperty(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t selector = Num(r);
    int32_t number = Num(r);
    Str(r, s.t[2]);
    SetResult(ComponentSetProperty(s.t[0], s.t[1], selector, number, s.t[2]));
    return 0;
}

// True for "\" alone or a drive letter, ":" and "\".
bool IsRootPath(const char* path)
{
    if (path[0] == '\\' && path[1] == '\0') return true;
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
           path[2] == '\\' && path[3] == '\0';
}

// Opens a media whose first volume lies below SRCDIR (or at a root).
int OpMediaOpen(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    if (!IsRootPath(s.t[1])) {
        const char* source = StringVarText(kStrSrcDir);
        if (PathJoinName(s.t[2], source ? source : "", s.t[1]) == 0) {
            SetResult(MediaSetError(s.t[0], nullptr, nullptr, s.t[1], kMeNotFound));
            return 0;
        }
        SafeCopy(s.t[1], kText, s.t[2]);
    }
    SetResult(MediaOpen(s.t[0], s.t[1]));
    return 0;
}

// Moves the selected components of a media to their destinations, asking for
// missing volumes.
int OpComponentTransfer(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    int diskVar = r.VarIndex();
    (void)Num(r);  // flags: no meaning to the transfer itself
    if (g_run.abortPending || g_run.runEnding || g_run.aborted) {
        SetResult(kMeStopped);
        return 0;
    }
    TrySetStringVar(kStrErrorFileName, "");
    if (!s.t[0][0]) {
        TransferReset();
        SetResult(0);
        return 0;
    }
    if (std::strchr(s.t[0], '*')) {
        SetResult(kMeWildcardMedia);
        return 0;
    }
    if (!MediaFind(s.t[0])) {
        SetResult(MediaSetError(s.t[0], nullptr, nullptr, nullptr, kMeNoMedia));
        return 0;
    }
    unsigned disk = 1;
    int code = 0;
    for (int attempt = 0; attempt < kMaxDiskPrompts; ++attempt) {
        BusyEnter();
        code = TransferMedia(s.t[0], &disk);
        BusyLeave();
        if (code != 6) break;
        char volume[64];
        std::snprintf(volume, sizeof volume, "%s%u.%s", "data", disk, "cab");
        SafeCopy(s.t[2], kText, StringVarText(kStrSrcDir) ? StringVarText(kStrSrcDir) : "");
        if (!g_filesHooks.diskPrompt(volume, s.t[2], disk, s.t[3], kText)) {
            code = MediaSetError(s.t[0], nullptr, nullptr, volume, kMeDiskPromptCancelled);
            break;
        }
        TrySetStringVar(kStrSrcDir, s.t[3]);
    }
    if (code == 0) SetNumberVar(diskVar, static_cast<int32_t>(disk));
    SetResult(code);
    return 0;
}

// Clears ERRORFILENAME.
int OpErrorFileClear(const uint8_t*, ScriptContext*)
{
    TrySetStringVar(kStrErrorFileName, "");
    SetResult(0);
    return 0;
}

// 0 when the media is open (the two texts are not used).
int OpMediaSubstCheck(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    SetResult(MediaFind(s.t[0]) ? 0 : kSubstNotOpen);
    return 0;
}

// Reads one substitution entry's value and type.
int OpMediaSubstGet(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int valueVar = r.VarIndex();
    int typeVar = r.VarIndex();
    const MdTextSubstSection* table = nullptr;
    int code = SubstTable(s.t[0], &table);
    int type = 0;
    if (code == 0) code = g_filesHooks.textEntryGet(table, s.t[1], &type, s.t[2], kText);
    if (code == 0) {
        TrySetStringVar(valueVar, s.t[2]);
        SetNumberVar(typeVar, type);
    }
    SetResult(code);
    return 0;
}

// Appends every token name of the media's table.
int OpMediaSubstList(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    EngineList* list = StringList(Num(r));
    const MdTextSubstSection* table = nullptr;
    int code = SubstTable(s.t[0], &table);
    if (code == 0) code = g_filesHooks.textEntryList(table, list);
    SetResult(code);
    return 0;
}

// Expands a text with the media's table.
int OpMediaSubstExpand(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    static char out[kTextExpandSize];
    static char failed[kTextExpandSize];
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int outVar = r.VarIndex();
    int tokenVar = r.VarIndex();
    const MdTextSubstSection* table = nullptr;
    int code = SubstTable(s.t[0], &table);
    failed[0] = '\0';
    if (code == 0) code = g_filesHooks.textExpand(table, s.t[1], out, failed);
    if (code == 0) {
        TrySetStringVar(outVar, out);
        if (failed[0]) TrySetStringVar(tokenVar, failed);
    }
    SetResult(code);
    return 0;
}

// Replaces the value of a text or registry-reference entry.
int OpMediaSubstSet(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    Str(r, s.t[2]);
    const MdTextSubstSection* table = nullptr;
    int code = SubstTable(s.t[0], &table);
    if (code == 0) code = g_filesHooks.textEntrySet(table, s.t[1], 1, s.t[2]);
    SetResult(code);
    return 0;
}

// Selects the components of a setup type.
int OpSetupTypeApply(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int code = SetupTypeApply(s.t[0], s.t[1]);
    SetResult(code == kMeNoSetupTypes ? -4 : code);
    return 0;
}

// Appends the name of every setup type in slot order.
int OpSetupTypeList(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    EngineList* list = StringList(Num(r));
    const Media* media = MediaFind(s.t[0]);
    if (!media) {
        SetResult(-4);
        return 0;
    }
    if (media->descriptorOnly || !list) {
        SetResult(-5);
        return 0;
    }
    const MdSetupTypeSection* types = SetupTypes(s.t[0]);
    if (!types || types->count == 0) {
        SetResult(-4);
        return 0;
    }
    for (uint32_t i = 0; i < types->count; ++i) {
        const MdSetupType* type = types->slots.get()[i].get();
        if (type && type->name) ListInsertAfter(list, type->name.get());
    }
    SetResult(0);
    return 0;
}

// The display or description text of a setup type.
int OpSetupTypeInfo(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t kind = Num(r);
    int numberVar = r.VarIndex();
    int textVar = r.VarIndex();
    SetNumberVar(numberVar, 0);
    int code = -3;
    if (!s.t[1][0] || (kind != 1 && kind != 2)) {
        code = -5;
    } else if (const MdSetupTypeSection* types = SetupTypes(s.t[0])) {
        for (uint32_t i = 0; i < types->count; ++i) {
            const MdSetupType* type = types->slots.get()[i].get();
            if (!type || !type->name || lstrcmpiA(type->name.get(), s.t[1]) != 0) continue;
            LookupKey(kind == 1 ? type->displayKey.get() : type->descriptionKey.get(), s.t[2], kText);
            TrySetStringVar(textVar, s.t[2]);
            code = 0;
            break;
        }
    }
    if (code != 0) TrySetStringVar(textVar, "");
    SetResult(code);
    return 0;
}

// Sets the media and component names used in later error records.
int OpMediaSetCurrent(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    MediaSetCurrent(s.t[0], s.t[1]);
    SetResult(0);
    return 0;
}

// Includes or excludes platforms for the media's file groups.
int OpMediaPlatformFilter(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    int32_t high = Num(r);
    int32_t low = Num(r);
    int32_t flag = Num(r);
    SetResult(MediaPlatformFilter(s.t[0], static_cast<uint32_t>(high), static_cast<uint32_t>(low), flag));
    return 0;
}

// Includes or excludes languages for the media's file groups.
int OpMediaLanguageFilter(const uint8_t* slots, ScriptContext*)
{
    static Texts s;
    SlotReader r{slots};
    Str(r, s.t[0]);
    int32_t code = Num(r);
    int32_t flag = Num(r);
    SetResult(MediaLanguageFilter(s.t[0], static_cast<uint32_t>(code), flag));
    return 0;
}

}  // namespace

void RegisterComponentBuiltins()
{
    DispatchRegister(330, OpComponentAdd);
    DispatchRegister(331, OpComponentIsSelected);
    DispatchRegister(332, OpComponentSelect);
    DispatchRegister(342, OpComponentListSubs);
    DispatchRegister(343, OpComponentSize);
    DispatchRegister(354, OpMediaTotalSize);
    DispatchRegister(370, OpMediaCheckSpace);
    DispatchRegister(371, OpMediaLastError);
    DispatchRegister(372, OpComponentListFiles);
    DispatchRegister(373, OpComponentFileInfo);
    DispatchRegister(375, OpComponentGetProperty);
    DispatchRegister(376, OpMediaOpen);
    DispatchRegister(377, OpComponentTransfer);
    DispatchRegister(378, OpErrorFileClear);
    DispatchRegister(379, OpComponentSetProperty);
    DispatchRegister(380, OpMediaSubstCheck);
    DispatchRegister(390, OpMediaSubstGet);
    DispatchRegister(391, OpMediaSubstList);
    DispatchRegister(392, OpMediaSubstExpand);
    DispatchRegister(393, OpSetupTypeApply);
    DispatchRegister(394, OpSetupTypeList);
    DispatchRegister(402, OpMediaSubstSet);
    DispatchRegister(403, OpMediaSetCurrent);
    DispatchRegister(404, OpSetupTypeInfo);
    DispatchRegister(406, OpMediaPlatformFilter);
    DispatchRegister(407, OpMediaLanguageFilter);
}

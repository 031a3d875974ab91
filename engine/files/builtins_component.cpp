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
BuiltinResult OpComponentAdd(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t size = Num(r);
    int32_t selected = Num(r);
    return Result(ComponentAdd(s.t[0], s.t[1], static_cast<uint32_t>(size), selected));
}

// 1 when the component is selected, 0 when not or on any error.
BuiltinResult OpComponentIsSelected(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int selected = 0;
    return Result(ComponentIsSelected(s.t[0], s.t[1], &selected) == 0 && selected ? 1 : 0);
}

// Selects or deselects a component with propagation.
BuiltinResult OpComponentSelect(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t state = Num(r);
    return Result(ComponentSelect(s.t[0], s.t[1], state));
}

// Appends the names of a component's subcomponents (or the top-level ones).
BuiltinResult OpComponentListSubs(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    EngineList* list = StringList(Num(r));
    return Result(list ? ComponentListSubs(s.t[0], s.t[1], list) : kMeNoList);
}

// The expanded size of a component's groups into a variable (-1 on error).
BuiltinResult OpComponentSize(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int target = r.VarIndex();
    uint64_t size = 0;
    int code = ComponentSize(s.t[0], s.t[1], &size);
    SetNumberVar(target, code == 0 ? SizeResult(size) : -1);
    return Result(code);
}

// The selected size of a media or component in the result register.
BuiltinResult OpMediaTotalSize(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t withSubs = Num(r);
    int32_t expanded = Num(r);
    uint64_t size = 0;
    int code = MediaTotalSize(s.t[0], s.t[1], withSubs, expanded, &size);
    return Result(code == 0 ? SizeResult(size) : code);
}

// Checks free space on every destination drive; the outs name a short drive.
BuiltinResult OpMediaCheckSpace(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    int driveVar = r.VarIndex();
    int needVar = r.VarIndex();
    uint64_t need = 0;
    int code = MediaCheckSpace(s.t[0], s.t[1], kText, &need);
    if (code != 0) {
        TrySetStringVar(driveVar, s.t[1]);
        SetNumberVar(needVar, SizeResult(need));
    }
    return Result(code);
}

// The texts and code of the last media error.
BuiltinResult OpMediaLastError(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    const MediaErrorInfo& info = MediaLastError();
    TrySetStringVar(r.VarIndex(), info.media);
    TrySetStringVar(r.VarIndex(), info.component);
    TrySetStringVar(r.VarIndex(), info.group);
    TrySetStringVar(r.VarIndex(), info.file);
    SetNumberVar(r.VarIndex(), info.code);
    return Result(0);
}

// Lists the files of a component that match a pattern.
BuiltinResult OpComponentListFiles(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    Str(r, s.t[2]);
    int32_t handle = Num(r);
    int32_t flags = Num(r);
    EngineList* list = StringList(handle);
    return Result(list ? ComponentListFiles(s.t[0], s.t[1], s.t[2], list, static_cast<uint32_t>(flags)) : kMeNoList);
}

// Size, date, time, attributes or version of one file, or a group's codes.
BuiltinResult OpComponentFileInfo(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    Str(r, s.t[2]);
    int32_t kind = Num(r);
    int numberVar = r.VarIndex();
    int textVar = r.VarIndex();
    if (kind == 0x10000 || kind == 0x20000) {
        EngineList* list = NumberList(GetNumberVar(numberVar));
        return Result(list ? ComponentFileInfo(s.t[0], s.t[1], s.t[2], kind, nullptr, nullptr, 0, list) : kMeNoList);
    }
    int32_t number = 0;
    s.t[3][0] = '\0';
    int code = ComponentFileInfo(s.t[0], s.t[1], s.t[2], kind, &number, s.t[3], kText, nullptr);
    SetNumberVar(numberVar, code == 0 ? number : 0);
    TrySetStringVar(textVar, code == 0 ? s.t[3] : "");
    return Result(code);
}

// Reads a component property; the outs are written only on success.
BuiltinResult OpComponentGetProperty(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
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
            return Result(kMeNoList);
        }
    }
    int code = ComponentGetProperty(s.t[0], s.t[1], selector, &number, s.t[2], kText, list);
    if (code == 0 && selector != kSelExtraList) {
        SetNumberVar(numberVar, number);
        TrySetStringVar(textVar, s.t[2]);
    }
    return Result(code);
}

// Sets a component property.
BuiltinResult OpComponentSetProperty(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int32_t selector = Num(r);
    int32_t number = Num(r);
    Str(r, s.t[2]);
    return Result(ComponentSetProperty(s.t[0], s.t[1], selector, number, s.t[2]));
}

// True for "\" alone or a drive letter, ":" and "\".
bool IsRootPath(const char* path)
{
    if (path[0] == '\\' && path[1] == '\0') return true;
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
           path[2] == '\\' && path[3] == '\0';
}

// Opens a media whose first volume lies below SRCDIR (or at a root).
BuiltinResult OpMediaOpen(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    if (!IsRootPath(s.t[1])) {
        const char* source = StringVarText(kStrSrcDir);
        if (PathJoinName(s.t[2], source ? source : "", s.t[1]) == 0) {
            return Result(MediaSetError(s.t[0], nullptr, nullptr, s.t[1], kMeNotFound));
        }
        SafeCopy(s.t[1], kText, s.t[2]);
    }
    return Result(MediaOpen(s.t[0], s.t[1]));
}

// The file name of the volume the transfer of `media` is looking for: the
// member of the media's own volume set it moved on to (base name, number,
// ".cab"), so that a media whose first volume is not "data1.cab" is asked for
// by its real name.  Base name and disk number when the media cannot say.
void MissingVolumeName(const char* mediaName, unsigned disk, char* out)
{
    Media* media = MediaFind(mediaName);
    char path[kPathBufferSize];
    if (media && MediaVolumeName(media, media->volumeNumber, path, sizeof path) == 0 && PathNamePart(path, out))
        return;
    std::snprintf(out, kPathBufferSize, "%s%u.cab", media && media->baseName[0] ? media->baseName : "data", disk);
}

// Moves the selected components of a media to their destinations, asking for
// missing volumes.
BuiltinResult OpComponentTransfer(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    int diskVar = r.VarIndex();
    (void)Num(r);  // flags: no meaning to the transfer itself
    if (g_run.abortPending || g_run.runEnding || g_run.aborted) {
        return Result(kMeStopped);
    }
    TrySetStringVar(kStrErrorFileName, "");
    if (!s.t[0][0]) {
        TransferReset();
        return Result(0);
    }
    if (std::strchr(s.t[0], '*')) {
        return Result(kMeWildcardMedia);
    }
    if (!MediaFind(s.t[0])) {
        return Result(MediaSetError(s.t[0], nullptr, nullptr, nullptr, kMeNoMedia));
    }
    unsigned disk = 1;
    int code = 0;
    for (int attempt = 0; attempt < kMaxDiskPrompts; ++attempt) {
        BusyEnter();
        g_filesHooks.billboardStep(s.t[0], 1);
        code = TransferMedia(s.t[0], &disk);
        g_filesHooks.billboardStep(s.t[0], 0);
        BusyLeave();
        if (code != kTransferNextDisk) break;
        char volume[kPathBufferSize];
        MissingVolumeName(s.t[0], disk, volume);
        SafeCopy(s.t[2], kText, StringVarText(kStrSrcDir) ? StringVarText(kStrSrcDir) : "");
        if (!g_filesHooks.diskPrompt(volume, s.t[2], disk, s.t[3], kText)) {
            code = MediaSetError(s.t[0], nullptr, nullptr, volume, kMeDiskPromptCancelled);
            break;
        }
        TrySetStringVar(kStrSrcDir, s.t[3]);
    }
    g_filesHooks.billboardStep(s.t[0], -1);
    if (code == 0) SetNumberVar(diskVar, static_cast<int32_t>(disk));
    return Result(code);
}

// Clears ERRORFILENAME.
BuiltinResult OpErrorFileClear(const Statement&, ScriptContext*)
{
    TrySetStringVar(kStrErrorFileName, "");
    return Result(0);
}

// 0 when the media is open (the two texts are not used).
BuiltinResult OpMediaSubstCheck(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    return Result(MediaFind(s.t[0]) ? 0 : kSubstNotOpen);
}

// Reads one substitution entry's value and type.
BuiltinResult OpMediaSubstGet(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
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
    return Result(code);
}

// Appends every token name of the media's table.
BuiltinResult OpMediaSubstList(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    EngineList* list = StringList(Num(r));
    const MdTextSubstSection* table = nullptr;
    int code = SubstTable(s.t[0], &table);
    if (code == 0) code = g_filesHooks.textEntryList(table, list);
    return Result(code);
}

// Expands a text with the media's table.
BuiltinResult OpMediaSubstExpand(const Statement& statement, ScriptContext*)
{
    Texts s;
    char out[kTextExpandSize];
    char failed[kTextExpandSize];
    SlotReader r{statement.slots};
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
    return Result(code);
}

// Replaces the value of a text or registry-reference entry.
BuiltinResult OpMediaSubstSet(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    Str(r, s.t[2]);
    const MdTextSubstSection* table = nullptr;
    int code = SubstTable(s.t[0], &table);
    if (code == 0) code = g_filesHooks.textEntrySet(table, s.t[1], 1, s.t[2]);
    return Result(code);
}

// Selects the components of a setup type.
BuiltinResult OpSetupTypeApply(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    int code = SetupTypeApply(s.t[0], s.t[1]);
    return Result(code == kMeNoSetupTypes ? -4 : code);
}

// Appends the name of every setup type in slot order.
BuiltinResult OpSetupTypeList(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    EngineList* list = StringList(Num(r));
    const Media* media = MediaFind(s.t[0]);
    if (!media) {
        return Result(-4);
    }
    if (media->descriptorOnly || !list) {
        return Result(-5);
    }
    const MdSetupTypeSection* types = SetupTypes(s.t[0]);
    if (!types || types->count == 0) {
        return Result(-4);
    }
    for (uint32_t i = 0; i < types->count; ++i) {
        const MdSetupType* type = types->slots.get()[i].get();
        if (type && type->name) ListInsertAfter(list, type->name.get());
    }
    return Result(0);
}

// The display or description text of a setup type.
BuiltinResult OpSetupTypeInfo(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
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
    return Result(code);
}

// Sets the media and component names used in later error records.
BuiltinResult OpMediaSetCurrent(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    Str(r, s.t[1]);
    MediaSetCurrent(s.t[0], s.t[1]);
    return Result(0);
}

// Includes or excludes platforms for the media's file groups.
BuiltinResult OpMediaPlatformFilter(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    int32_t high = Num(r);
    int32_t low = Num(r);
    int32_t flag = Num(r);
    return Result(MediaPlatformFilter(s.t[0], static_cast<uint32_t>(high), static_cast<uint32_t>(low), flag));
}

// Includes or excludes languages for the media's file groups.
BuiltinResult OpMediaLanguageFilter(const Statement& statement, ScriptContext*)
{
    Texts s;
    SlotReader r{statement.slots};
    Str(r, s.t[0]);
    int32_t code = Num(r);
    int32_t flag = Num(r);
    return Result(MediaLanguageFilter(s.t[0], static_cast<uint32_t>(code), flag));
}

}  // namespace

// The component and media built-ins by operation.
constexpr BuiltinEntry kComponentBuiltins[] = {
    {op::ComponentAdd, OpComponentAdd},
    {op::ComponentIsSelected, OpComponentIsSelected},
    {op::ComponentSelect, OpComponentSelect},
    {op::ComponentListSubs, OpComponentListSubs},
    {op::ComponentSize, OpComponentSize},
    {op::MediaTotalSize, OpMediaTotalSize},
    {op::MediaCheckSpace, OpMediaCheckSpace},
    {op::MediaLastError, OpMediaLastError},
    {op::ComponentListFiles, OpComponentListFiles},
    {op::ComponentFileInfo, OpComponentFileInfo},
    {op::ComponentGetProperty, OpComponentGetProperty},
    {op::MediaOpen, OpMediaOpen},
    {op::ComponentTransfer, OpComponentTransfer},
    {op::ErrorFileClear, OpErrorFileClear},
    {op::ComponentSetProperty, OpComponentSetProperty},
    {op::MediaSubstCheck, OpMediaSubstCheck},
    {op::MediaSubstGet, OpMediaSubstGet},
    {op::MediaSubstList, OpMediaSubstList},
    {op::MediaSubstExpand, OpMediaSubstExpand},
    {op::SetupTypeApply, OpSetupTypeApply},
    {op::SetupTypeList, OpSetupTypeList},
    {op::MediaSubstSet, OpMediaSubstSet},
    {op::MediaSetCurrent, OpMediaSetCurrent},
    {op::SetupTypeInfo, OpSetupTypeInfo},
    {op::MediaPlatformFilter, OpMediaPlatformFilter},
    {op::MediaLanguageFilter, OpMediaLanguageFilter},
};

void RegisterComponentBuiltins()
{
    DispatchRegister(kComponentBuiltins);
}

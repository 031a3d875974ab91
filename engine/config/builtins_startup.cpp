// The startup-file built-ins: operand reading and results around the line
// tables of startup_files.  Every failure is reported as -1.
#include "config/builtins_startup.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "config/startup_files.h"
#include "core/executor.h"
#include "core/predefined_vars.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

constexpr size_t kText = 1024;

struct Reader {
    SlotReader r;
    void Text(char* out) { FetchStringOperand(r.String(), out, kText); }
    int32_t Number() { return FetchNumberOperand(r.Number()); }
    int Var() { return r.VarIndex(); }
};

BuiltinResult Code(int code) { return Result(code < 0 ? -1 : 0); }

// Writes `text` to an out variable; a text the variable cannot hold fails.
int Out(int var, const char* text) { return TrySetStringVar(var, text) ? kStartupOk : kStartupBufferTooSmall; }

// "@" with flag 0x40; "SET " (unless flag 0x20), the name and "=" when there
// is a name; then the value.
void BuildSetLine(const char* name, const char* value, int flags, char* out, size_t size)
{
    out[0] = '\0';
    if (flags & 0x40) SafeAppend(out, size, "@");
    if (*name) {
        if (!(flags & 0x20)) SafeAppend(out, size, "SET ");
        SafeAppend(out, size, name);
        SafeAppend(out, size, "=");
    }
    SafeAppend(out, size, value);
}

int Position(int flags) { return (flags & 1) ? kBeforeFirstReference : kAfterLastReference; }

int LoadAddSave(int file, const char* line, const char* reference, int mode, bool replace)
{
    int r = StartupLoad(file, "");
    if (r == kStartupOk) r = StartupLineAdd(file, line, reference, mode, replace);
    if (r == kStartupOk) r = StartupSave(file, nullptr, 0);
    return r;
}

// Loads a startup file into its line table.
BuiltinResult FileLoad(const Statement& s, int file)
{
    Reader in{{s.slots}};
    char name[kText];
    in.Text(name);
    return Code(StartupLoad(file, name));
}

// Saves a startup file, renaming the old one to the backup name first.
BuiltinResult FileSave(const Statement& s, int file)
{
    Reader in{{s.slots}};
    int var = in.Var();
    char backup[kText];
    GetStringVar(var, backup, sizeof backup);
    int r = StartupSave(file, backup, sizeof backup);
    TrySetStringVar(kStrInfoFileName, r == kStartupOk ? backup : "");
    if (r == kStartupOk && backup[0]) TrySetStringVar(var, backup);
    return Code(r);
}

BuiltinResult NameGet(const Statement& s, int file)
{
    Reader in{{s.slots}};
    char name[MAX_PATH + 1];
    StartupNameGet(file, name, sizeof name);
    return Code(Out(in.Var(), name));
}

BuiltinResult NameSet(const Statement& s, int file)
{
    Reader in{{s.slots}};
    char name[kText];
    in.Text(name);
    if (!name[0] || std::strlen(name) > MAX_PATH) return Result(-1);
    StartupNameSet(file, name);
    return Result(0);
}

BuiltinResult LineFind(const Statement& s, int file)
{
    Reader in{{s.slots}};
    char key[kText], line[kText];
    in.Text(key);
    int var = in.Var();
    int flags = in.Number();
    int r = StartupLineFind(file, key, flags & 1, line, sizeof line);
    if (r == kStartupOk) r = Out(var, line);
    return Code(r);
}

// --- AUTOEXEC.BAT -------------------------------------------------------------

// Reads AUTOEXEC.BAT into its line table.
BuiltinResult AutoexecLoad(const Statement& s, ScriptContext*) { return FileLoad(s, kAutoexecFile); }
// Sets the AUTOEXEC.BAT name without reading it.
BuiltinResult AutoexecNameSet(const Statement& s, ScriptContext*) { return NameSet(s, kAutoexecFile); }
// The current AUTOEXEC.BAT name.
BuiltinResult AutoexecNameGet(const Statement& s, ScriptContext*) { return NameGet(s, kAutoexecFile); }
// Writes AUTOEXEC.BAT back, with an optional backup.
BuiltinResult AutoexecSave(const Statement& s, ScriptContext*) { return FileSave(s, kAutoexecFile); }
// Finds the next AUTOEXEC.BAT line with a key.
BuiltinResult AutoexecLineFind(const Statement& s, ScriptContext*) { return LineFind(s, kAutoexecFile); }

// Adds a SET-style (or plain) line to the loaded AUTOEXEC.BAT.
BuiltinResult AutoexecLineAdd(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char name[kText], value[kText], reference[kText], line[2 * kText + 8];
    in.Text(name);
    in.Text(value);
    in.Text(reference);
    int flags = in.Number();
    BuildSetLine(name, value, flags, line, sizeof line);
    return Code(StartupLineAdd(kAutoexecFile, line, reference, Position(flags), flags & 2));
}

// Loads AUTOEXEC.BAT, puts a line in place of the last one with its key, saves.
BuiltinResult AutoexecLineSet(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char line[kText];
    in.Text(line);
    if (!line[0]) return Result(-1);
    return Code(LoadAddSave(kAutoexecFile, line, "", kAtEnd, true));
}

// Loads AUTOEXEC.BAT, adds a SET line, saves.
BuiltinResult AutoexecSetAdd(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char text[kText], reference[kText], line[kText + 8];
    in.Text(text);
    in.Text(reference);
    int flags = in.Number();
    if (!text[0]) return Result(-1);
    SafeCopy(line, sizeof line, (flags & 0x20) ? "" : "SET ");
    SafeAppend(line, sizeof line, text);
    return Code(LoadAddSave(kAutoexecFile, line, reference, Position(flags), flags & 2));
}

// Moves the lines with a key before or after a reference line (any class).
BuiltinResult AutoexecLineMove(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText], reference[kText];
    in.Text(key);
    in.Text(reference);
    int flags = in.Number();
    return Code(StartupLineMove(kAutoexecFile, key, reference, flags & 1, -1));
}

// As AutoexecLineMove for the lines of one class (0x100 program lines).
BuiltinResult AutoexecLineMoveEx(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText], reference[kText];
    in.Text(key);
    in.Text(reference);
    int flags = in.Number();
    int keyClass = in.Number() & static_cast<int>(kStartupProgramLine);
    return Code(StartupLineMove(kAutoexecFile, key, reference, flags & 1, keyClass));
}

// Deletes every ordinary AUTOEXEC.BAT line with a key.
BuiltinResult AutoexecLineDelete(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText];
    in.Text(key);
    return Code(StartupLineDelete(kAutoexecFile, key, 0));
}

// Deletes every AUTOEXEC.BAT line with a key in the given class.
BuiltinResult AutoexecLineDeleteEx(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText];
    in.Text(key);
    int keyClass = in.Number() & static_cast<int>(kStartupProgramLine);
    return Code(StartupLineDelete(kAutoexecFile, key, keyClass));
}

// Adds a directory to a variable's list in AUTOEXEC.BAT and saves.
BuiltinResult AutoexecPathAddOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char name[kText], directory[kText], reference[kText];
    in.Text(name);
    in.Text(directory);
    in.Text(reference);
    int flags = in.Number();
    return Code(AutoexecPathAdd(name, directory, reference, flags));
}

// --- CONFIG.SYS -------------------------------------------------------------

// Reads CONFIG.SYS into its line table.
BuiltinResult ConfigLoad(const Statement& s, ScriptContext*) { return FileLoad(s, kConfigFile); }
// Sets the CONFIG.SYS name without reading it.
BuiltinResult ConfigNameSet(const Statement& s, ScriptContext*) { return NameSet(s, kConfigFile); }
// The current CONFIG.SYS name.
BuiltinResult ConfigNameGet(const Statement& s, ScriptContext*) { return NameGet(s, kConfigFile); }
// Writes CONFIG.SYS back, with an optional backup.
BuiltinResult ConfigSave(const Statement& s, ScriptContext*) { return FileSave(s, kConfigFile); }
// Finds the next CONFIG.SYS line with a key.
BuiltinResult ConfigLineFind(const Statement& s, ScriptContext*) { return LineFind(s, kConfigFile); }

// Adds KEY=value (or the value alone) to the loaded CONFIG.SYS.
BuiltinResult ConfigLineAdd(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText], value[kText], reference[kText], line[2 * kText + 2];
    in.Text(key);
    in.Text(value);
    in.Text(reference);
    int flags = in.Number();
    line[0] = '\0';
    if (key[0]) {
        SafeAppend(line, sizeof line, key);
        SafeAppend(line, sizeof line, "=");
    }
    SafeAppend(line, sizeof line, value);
    if (!line[0]) return Result(-1);
    return Code(StartupLineAdd(kConfigFile, line, reference, Position(flags), flags & 2));
}

// Loads CONFIG.SYS, adds (or replaces) a DEVICE= line, saves.
BuiltinResult ConfigDeviceAdd(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char value[kText], reference[kText], line[kText + 8];
    in.Text(value);
    in.Text(reference);
    int mode = in.Number();
    if (!value[0]) return Result(-1);
    SafeCopy(line, sizeof line, "DEVICE=");
    SafeAppend(line, sizeof line, value);
    return Code(LoadAddSave(kConfigFile, line, reference, mode, true));
}

// Loads CONFIG.SYS, adds (or replaces) a line by position mode, saves.
BuiltinResult ConfigLineInsert(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char line[kText], reference[kText];
    in.Text(line);
    in.Text(reference);
    int mode = in.Number();
    if (!line[0]) return Result(-1);
    return Code(LoadAddSave(kConfigFile, line, reference, mode, true));
}

// Moves CONFIG.SYS lines with a key before or after a reference line.
BuiltinResult ConfigLineMove(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText], reference[kText];
    in.Text(key);
    in.Text(reference);
    int flag = in.Number();
    return Code(StartupLineMove(kConfigFile, key, reference, flag != 0, -1));
}

// Deletes every CONFIG.SYS line with a key.
BuiltinResult ConfigLineDelete(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText];
    in.Text(key);
    return Code(StartupLineDelete(kConfigFile, key, -1));
}

int NumberGet(const Statement& s, bool load)
{
    Reader in{{s.slots}};
    char key[kText];
    in.Text(key);
    int var = in.Var();
    int r = load ? StartupLoad(kConfigFile, "") : kStartupOk;
    int value = 0;
    if (r == kStartupOk) r = ConfigNumberGet(key, &value);
    if (r == kStartupOk) SetNumberVar(var, value);
    return r;
}

// The first number of the last CONFIG.SYS line with a key.
BuiltinResult ConfigNumberGetOp(const Statement& s, ScriptContext*) { return Code(NumberGet(s, false)); }
// Loads CONFIG.SYS, then as ConfigNumberGet.
BuiltinResult ConfigNumberRead(const Statement& s, ScriptContext*) { return Code(NumberGet(s, true)); }

// Sets KEY=number in the loaded CONFIG.SYS.
BuiltinResult ConfigNumberSetOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText];
    in.Text(key);
    return Code(ConfigNumberSet(key, in.Number()));
}

// Loads CONFIG.SYS, sets KEY=number, saves.
BuiltinResult ConfigNumberWrite(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char key[kText];
    in.Text(key);
    int value = in.Number();
    int r = StartupLoad(kConfigFile, "");
    if (r == kStartupOk) r = ConfigNumberSet(key, value);
    if (r == kStartupOk) r = StartupSave(kConfigFile, nullptr, 0);
    return Code(r);
}

// --- The directory-list buffer ----------------------------------------------

// Parses a text as a PATH directory list into the buffer.
BuiltinResult PathBufferLoadOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char text[kText];
    in.Text(text);
    return Code(PathBufferLoad(text));
}

// Joins the buffer into a variable and releases it.
BuiltinResult PathBufferGetOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    int var = in.Var();
    char text[kText];
    int r = PathBufferGet(text, sizeof text);
    if (r == kStartupOk) r = Out(var, text);
    return Code(r);
}

// Adds a directory to the buffer by position mode.
BuiltinResult PathBufferAddOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char directory[kText], reference[kText];
    in.Text(directory);
    in.Text(reference);
    int relative = in.Number();
    int mode = in.Number();
    return Code(PathBufferAdd(directory, reference, relative != 0, mode));
}

// Moves a directory's entries before or after a reference directory.
BuiltinResult PathBufferMoveOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char directory[kText], reference[kText];
    in.Text(directory);
    in.Text(reference);
    int relative = in.Number();
    int referenceRelative = in.Number();
    int before = in.Number();
    return Code(PathBufferMove(directory, reference, relative != 0, referenceRelative != 0, before != 0));
}

// Finds the next entry equal to a directory.
BuiltinResult PathBufferFindOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char directory[kText], found[kText];
    in.Text(directory);
    int var = in.Var();
    int relative = in.Number();
    int restart = in.Number();
    int r = PathBufferFind(directory, relative != 0, restart != 0, found, sizeof found);
    if (r == kStartupOk) r = Out(var, found);
    return Code(r);
}

// Removes every entry equal to a directory.
BuiltinResult PathBufferDeleteOp(const Statement& s, ScriptContext*)
{
    Reader in{{s.slots}};
    char directory[kText];
    in.Text(directory);
    return Code(PathBufferDelete(directory, in.Number() != 0));
}

constexpr BuiltinEntry kStartupBuiltins[] = {
    {op::AutoexecPathAdd, AutoexecPathAddOp},
    {op::AutoexecSetAdd, AutoexecSetAdd},
    {op::AutoexecNameGet, AutoexecNameGet},
    {op::AutoexecLoad, AutoexecLoad},
    {op::AutoexecLineFind, AutoexecLineFind},
    {op::AutoexecLineMove, AutoexecLineMove},
    {op::AutoexecLineAdd, AutoexecLineAdd},
    {op::AutoexecLineDelete, AutoexecLineDelete},
    {op::AutoexecSave, AutoexecSave},
    {op::ConfigDeviceAdd, ConfigDeviceAdd},
    {op::ConfigLineInsert, ConfigLineInsert},
    {op::ConfigNumberRead, ConfigNumberRead},
    {op::ConfigNumberWrite, ConfigNumberWrite},
    {op::ConfigNameGet, ConfigNameGet},
    {op::ConfigLoad, ConfigLoad},
    {op::ConfigLineFind, ConfigLineFind},
    {op::ConfigLineMove, ConfigLineMove},
    {op::ConfigLineAdd, ConfigLineAdd},
    {op::ConfigLineDelete, ConfigLineDelete},
    {op::ConfigNumberGet, ConfigNumberGetOp},
    {op::ConfigNumberSet, ConfigNumberSetOp},
    {op::ConfigSave, ConfigSave},
    {op::PathBufferLoad, PathBufferLoadOp},
    {op::PathBufferGet, PathBufferGetOp},
    {op::PathBufferAdd, PathBufferAddOp},
    {op::PathBufferMove, PathBufferMoveOp},
    {op::PathBufferFind, PathBufferFindOp},
    {op::PathBufferDelete, PathBufferDeleteOp},
    {op::AutoexecNameSet, AutoexecNameSet},
    {op::ConfigNameSet, ConfigNameSet},
    {op::AutoexecLineSet, AutoexecLineSet},
    {op::AutoexecLineMoveEx, AutoexecLineMoveEx},
    {op::AutoexecLineDeleteEx, AutoexecLineDeleteEx},
};

}  // namespace

void RegisterStartupFileBuiltins()
{
    DispatchRegister(kStartupBuiltins);
}

// The uninstaller's plan: reads an uninstall log through the log store of
// formats/ and turns its records into the ordered list of undo steps, with
// every safety rule applied.  Portable (no <windows.h>): the uninstaller runs
// the plan, kvlog --plan prints it, host tests check it.
//
// Order: records are undone newest first (by their place in the file, which
// is the order they were written); the product's uninstall registration comes
// after every record, then the log itself.  A record the rules refuse
// becomes a Refuse step carrying its reason; a log the store refuses, or one
// holding a kind or a field layout the engine never writes, gives no plan at
// all, so nothing is changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kvun {

enum class Step {
    DeleteFile,          // an installed file: removed when unchanged since the install
    DeleteExtraFile,     // a file the transfer made beside a target in use
    SharedFile,          // a shared file: its count lowered, removed at zero
    RemoveDirectory,     // a created directory: removed when empty
    UndoIni,             // an INI entry the install wrote or extended
    DeleteRegValue,      // a registry value the install set
    DeleteRegKey,        // a registry key the install created: removed when empty
    RemoveMainKey,       // the product's key under HKLM\Software: removed when empty
    RemoveGroup,         // a program folder the install created: removed when empty
    RemoveItem,          // a program item the install added
    RemoveUserPath,      // a path the script handed over for removal
    RemoveAppPath,       // the product's App Paths key: removed when it points into the product
    RemoveUninstallKey,  // the product's uninstall registration
    DeleteLog,           // the log itself
    Keep,                // a record that is deliberately left (reason says why)
    Refuse,              // a record that the safety rules refuse (reason says why)
};

struct Action {
    Step step = Step::Keep;
    std::string path;         // file, directory, INI file, program folder, registry subkey
    std::string name;         // registry value name, program item, INI key
    std::string section;      // INI section
    std::string value;        // INI recorded value
    int32_t root = 0;         // registry root as the log writes it (HKEY value as signed)
    uint32_t number = 0;      // the record's number (copy options, INI mode, group kind)
    bool selfRegistered = false;
    bool common = false;      // program folders: the all-users folders
    bool productKey = false;  // DeleteRegValue: the key lies in the product's own key, removed when left empty
    std::vector<std::string> places;   // RemoveAppPath: installed files, and created directories ending in "\\"
    std::string reason;       // Keep / Refuse
    std::string record;       // the record's text, as the engine tags it
};

// What the plan needs from the machine it runs on.
struct PlanContext {
    std::string windowsDir;   // e.g. "C:\\windows"
    std::string systemDir;    // e.g. "C:\\windows\\system32"
    std::string component;    // -c: only records tagged with this component ("" = everything)
    std::string logPath;
};

struct Plan {
    int error = 0;            // the store's code, or kPlanForeign
    std::string errorText;    // why the log was refused
    std::string product, version, company, uninstallKeyName;
    std::string programNames;   // the product key name: the program file name(s), ";" between them
    int uninstallRoot = 0;    // 2 HKEY_LOCAL_MACHINE, 1 HKEY_CURRENT_USER, 0 unknown
    std::vector<Action> actions;
};

constexpr int kPlanForeign = -100;   // the log is well formed but not one the engine writes

// Registry roots as the log writes them.
constexpr int32_t kRootClassesRoot = static_cast<int32_t>(0x80000000u);
constexpr int32_t kRootCurrentUser = static_cast<int32_t>(0x80000001u);
constexpr int32_t kRootLocalMachine = static_cast<int32_t>(0x80000002u);
constexpr int32_t kRootUsers = static_cast<int32_t>(0x80000003u);

// Reads the log at ctx.logPath and builds the plan; false (with plan->error
// and plan->errorText) when the log is refused.
bool PlanFromLog(const PlanContext& ctx, Plan* plan);

// The safety rules, exposed for tests and the executor.
// Empty when `path` may be removed, else the reason it may not.
std::string PathRefusal(const std::string& path, const PlanContext& ctx, bool directory);
// Empty when a registry key may be removed, else the reason.
std::string KeyRefusal(int32_t root, const std::string& subkey);
// Empty when a program folder or item name stays inside its Programs folder.
std::string FolderNameRefusal(const std::string& name);

// Empty when an App Paths key holding these values may be removed: it holds
// no subkey and no value but its default value and "Path", at least one of
// them, and each points into `places` (an installed file, or a path in a
// created directory; "Path" may also name an installed file's directory).
// Else the reason it is kept.
struct AppPathValues {
    bool hasDefault = false, hasPath = false, hasOther = false, hasSubkeys = false;
    std::string defaultValue, pathValue;
};
std::string AppPathRefusal(const AppPathValues& values, const std::vector<std::string>& places);

// One line describing a step, for kvlog --plan, the progress window and the
// summary.
std::string Describe(const Action& action);
const char* RootName(int32_t root);

}  // namespace kvun

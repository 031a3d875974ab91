// AppInfoSet: the product information every uninstall registration and log
// needs.
#include "config/app_info.h"

#include <windows.h>

#include "config/config_hooks.h"
#include "config/status_mif.h"
#include "config/uninstall_log.h"
#include "core/executor.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

AppInfo g_info;

// Sets company, product, version and product key name, and creates the
// product key "Software\company\product\version\" under HKEY_LOCAL_MACHINE.
BuiltinResult AppInfoSet(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    char text[4][1024];
    for (auto& t : text) FetchStringOperand(r.String(), t, sizeof t);
    MifSetField(12, text[0]);
    MifSetField(20, text[1]);
    MifSetField(28, text[2]);
    MifSetField(kMifFieldStatus, "Failed");
    MifSetField(kMifFieldDescription, "Unknown Error");
    MifWrite(false);
    if (RegistryRemoteConnected() || !text[0][0] || !text[1][0] || !text[2][0] || !text[3][0]) return Result(-1);
    if (g_info.set) {
        LogFinish(0);
        LogClose();
    }
    SafeCopy(g_info.company, sizeof g_info.company, text[0]);
    SafeCopy(g_info.product, sizeof g_info.product, text[1]);
    SafeCopy(g_info.version, sizeof g_info.version, text[2]);
    SafeCopy(g_info.productKeyName, sizeof g_info.productKeyName, text[3]);
    g_configHooks.applicationInfoSet();
    // The registry refuses a subkey with a leading backslash, so the key is
    // kept without one.
    char path[1024];
    wsprintfA(path, "Software\\%.250s\\%.250s\\%.250s\\", text[0], text[1], text[2]);
    SafeCopy(g_info.productKeyPath, sizeof g_info.productKeyPath, path);
    if (!g_flags.platformWin32s) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS) {
            g_info.productKeyPath[0] = '\0';
            g_info.set = false;
            return Result(-1);
        }
        RegCloseKey(key);
    }
    g_info.set = true;
    return Result(0);
}

}  // namespace

const AppInfo& CurrentAppInfo() { return g_info; }
int AllUsersMode() { return 1; }

// The application-information built-ins by operation.
constexpr BuiltinEntry kAppInfoBuiltins[] = {
    {op::AppInfoSet, AppInfoSet},
};

void RegisterAppInfoBuiltins()
{
    DispatchRegister(kAppInfoBuiltins);
}

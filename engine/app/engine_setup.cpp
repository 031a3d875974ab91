#include "app/engine_setup.h"

#include "app/component_response.h"
#include "config/app_info.h"
#include "config/builtins_folder.h"
#include "config/builtins_ini.h"
#include "config/builtins_registry.h"
#include "config/builtins_startup.h"
#include "config/shared_files.h"
#include "config/config_hooks.h"
#include "config/status_mif.h"
#include "config/system_bindings.h"
#include "config/text_subst.h"
#include "config/uninstall_log.h"
#include "core/builtins.h"
#include "core/core_hooks.h"
#include "core/text_dbcs.h"
#include "files/builtins_component.h"
#include "files/builtins_file.h"
#include "files/builtins_list.h"
#include "files/builtins_struct.h"
#include "files/builtins_sysinfo.h"
#include "files/environment.h"
#include "files/files_hooks.h"
#include "files/support_files.h"
#include "ui/builtins_launch.h"
#include "ui/billboard.h"
#include "ui/builtins_backdrop.h"
#include "ui/builtins_dialog.h"
#include "ui/builtins_status.h"
#include "ui/builtins_ui.h"
#include "ui/disk_prompt.h"
#include "ui/modeless_windows.h"
#include "ui/response_file.h"
#include "ui/script_objects.h"
#include "ui/silent_mode.h"
#include "ui/ui_shell.h"
#include "ui/wizard_dialogs.h"
#include "ui/component_view.h"

namespace {

// The status report of an aborted run.
void ReportAborted()
{
    MifSetField(kMifFieldStatus, "Failed");
    MifSetField(kMifFieldDescription, "Installation aborted by the user.");
}

// The next volume of a media: fetched by the web-download parent when the
// run was started by one (into the same folder), otherwise asked for.
bool NextVolume(const char* volumeName, const char* startFolder, unsigned disk, char* chosen, size_t chosenSize)
{
    if (!WebModeActive()) return DiskPrompt(volumeName, startFolder, disk, chosen, chosenSize);
    if (WebRequestFile(static_cast<int>(disk) - 1, nullptr) != 0) return false;
    SafeCopy(chosen, chosenSize, startFolder);
    return true;
}

// A file put in place by the transfer, as the uninstall log records it.
void LogCopiedFile(const char* path, int32_t options, bool shared)
{
    if (shared) LogAddChange(kLogCopiedSharedFile, path, path, options, 0);
    else LogAddChange(kLogCopiedFile, path, nullptr, options, 0);
}

void NameApplicationInResponseFile() { ResponseFileApplication(); }

}  // namespace

void EngineInstallHooks()
{
    // The script core: uninstall log, status report and transfer (below the
    // user interface), then the user interface.
    g_coreHooks.logCreatedDirectories = UninstallLogRecordCreatedDirectories;
    g_coreHooks.rollbackLog = UninstallLogRollback;
    g_coreHooks.reportAborted = ReportAborted;
    g_coreHooks.abortTransfer = MediaAbortRequest;
    g_coreHooks.unloadDebugger = DebuggerUnload;
    g_coreHooks.layoutBillboards = UiBillboardAutoLayout;
    g_coreHooks.refreshMeter = MeterRefresh;
    g_coreHooks.paletteMessage = HandlePaletteMessage;
    g_coreHooks.reenableCustomDialogs = UiReenableCustomDialogs;
    g_coreHooks.destroyWaitingDialog = UiDestroyWaitingDialog;
    g_coreHooks.prepareDialogMedia = UiPrepareDialogMedia;
    g_coreHooks.routeModelessMessage = UiRouteModelessMessage;
    g_coreHooks.modelessDialogOpen = UiModelessDialogOpen;
    g_coreHooks.createScriptObjects = ScriptObjectsCreate;
    g_coreHooks.layoutScriptObjects = ScriptObjectsLayout;
    g_coreHooks.destroyScriptObjects = ScriptObjectsDestroy;
    g_coreHooks.environmentGet = EnvVarGet;
    g_coreHooks.selfRegisterPending = SelfRegisterPendingResult;

    // The file layer: text substitution and the uninstall log
    // (configuration), the disk prompt (user interface), and the response
    // file's access to the component database once it is open.
    g_filesHooks.textExpand = TextExpand;
    g_filesHooks.textEntryGet = TextSubEntryGet;
    g_filesHooks.textEntrySet = TextSubEntrySet;
    g_filesHooks.textEntryList = TextSubEntryList;
    g_filesHooks.logCopiedFile = LogCopiedFile;
    g_filesHooks.diskPrompt = NextVolume;
    g_filesHooks.supportFilesExtracted = ComponentResponseBind;
    g_filesHooks.sharedCountRaise = SharedFileCountRaiseForTransfer;
    g_filesHooks.selfRegister = SelfRegisterForTransfer;
    g_filesHooks.billboardStep = BillboardTransferStep;

    // The configuration layer: the response file names the application.
    g_configHooks.applicationInfoSet = NameApplicationInResponseFile;
}

void EngineRegisterAll()
{
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterControlBuiltins();
    RegisterUiBuiltins();
    RegisterIniBuiltins();
    RegisterUninstallBuiltins();
    RegisterAppInfoBuiltins();
    RegisterStringBuiltins();
    RegisterNumberBuiltins();
    RegisterSilentBuiltins();
    RegisterComponentBuiltins();
    RegisterFileBuiltins();
    RegisterRegistryBuiltins();
    RegisterLaunchBuiltins();
    RegisterListBuiltins();
    RegisterStructBuiltins();
    RegisterSysinfoBuiltins();
    RegisterDialogBuiltins();
    RegisterStatusBuiltins();
    RegisterBackdropBuiltins();
    RegisterStartupFileBuiltins();
    RegisterWizardBuiltins();
    RegisterComponentViewBuiltins();
    RegisterFolderBuiltins();
}

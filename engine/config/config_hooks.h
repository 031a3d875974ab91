// What the configuration layer tells the layers above it.  app/ fills these
// in at start (EngineInstallHooks); until then each does nothing.
#pragma once

struct ConfigHooks {
    // The product information was set (AppInfoSet): a response or result
    // file being written names the application.
    void (*applicationInfoSet)();
};

extern ConfigHooks g_configHooks;

// Back to the defaults (tests).
void ConfigHooksReset();

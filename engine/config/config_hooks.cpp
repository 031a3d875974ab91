/*
 * Keeps the global hook table; its one slot does nothing until replaced or reset.
 */
#include "config/config_hooks.h"

namespace {

void Nothing() {}

constexpr ConfigHooks kDefaults = {Nothing};

}  // namespace

ConfigHooks g_configHooks = kDefaults;

void ConfigHooksReset() { g_configHooks = kDefaults; }

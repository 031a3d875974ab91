// The product information a script sets with AppInfoSet: company, product,
// version and product key name, and the product key in the registry.
#pragma once

struct AppInfo {
    char company[1024];
    char product[1024];
    char version[1024];
    char productKeyName[1024];
    char productKeyPath[1024];  // "Software\company\product\version\" (no leading backslash)
    bool set;                   // AppInfoSet succeeded
};

const AppInfo& CurrentAppInfo();
// True while a remote registry is connected (the registry built-ins set it).
bool RegistryRemoteConnected();
// The all-users mode of the program folders: 1 common (the state at start), 0 personal.
int AllUsersMode();

void RegisterAppInfoBuiltins();

// Profile (INI) built-ins.
#pragma once

void RegisterIniBuiltins();

// Makes the line-adding and line-replacing built-ins edit files line by line
// themselves, as on hosts without the profile section functions.
void IniUseOwnLineEditor(bool on);

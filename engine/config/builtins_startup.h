// AUTOEXEC.BAT, CONFIG.SYS and directory-list built-ins.
#pragma once

void RegisterStartupFileBuiltins();

// The status window built-ins.
#pragma once

void RegisterStatusBuiltins();

// The custom-dialog and control built-ins.
#pragma once

void RegisterDialogBuiltins();
void DialogFontsFree();

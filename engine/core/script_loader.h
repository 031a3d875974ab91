// Loading the compiled script: reading the file, parsing it into the engine
// heap, creating the script window and the user-interface objects.
#pragma once
#include <windows.h>

#include "core/script_context.h"

// Loads the script at `path`.  Shows the failure's message and returns null
// when the script cannot be loaded; nothing of it runs then.
ScriptContext* LoadScript(HWND mainWindow, const char* path, HINSTANCE instance);

// Frees the script's statements, tables and context (the script window's
// WM_DESTROY calls it).
void FreeScript(ScriptContext* context);

// The startup-file keyword tables (12000: CONFIG.SYS, 13000: AUTOEXEC.BAT).
bool KeywordTablesLoad();
void KeywordTablesFree();
// 0 and the flags when found; -2 for a keyword not in the table; -1 when the
// table is not loaded.
int KeywordLookup(bool autoexec, const char* keyword, unsigned* flags);

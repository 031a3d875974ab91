// Copying the uninstaller from the support directory into the Windows directory.
#pragma once

// 0 when copied or nothing to do; -1 when the target is in use (message
// 11147 shown); -2 when the copy failed (error 7063 shown).
int CopyUninstaller();

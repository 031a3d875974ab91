// The meter window ("FWinWindowNm"): three vertical segment meters side by
// side, for the current file, the whole transfer and the free space on the
// target drive, each with its caption bitmap below it (11001 file, 11003
// transfer, 11002 disk, and under the disk meter 11004 when less than 5 %
// is free, else 11005).  Layout 8 or 11 shows all three, 9 the transfer
// and disk meters, 10 the file meter only.
#pragma once
#include <windows.h>

constexpr char kMeterBarClass[] = "VBarClassName";
// Messages other programs send to the meter window: wParam (when not 0)
// becomes the file meter (1744) or the transfer meter (1745).
constexpr UINT kMeterSetFileMessage = 1744;
constexpr UINT kMeterSetTransferMessage = 1745;

// Registers the classes (once).
bool MeterWindowRegister(HINSTANCE instance);
// Creates the meter window hidden on `main`; null on failure.
HWND MeterWindowCreate(HWND main, HINSTANCE instance);
// The window's size for the screen (width 3u, height v + caption + v / 6).
SIZE MeterWindowSize();
// Layout 8 to 11: the window's width and which meters show.
void MeterSetLayout(HWND meterWindow, int layout);
// The meters the transfer sets (clamped to 0 ... 100, repainted at once).
void MeterSetFile(HWND meterWindow, int percent);
void MeterSetTransfer(HWND meterWindow, int percent);
// The disk meter := free percentage of the drive of `path`.
void MeterSetDiskFromPath(HWND meterWindow, const char* path);
// The meters' values (file, transfer, disk), for tests; false for a window
// that is not a meter window.
bool MeterValues(HWND meterWindow, int* file, int* transfer, int* disk);

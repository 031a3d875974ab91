// Billboards: numbered pictures in the per-run support directory shown on
// the backdrop while a media's files are transferred, advancing with the
// transfer's progress on a 500 ms timer.  A set is named after the first five
// characters of the media name ("BBRD" for the default set, used once); its
// files are S1.wmf, S2.wmf, ... or S1.bmp, ... (SL1.bmp, ... preferred on
// narrow screens).  Two backdrop image ids alternate, so the new picture is
// drawn before the previous one goes.
//
// BillboardSetup, BillboardFree and UiBillboardAutoLayout are declared in
// ui_shell.h (startup, teardown and the first showing of the main window).
#pragma once
#include <windows.h>

constexpr int kBillboardIdOdd = 5000;
constexpr int kBillboardIdEven = 5001;
constexpr UINT kBillboardInterval = 500;

// Stores the placement of every billboard (anchor values as backdrop image flags).
void BillboardPlace(int x, int y, int anchor);
void BillboardPlacement(int* x, int* y, int* anchor);
// Makes the set of media `media` current, finding its files the first time;
// `progress` answers the transfer's progress in percent.
void BillboardChooseSet(const char* media, int (*progress)());
// On: the timer runs.  Off: both billboard images leave the backdrop and
// the timer stops.
void BillboardEnable(bool on);
// Shows or hides both billboard images (and starts or stops the timer).
void BillboardShow(bool on);
// One timer tick: the next billboard when progress has reached it.
void BillboardTick();
// The billboard shown last of the current set (0 before the first).
int BillboardShownCount();
// The transfer's calls around each disk of a media: step 1 before a disk
// (enable, choose the set, show), 0 after it (hide), -1 when the transfer
// of the media is over (disable).
void BillboardTransferStep(const char* media, int step);

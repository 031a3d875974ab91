// Resource identifiers of the uninstaller's own dialogs.
#pragma once
#define IDD_KVU_CONFIRM 100
#define IDD_KVU_PROGRESS 101
#define IDD_KVU_SUMMARY 102
#define IDC_KVU_TEXT 1001
#define IDC_KVU_ITEM 1002
#define IDC_KVU_BAR 1003
#define IDC_KVU_LIST 1004

// Numbers of the messages, dialogs, menus and accelerator tables the engine
// uses.  Included by C++ and by the resource scripts, so plain #defines only.
#ifndef KV_RESOURCE_IDS_H
#define KV_RESOURCE_IDS_H

// Startup error ids shown with the startup texts (never looked up).
#define ERR_DISK_SPACE          7063
#define ERR_SUPPORT_DIR         7064
#define ERR_LOW_MEMORY          7068

// Messages.
#define MSG_GENERIC_FAILURE     11113  /* "%s": an operation that failed */
#define MSG_SUPPORT_FILES       11114  /* own table: support files could not be unpacked */
#define MSG_PRODUCT_TITLE       11115
#define MSG_INIT_ERROR_CAPTION  11116  /* own table */
#define MSG_RESOURCE_LIBRARY    11145  /* own table */
#define MSG_UNINSTALLER_IN_USE  11147
#define MSG_MAIN_WINDOW         11161
#define MSG_DEBUG_EXTENSION     11191  /* own table: ".dbg" */
#define MSG_STRING_TABLE_ENTRY  11342  /* own table */
#define MSG_TITLE_FONT          11421
#define MSG_HEAP_ERROR          11461
#define MSG_JAPANESE_FONT_FACE  11513
#define MSG_JAPANESE_FONT_CHARSET 11514

// Icons, accelerator tables and dialogs.
#define IDI_ENGINE              10000
#define IDA_MAIN                10000
#define IDA_MAIN_ALT            10001
#define IDD_ABOUT               10106
#define IDD_READ_ONLY_FILE      10400
#define IDD_DISK_FULL           10401

// Commands.
#define CMD_SHOW_VERSION        10001
#define CMD_EXIT_REQUEST        11100
#define CMD_HELP_REQUEST        11101
#define CMD_PAUSE_REQUEST       11102
#define SYSCMD_ABOUT            1000

// Controls.
#define IDC_ABOUT_VERSION       100
#define IDC_FILE_NAME_TEXT      101
#define IDC_APPLY_TO_ALL        5

// Script objects, the script loader, the executor and the control built-ins.
#define IDD_EXIT_CONFIRM        10300
#define IDC_EXIT_CONTINUE       1      /* closes the exit dialog with result 2 */
#define IDC_EXIT_LEAVE          2      /* closes the exit dialog with result 1 */
#define MSG_BOX_EXIT            10601
#define MSG_BOX_HELP            10603
#define MSG_BOX_PAUSE           10605
#define MSG_SCRIPT_READ_BUFFER  11021
#define MSG_SCRIPT_UNREADABLE   11023  /* receives the script path */
#define MSG_SCRIPT_CHECKSUM     11024  /* receives the script path */
#define MSG_BAD_OPERATION       11071
#define MSG_CALL_DEPTH          11132
#define MSG_RETURN_WITHOUT_CALL 11133
#define MSG_SCRIPT_MALFORMED    11135
#define MSG_CALL_DEPTH_CAPTION  11136
#define MSG_SCRIPT_VERSION_LOW  11141  /* receives the script path */
#define MSG_SCRIPT_VERSION_HIGH 11142  /* receives the script path */
#define MSG_SCRIPT_SETUP_FAILED 11162
#define MSG_ABOUT_MENU_ITEM     11182
#define MSG_STRING_TOO_LONG     11351
// StructSetAtById at an address that cannot be written (captioned with 11341).
#define MSG_STRUCT_ADDRESS_BAD  11148
// Initial texts of the reserved string variables (built-in dialog captions,
// labels and prompts).
#define MSG_RESERVED_TEXT_1     11031
#define MSG_RESERVED_TEXT_2     11032
#define MSG_RESERVED_TEXT_3     11033
#define MSG_RESERVED_TEXT_4     11034
#define MSG_RESERVED_TEXT_5     11035
#define MSG_RESERVED_TEXT_6     11036
#define MSG_RESERVED_TEXT_7     11037
#define MSG_RESERVED_TEXT_8     11038
#define MSG_RESERVED_TEXT_12    11051
#define MSG_RESERVED_TEXT_13    11052
#define MSG_RESERVED_TEXT_14    11053
#define MSG_RESERVED_TEXT_23    11054
#define MSG_RESERVED_TEXT_26    11055
#define MSG_RESERVED_TEXT_24    11061

// String and number built-ins.
#define MSG_DIVIDE_BY_ZERO      11221
#define MSG_FORMAT_BOX_CAPTION  11341  /* FormatMessageBox with an empty caption */

// Silent mode: response-file error box and result codes.
#define MSG_RESP_NOT_WRITABLE   11491
#define MSG_RESP_GENERAL        11492
#define MSG_RESP_WRONG_MODE     11493
#define MSG_RESP_MISSING        11494
#define MSG_RESP_NO_MEMORY      11495
#define MSG_RESP_NO_FILE        11496
#define MSG_RESP_CODE_7         11497
#define MSG_RESP_INVALID        11498
#define MSG_RESP_WRONG_TYPE     11499
#define MSG_RESP_BAD_KIND       11500
#define MSG_RESP_REPORTED       11501
#define MSG_RESP_OUT_OF_ORDER   11502
#define MSG_RESP_FOLDER         11503
#define MSG_RESP_RESTART_DENIED 11504
#define MSG_RESP_RESTART_CHOICE 11505

// Built-in dialogs: the wizard pages, the simple questions, the media
// prompt and the folder browser, with their control ids and texts.
#define IDD_ASK_TEXT            10102
#define IDD_ASK_PATH            10103
#define IDD_MEDIA_PROMPT        10104
#define IDD_ASK_OPTIONS         10105
#define IDD_DEST_PATH           10201
#define IDD_SETUP_TYPE          10203
#define IDD_SELECT_FOLDER       10204
#define IDD_WELCOME             10205
#define IDD_REBOOT              10206
#define IDD_COMPONENTS          10207
#define IDD_FOLDER_BROWSER      10500
#define IDB_MEDIA               10776
#define IDC_WIZ_NEXT            1
#define IDC_WIZ_CANCEL          2
#define IDC_WIZ_ANSWER          4
#define IDC_WIZ_CANCEL_ALT      9
#define IDC_WIZ_BACK            12
#define IDC_WIZ_NEXT_ALT        30
#define IDC_WIZ_BROWSE          31
#define IDC_WIZ_PATH            201
#define IDC_WIZ_MESSAGE         202
#define IDC_WIZ_TYPICAL         301
#define IDC_WIZ_COMPACT         302
#define IDC_WIZ_CUSTOM          303
#define IDC_WIZ_FOLDER_EDIT     401
#define IDC_WIZ_FOLDER_LIST     501
#define IDC_WIZ_COMPONENT_VIEW  502
#define IDC_WIZ_OPTION_FIRST    601
#define IDC_WIZ_PROMPT          901
#define IDC_WIZ_MEDIA_IMAGE     902
#define IDC_SEPARATOR_LINE      1300   /* drawn as an etched line */
#define IDC_BROWSE_PROMPT       101
#define IDC_BROWSE_CURRENT      1088
#define IDC_BROWSE_DIRS         1121
#define IDC_BROWSE_DRIVES       1137
#define IDC_BROWSE_FOLDER       1161
#define MSG_MEDIA_BROWSE_PROMPT 11039
#define MSG_FINISH_LABEL        11118
#define MSG_FOLDER_CREATE_ASK   14001  /* receives the folder */
#define MSG_FOLDER_BAD          14002  /* receives the folder */
#define MSG_FOLDER_BROWSE_TITLE 14003

// The component view: check images (each a black-and-white cell the view
// recolours), the size unit texts, and the component page's space statics.
#define IDB_VIEW_CHECK2_ON      10300
#define IDB_VIEW_CHECK2_OFF     10301
#define IDB_VIEW_CHECK1_ON      10302
#define IDB_VIEW_CHECK1_OFF     10303
#define IDB_VIEW_MARK_ON        10304
#define IDB_VIEW_MARK_OFF       10305
#define MSG_VIEW_UNIT_KB        11511
#define MSG_VIEW_UNIT_MB        11512
#define IDC_WIZ_SPACE_NEEDED    503
#define IDC_WIZ_SPACE_FREE      504
#define IDC_WIZ_DESCRIPTION     505

// Status, meter and text windows.
#define IDD_STATUS_1            10301
#define IDD_STATUS_2            10302
#define IDD_STATUS_3            10303
#define IDD_STATUS_WIDE_1       10311
#define IDD_STATUS_WIDE_2       10312
#define IDD_STATUS_WIDE_3       10313
#define IDC_STATUS_LINE0        1400
#define IDC_STATUS_LINE1        1401
#define IDC_STATUS_FILE_LINE    1450
#define IDC_STATUS_BAR_PLACE    1500
#define IDC_STATUS_PERCENT      1501
#define MSG_TEXT_LINE_SAMPLE    11412  /* its height is the text window's line height */

// The meter window's caption bitmaps (drawn at build time, see CMakeLists.txt).
#define IDB_METER_FILE          11001
#define IDB_METER_DISK          11002
#define IDB_METER_TRANSFER      11003
#define IDB_METER_DISK_LOW      11004
#define IDB_METER_DISK_ENOUGH   11005

#endif

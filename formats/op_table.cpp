// The operation table shared by the engine's dispatcher and the script tools.
//
// One row per operation number, 0 to 410, in number order:
//   {number, name, flags, hasHandler, operand forms, family}
//
// Names.  Every operation that has a documented built-in name keeps it.  Where
// several operations share one name, the lowest number keeps it and the others
// get a suffix saying how they differ: "ById" for the variants that take a
// structure type identifier instead of a type name (383 to 388), otherwise the
// operation number (VarAddressString187, ReservedFail280).  The component-view
// operations 396 to 401 share only a group name, so each gets "ComponentView"
// plus what it does.  Operations without a handler are named Reserved<nnn> and
// invalid ones Invalid<nnn>, with the number in three digits; entry 0 has no
// name.
//
// Flags.  The low nibble is the operand count of the ordinary layout: the
// number of operands the built-in's description lists.  Whole-byte values:
// kOpInvalid for operations that do not load (0, 27, 45, 175-177, 192-197 and
// 365, which has no valid encoding), kOpOwnLayout for the operations that carry
// their own operand layout (32, 180, 181, 182, 259, 260).  The high bits are set
// only where a built-in's description asks for them:
//   kOpRefreshMeter (0x80): the profile writes 37, 238 and 239, which refresh
//     the meter window after every call.  The string built-ins 19, 20, 46, 292
//     and 293 refresh it only when they write TARGETDIR; their handlers ask for
//     that refresh themselves, so a string loop does not pay for a disk-space
//     query on every statement.
//   kOpPrepareMedia (0x40): the built-in dialogs 13, 26, 30, 40, 42, 66, 311,
//     312, 313, 324, 329, 333 and 344, which prepare the media set "MEDIA" once
//     before the first of them runs.  The option dialog 32 has its own layout,
//     so its flags byte is kOpOwnLayout.
//   kOpRefuseExit (0x20): no built-in asks for it.  Transfers, copies and
//     launched programs keep the exit request open on purpose: the user cancels
//     them through it, and the run ends at the next abort check.
// kOpOwnLayout (0xF0) and kOpInvalid (0xFF) are whole-byte values: a reader
// tests for them first and reads the count and the behaviour bits only from
// the other entries (OpIsInvalid, OpHasOwnLayout).
// No family claims operation 381; it loads like the other operations without a
// handler.
//
// Operand forms come from each built-in's operand list: a variable the
// built-in writes (an "out" or "in/out" operand, a "variable" operand) is a
// reference (N or S), a value it only reads is n or s; "?" marks an operand
// whose form the description leaves open.
#include "op_table.h"

#include "op_numbers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kvfmt {
namespace {

// Row i must hold operation number i. OpLookup indexes this array directly by number, and
// TableIsConsistent stops the build otherwise. All 411 rows are spelled out, and a
// zero-initialised extra row would carry number 0 at a nonzero index, so the static check also
// pins kOpCount at 411. A flags value such as kOpPrepareMedia | 3 on row 13 keeps the operand
// count 3 in the low nibble, matching the three letters of "s,s,S". A Reserved prefix does not
// decide the handler column: rows 59, 61, 62, 276, 280 and 366 carry true.
constexpr OpInfo kOps[kOpCount] = {
    {0, "", kOpInvalid, false, "", "invalid"},
    {1, "FeatureEnable", 1, true, "n", "control"},
    {2, "FeatureDisable", 1, true, "n", "control"},
    {3, "ObjectColorSet", 2, true, "n,n", "control"},
    {4, "BackdropTitleSet", 3, true, "s,n,n", "backdrop"},
    {5, "DiskFreeGet", 1, true, "s", "system-info"},
    {6, "ConstantMegabyteGet", 0, true, "", "system-info"},
    {7, "ConstantTwoGet", 0, true, "", "system-info"},
    {8, "StatusBarSet", 2, true, "n,s", "status"},
    {9, "TextWindowShow", 2, true, "s,s", "status"},
    {10, "ScriptDelay", 1, true, "n", "control"},
    {11, "DriveValid", 1, true, "s", "file"},
    {12, "DirExists", 1, true, "s", "file"},
    {13, "AskPath", kOpPrepareMedia | 3, true, "s,s,S", "dialog"},
    {14, "PathDriveGet", 2, true, "s,S", "string"},
    {15, "PathDriveStrip", 2, true, "s,S", "string"},
    {16, "DirMake", 1, true, "s", "file"},
    {17, "FileCreateHandle", 3, true, "N,s,s", "file"},
    {18, "FileWriteLine", 2, true, "n,s", "file"},
    {19, "StringAssign", 2, true, "S,s", "string"},
    {20, "StringAppend", 2, true, "S,s", "string"},
    {21, "Reserved021", 0, false, "", "unassigned"},
    {22, "Reserved022", 0, false, "", "unassigned"},
    {23, "FolderCreate", 1, true, "s", "folder"},
    {24, "FolderItemAdd", 4, true, "s,s,s,s", "folder"},
    {25, "Reserved025", 0, false, "", "unassigned"},
    {26, "MediaPathPrompt", kOpPrepareMedia | 2, true, "s,s", "dialog"},
    {27, "Invalid027", kOpInvalid, false, "", "invalid"},
    {28, "FileCopyRelative", 2, true, "s,s", "file"},
    {29, "FileDeleteTarget", 1, true, "s", "file"},
    {30, "AskText", kOpPrepareMedia | 3, true, "s,s,S", "dialog"},
    {31, "FileCloseHandle", 1, true, "N", "file"},
    {32, "AskOptions", kOpOwnLayout, true, "", "dialog"},
    {33, "NumberAssign", 2, true, "N,n", "control"},
    {34, "JumpIfCompare", 4, true, "r,r,n,n", "control"},
    {35, "StringCompareNoCase", 2, true, "s,s", "string"},
    {36, "FileOpenHandle", 3, true, "N,s,s", "file"},
    {37, "IniStringWrite", kOpRefreshMeter | 4, true, "s,s,s,s", "ini"},
    {38, "IniStringGet", 4, true, "s,s,s,S", "ini"},
    {39, "IniIntGet", 4, true, "s,s,s,N", "ini"},
    {40, "AskYesNo", kOpPrepareMedia | 2, true, "s,n", "dialog"},
    {41, "FileFindFirst", 3, true, "s,s,S", "file"},
    {42, "MessageBox", kOpPrepareMedia | 2, true, "s,n", "dialog"},
    {43, "ScriptExit", 0, true, "", "control"},
    {44, "JumpTo", 1, true, "r", "control"},
    {45, "Invalid045", kOpInvalid, false, "", "invalid"},
    {46, "PathAppend", 2, true, "S,s", "string"},
    {47, "StringLength", 1, true, "s", "string"},
    {48, "StringSubstring", 4, true, "S,s,n,n", "string"},
    {49, "StringFind", 2, true, "s,s", "string"},
    {50, "NumberAdd", 2, true, "N,n", "string"},
    {51, "ProgramStart", 2, true, "s,s", "launch"},
    {52, "Reserved052", 0, false, "", "unassigned"},
    {53, "ScreenSizeGet", 2, true, "N,N", "system-info"},
    {54, "BackdropImagePlace", 5, true, "s,n,n,n,n", "backdrop"},
    {55, "FileReadLine", 2, true, "n,S", "file"},
    {56, "Reserved056", 0, false, "", "unassigned"},
    {57, "Reserved057", 0, false, "", "unassigned"},
    {58, "Beep", 1, true, "n", "control"},
    {59, "ReservedTextSet", 2, true, "n,s", "string"},
    {60, "BackdropFontSet", 3, true, "n,n,s", "backdrop"},
    {61, "ReservedPairFirstSet", 2, true, "n,s", "string"},
    {62, "ReservedPairSecondSet", 2, true, "n,s", "string"},
    {63, "DirDelete", 2, true, "s,n", "file"},
    {64, "FileFindAll", 4, true, "s,s,S,n", "file"},
    {65, "EnvironmentGet", 2, true, "s,S", "string"},
    {66, "MediaPromptMessages", kOpPrepareMedia | 2, true, "n,n", "dialog"},
    {67, "SubroutineCall", 1, true, "r", "control"},
    {68, "SubroutineReturn", 0, true, "", "control"},
    {69, "AutoexecPathAdd", 4, true, "s,s,s,n", "startup-file"},
    {70, "AutoexecSetAdd", 3, true, "s,s,n", "startup-file"},
    {71, "AutoexecNameGet", 1, true, "S", "startup-file"},
    {72, "AutoexecLoad", 1, true, "s", "startup-file"},
    {73, "AutoexecLineFind", 3, true, "s,S,n", "startup-file"},
    {74, "AutoexecLineMove", 3, true, "s,s,n", "startup-file"},
    {75, "AutoexecLineAdd", 4, true, "s,s,s,n", "startup-file"},
    {76, "AutoexecLineDelete", 1, true, "s", "startup-file"},
    {77, "AutoexecSave", 1, true, "S", "startup-file"},
    {78, "ConfigDeviceAdd", 3, true, "s,s,n", "startup-file"},
    {79, "ConfigLineInsert", 3, true, "s,s,n", "startup-file"},
    {80, "ConfigNumberRead", 2, true, "s,N", "startup-file"},
    {81, "ConfigNumberWrite", 2, true, "s,n", "startup-file"},
    {82, "ConfigNameGet", 1, true, "S", "startup-file"},
    {83, "ConfigLoad", 1, true, "s", "startup-file"},
    {84, "ConfigLineFind", 3, true, "s,S,n", "startup-file"},
    {85, "ConfigLineMove", 3, true, "s,s,n", "startup-file"},
    {86, "ConfigLineAdd", 4, true, "s,s,s,n", "startup-file"},
    {87, "ConfigLineDelete", 1, true, "s", "startup-file"},
    {88, "ConfigNumberGet", 2, true, "s,N", "startup-file"},
    {89, "ConfigNumberSet", 2, true, "s,n", "startup-file"},
    {90, "ConfigSave", 1, true, "S", "startup-file"},
    {91, "PathBufferLoad", 1, true, "s", "startup-file"},
    {92, "PathBufferGet", 1, true, "S", "startup-file"},
    {93, "PathBufferAdd", 4, true, "s,s,n,n", "startup-file"},
    {94, "PathBufferMove", 5, true, "s,s,n,n,n", "startup-file"},
    {95, "PathBufferFind", 4, true, "s,S,n,n", "startup-file"},
    {96, "PathBufferDelete", 2, true, "s,n", "startup-file"},
    {97, "SystemInfoGet", 3, true, "n,N,S", "system-info"},
    {98, "AutoexecNameSet", 1, true, "s", "startup-file"},
    {99, "ConfigNameSet", 1, true, "s", "startup-file"},
    {100, "ProgressAutoSet", 2, true, "n,n", "control"},
    {101, "FileSetOpenMode", 1, true, "n", "file"},
    {102, "FolderDelete", 1, true, "s", "folder"},
    {103, "FolderShow", 2, true, "s,n", "folder"},
    {104, "ObjectPlace", 4, true, "n,n,n,n", "control"},
    {105, "ObjectSize", 3, true, "n,n,n", "control"},
    {106, "FileSeekBytes", 3, true, "n,n,n", "file"},
    {107, "FileReadBytes", 4, true, "n,S,n,n", "file"},
    {108, "FileWriteBytes", 4, true, "n,S,n,n", "file"},
    {109, "StringToNumber", 2, true, "N,s", "string"},
    {110, "NumberToString", 2, true, "S,n", "string"},
    {111, "SystemRestart", 1, true, "n", "launch"},
    {112, "Reserved112", 0, false, "", "unassigned"},
    {113, "Reserved113", 0, false, "", "unassigned"},
    {114, "FolderNameNext", 2, true, "S,n", "folder"},
    {115, "WindowFind", 2, true, "s,s", "control"},
    {116, "WindowSendMessage", 4, true, "n,n,n,n", "control"},
    {117, "NumberSubtract", 2, true, "N,n", "string"},
    {118, "NumberMultiply", 2, true, "N,n", "string"},
    {119, "NumberDivide", 2, true, "N,n", "string"},
    {120, "FileRenameTarget", 2, true, "s,s", "file"},
    {121, "StringBytesCopy", 5, true, "S,n,S,n,n", "string"},
    {122, "StringByteGet", 3, true, "N,S,n", "string"},
    {123, "StringByteSet", 3, true, "S,n,n", "string"},
    {124, "FileInfoGet", 4, true, "s,n,N,S", "file"},
    {125, "FileInfoSet", 4, true, "s,n,n,s", "file"},
    {126, "NumberNot", 1, true, "n", "string"},
    {127, "NumberAndResult", 2, true, "n,n", "string"},
    {128, "NumberOrResult", 2, true, "n,n", "string"},
    {129, "ProgramManagerShow", 2, true, "n,n", "launch"},
    {130, "DirChange", 1, true, "s", "file"},
    {131, "AutoexecLineSet", 1, true, "s", "startup-file"},
    {132, "HandlerSet", 2, true, "n,n", "control"},
    {133, "RegKeyCreate", 1, true, "s", "registry"},
    {134, "RegDefaultValueSet", 2, true, "s,s", "registry"},
    {135, "RegKeyDelete", 1, true, "s", "registry"},
    {136, "RegKeyExists", 1, true, "s", "registry"},
    {137, "RegDefaultValueGet", 2, true, "s,S", "registry"},
    {138, "RegDefaultValueSetQuiet", 2, true, "s,s", "registry"},
    {139, "DialogDefine", 8, true, "s,n,s,n,s,n,n,n", "custom-dialog"},
    {140, "WaitOnDialog", 1, true, "s", "custom-dialog"},
    {141, "DialogEnd", 1, true, "s", "custom-dialog"},
    {142, "DialogRelease", 1, true, "s", "custom-dialog"},
    {143, "ControlStateGet", 2, true, "s,n", "custom-dialog"},
    {144, "ControlStateSet", 3, true, "s,n,n", "custom-dialog"},
    {145, "ControlTextSet", 3, true, "s,n,s", "custom-dialog"},
    {146, "ControlTextGet", 3, true, "s,n,S", "custom-dialog"},
    {147, "ControlTextSelect", 2, true, "s,n", "custom-dialog"},
    {148, "ControlSelectionGet", 3, true, "s,n,S", "custom-dialog"},
    {149, "ControlSelectionSet", 3, true, "s,n,s", "custom-dialog"},
    {150, "ControlClear", 2, true, "s,n", "custom-dialog"},
    {151, "ControlDirFill", 4, true, "s,n,s,n", "custom-dialog"},
    {152, "ControlFolderFill", 2, true, "s,n", "custom-dialog"},
    {153, "ControlListFill", 3, true, "s,n,n", "custom-dialog"},
    {154, "DialogWindowGet", 1, true, "s", "custom-dialog"},
    {155, "DialogMessageGet", 1, true, "s", "custom-dialog"},
    {156, "DialogWParamGet", 1, true, "s", "custom-dialog"},
    {157, "DialogLParamGet", 1, true, "s", "custom-dialog"},
    {158, "DialogNotifyGet", 1, true, "s", "custom-dialog"},
    {159, "ListNew", 1, true, "n", "list"},
    {160, "ListFree", 1, true, "N", "list"},
    {161, "ListStringInsert", 3, true, "n,s,n", "list"},
    {162, "ListStringSeek", 2, true, "n,s", "list"},
    {163, "ListNumberInsert", 3, true, "n,n,n", "list"},
    {164, "ListStringFirst", 2, true, "n,S", "list"},
    {165, "ListStringNext", 2, true, "n,S", "list"},
    {166, "ListNumberFirst", 2, true, "n,N", "list"},
    {167, "ListNumberNext", 2, true, "n,N", "list"},
    {168, "ListStringRemove", 1, true, "n", "list"},
    {169, "ListStringReplace", 2, true, "n,s", "list"},
    {170, "ListNumberReplace", 2, true, "n,n", "list"},
    {171, "VersionGetText", 2, true, "s,S", "file"},
    {172, "VersionFindFile", 3, true, "s,S,S", "file"},
    {173, "VersionUpdateFile", 3, true, "s,n,S", "file"},
    {174, "VersionReplaceFile", 3, true, "s,n,S", "file"},
    {175, "Invalid175", kOpInvalid, false, "", "invalid"},
    {176, "Invalid176", kOpInvalid, false, "", "invalid"},
    {177, "Invalid177", kOpInvalid, false, "", "invalid"},
    {178, "LibraryLoad", 1, true, "s", "control"},
    {179, "LibraryUnload", 1, true, "s", "control"},
    {180, "LibraryCall", kOpOwnLayout, true, "", "control"},
    {181, "FunctionCall", kOpOwnLayout, true, "", "control"},
    {182, "FunctionEnter", kOpOwnLayout, true, "", "control"},
    {183, "FunctionReturnValue", 1, true, "n", "control"},
    {184, "FunctionReturn", 0, true, "", "control"},
    {185, "VarAddressNumber", 1, true, "N", "struct"},
    {186, "VarAddressString", 1, true, "S", "struct"},
    {187, "VarAddressString187", 1, true, "S", "struct"},
    {188, "StructGet", 5, true, "S,s,s,N,S", "struct"},
    {189, "StructGetAt", 5, true, "N,s,s,N,S", "struct"},
    {190, "StructSet", 5, true, "S,s,s,n,s", "struct"},
    {191, "StructSetAt", 5, true, "N,s,s,n,s", "struct"},
    {192, "Invalid192", kOpInvalid, false, "", "invalid"},
    {193, "Invalid193", kOpInvalid, false, "", "invalid"},
    {194, "Invalid194", kOpInvalid, false, "", "invalid"},
    {195, "Invalid195", kOpInvalid, false, "", "invalid"},
    {196, "Invalid196", kOpInvalid, false, "", "invalid"},
    {197, "Invalid197", kOpInvalid, false, "", "invalid"},
    {198, "WindowHandleGet", 1, true, "n", "custom-dialog"},
    {199, "FolderCreateWithFile", 2, true, "s,s", "folder"},
    {200, "FolderNamesGet", 1, true, "n", "folder"},
    {201, "FolderItemAddEx", 8, true, "s,s,s,s,s,n,s,n", "folder"},
    {202, "FolderItemsGet", 2, true, "s,n", "folder"},
    {203, "FolderItemDelete", 3, true, "s,s,s", "folder"},
    {204, "FolderItemQuery", 8, true, "s,s,S,S,S,N,S,N", "folder"},
    {205, "FolderInfoGet", 3, true, "s,S,N", "folder"},
    {206, "ShellNameGet", 1, true, "S", "folder"},
    {207, "FolderReload", 1, true, "s", "folder"},
    {208, "FolderItemReplace", 9, true, "s,s,s,s,s,s,n,s,n", "folder"},
    {209, "ShellExit", 1, true, "n", "folder"},
    {210, "Reserved210", 0, false, "", "unassigned"},
    {211, "Reserved211", 0, false, "", "unassigned"},
    {212, "Reserved212", 0, false, "", "unassigned"},
    {213, "Reserved213", 0, false, "", "unassigned"},
    {214, "Reserved214", 0, false, "", "unassigned"},
    {215, "AutoexecLineMoveEx", 4, true, "s,s,n,n", "startup-file"},
    {216, "AutoexecLineDeleteEx", 2, true, "s,n", "startup-file"},
    {217, "PathPartGet", 3, true, "S,s,n", "string"},
    {218, "StringToLower", 2, true, "S,s", "string"},
    {219, "StringToUpper", 2, true, "S,s", "string"},
    {220, "StringTokenize", 3, true, "n,s,s", "string"},
    {221, "FilePairCompare", 3, true, "s,s,n", "file"},
    {222, "TextFileLineFind", 5, true, "s,s,S,N,n", "file"},
    {223, "TextFileLineInsert", 4, true, "s,s,n,n", "file"},
    {224, "TextFileLinesDelete", 3, true, "s,n,n", "file"},
    {225, "DriveListGet", 3, true, "n,n,n", "system-info"},
    {226, "SystemTest", 2, true, "n,s", "system-info"},
    {227, "ProgramRunWait", 3, true, "s,s,n", "launch"},
    {228, "ScriptRunWait", 3, true, "s,s,n", "launch"},
    {229, "FileCopyPath", 2, true, "s,s", "file"},
    {230, "Reserved230", 0, false, "", "unassigned"},
    {231, "Reserved231", 0, false, "", "unassigned"},
    {232, "Reserved232", 0, false, "", "unassigned"},
    {233, "Reserved233", 0, false, "", "unassigned"},
    {234, "StatusLineSet", 3, true, "n,n,s", "status"},
    {235, "StatusWindowRect", 5, true, "n,N,N,N,N", "status"},
    {236, "Reserved236", 0, false, "", "unassigned"},
    {237, "Reserved237", 0, false, "", "unassigned"},
    {238, "IniLineAdd", kOpRefreshMeter | 4, true, "s,s,s,s", "ini"},
    {239, "IniLineReplace", kOpRefreshMeter | 5, true, "s,s,s,s,s", "ini"},
    {240, "ControlLinesGet", 3, true, "s,n,n", "custom-dialog"},
    {241, "ControlLinesSet", 3, true, "s,n,n", "custom-dialog"},
    {242, "ControlSelectionsGet", 3, true, "s,n,n", "custom-dialog"},
    {243, "Reserved243", 0, false, "", "unassigned"},
    {244, "ListStringCurrent", 2, true, "n,S", "list"},
    {245, "ListNumberCurrent", 2, true, "n,N", "list"},
    {246, "ListNumberRemove", 1, true, "n", "list"},
    {247, "ListNumberSeek", 2, true, "n,n", "list"},
    {248, "ListSize", 1, true, "n", "list"},
    {249, "ControlSelectionsSet", 4, true, "s,n,s,n", "custom-dialog"},
    {250, "FileXCopy", 3, true, "s,s,n", "file"},
    {251, "Reserved251", 0, false, "", "unassigned"},
    {252, "Reserved252", 0, false, "", "unassigned"},
    {253, "NumberShiftLeft", 2, true, "N,n", "string"},
    {254, "NumberShiftRight", 2, true, "N,n", "string"},
    {255, "DirectoriesPush", 1, true, "n", "string"},
    {256, "DirectoriesPop", 1, true, "n", "string"},
    {257, "SubdirListGet", 3, true, "s,n,n", "system-info"},
    {258, "VersionCompareText", 3, true, "s,s,n", "file"},
    {259, "FormatString", kOpOwnLayout, true, "", "string"},
    {260, "FormatMessageBox", kOpOwnLayout, true, "", "string"},
    {261, "ControlFontCreate", 3, true, "s,n,n", "custom-dialog"},
    {262, "ControlFontSet", 3, true, "s,N,n", "custom-dialog"},
    {263, "Reserved263", 0, false, "", "unassigned"},
    {264, "Reserved264", 0, false, "", "unassigned"},
    {265, "Reserved265", 0, false, "", "unassigned"},
    {266, "Reserved266", 0, false, "", "unassigned"},
    {267, "Reserved267", 0, false, "", "unassigned"},
    {268, "Reserved268", 0, false, "", "unassigned"},
    {269, "Reserved269", 0, false, "", "unassigned"},
    {270, "Reserved270", 0, false, "", "unassigned"},
    {271, "Reserved271", 0, false, "", "unassigned"},
    {272, "RegRootSet", 1, true, "n", "registry"},
    {273, "FolderModeSet", 1, true, "n", "folder"},
    {274, "StringTableGet", 2, true, "s,S", "string"},
    {275, "DialogDefineSimple", 4, true, "s,s,s,n", "custom-dialog"},
    {276, "ReservedFail", 1, true, "s", "control"},
    {277, "ListLinesSave", 2, true, "n,s", "list"},
    {278, "ListLinesLoad", 2, true, "n,s", "list"},
    {279, "ListResourceLoad", 3, true, "n,s,s", "list"},
    {280, "ReservedFail280", 2, true, "?,?", "control"},
    {281, "NumberSum", 3, true, "N,n,n", "string"},
    {282, "NumberDifference", 3, true, "N,n,n", "string"},
    {283, "NumberProduct", 3, true, "N,n,n", "string"},
    {284, "NumberQuotient", 3, true, "N,n,n", "string"},
    {285, "NumberBitAnd", 3, true, "N,n,n", "string"},
    {286, "NumberBitOr", 3, true, "N,n,n", "string"},
    {287, "NumberBitXor", 3, true, "N,n,n", "string"},
    {288, "NumberBitNot", 3, true, "N,n,n", "string"},
    {289, "NumberShl", 3, true, "N,n,n", "string"},
    {290, "NumberShr", 3, true, "N,n,n", "string"},
    {291, "NumberModulo", 3, true, "N,n,n", "string"},
    {292, "StringConcat", 3, true, "S,s,s", "string"},
    {293, "PathJoin", 3, true, "S,s,s", "string"},
    {294, "NumberLogicalOr", 3, true, "N,n,n", "string"},
    {295, "NumberLogicalAnd", 3, true, "N,n,n", "string"},
    {296, "NumberCompare", 4, true, "N,n,n,n", "string"},
    {297, "Reserved297", 0, false, "", "unassigned"},
    {298, "Reserved298", 0, false, "", "unassigned"},
    {299, "Reserved299", 0, false, "", "unassigned"},
    {300, "Reserved300", 0, false, "", "unassigned"},
    {301, "Reserved301", 0, false, "", "unassigned"},
    {302, "Reserved302", 0, false, "", "unassigned"},
    {303, "Reserved303", 0, false, "", "unassigned"},
    {304, "StructMemberAddress", 5, true, "S,s,s,n,N", "struct"},
    {305, "StructMemberAddressAt", 5, true, "N,s,s,n,N", "struct"},
    {306, "Reserved306", 0, false, "", "unassigned"},
    {307, "Reserved307", 0, false, "", "unassigned"},
    {308, "Reserved308", 0, false, "", "unassigned"},
    {309, "Reserved309", 0, false, "", "unassigned"},
    {310, "Reserved310", 0, false, "", "unassigned"},
    {311, "AskDestPath", kOpPrepareMedia | 4, true, "s,s,S,n", "dialog"},
    {312, "SetupType", kOpPrepareMedia | 5, true, "s,s,s,n,n", "dialog"},
    {313, "SelectFolder", kOpPrepareMedia | 3, true, "s,s,S", "dialog"},
    {314, "FolderItemAddUnquoted", 8, true, "s,s,s,s,s,n,s,n", "folder"},
    {315, "LibraryFunctionCall", 4, true, "s,s,N,S", "launch"},
    {316, "FolderCreateUnquoted", 1, true, "s", "folder"},
    {317, "FolderDeleteUnquoted", 1, true, "s", "folder"},
    {318, "FolderItemDeleteUnquoted", 2, true, "s,s", "folder"},
    {319, "Reserved319", 0, false, "", "unassigned"},
    {320, "Reserved320", 0, false, "", "unassigned"},
    {321, "AppValueSet", 4, true, "s,n,s,n", "registry"},
    {322, "AppValueGet", 4, true, "s,N,S,N", "registry"},
    {323, "FolderItemReplaceUnquoted", 9, true, "s,s,s,s,s,s,n,s,n", "folder"},
    {324, "Welcome", kOpPrepareMedia | 2, true, "s,n", "dialog"},
    {325, "UninstallStart", 4, true, "s,S,s,n", "uninstall"},
    {326, "AppInfoSet", 4, true, "s,s,s,s", "registry"},
    {327, "AppPathSet", 2, true, "n,s", "registry"},
    {328, "AppPathGet", 2, true, "n,S", "registry"},
    {329, "ComponentDialog", kOpPrepareMedia | 4, true, "s,s,S,s", "dialog"},
    {330, "ComponentAdd", 4, true, "s,s,n,n", "media"},
    {331, "ComponentIsSelected", 2, true, "s,s", "media"},
    {332, "ComponentSelect", 3, true, "s,s,n", "media"},
    {333, "RebootDialog", kOpPrepareMedia | 3, true, "s,s,n", "dialog"},
    {334, "FolderShowUnquoted", 2, true, "s,n", "folder"},
    {335, "RebootListCommit", 0, true, "", "restart"},
    {336, "RegKeyCreateWithClass", 2, true, "s,s", "registry"},
    {337, "RegValueSet", 5, true, "s,s,n,s,n", "registry"},
    {338, "RegValueGet", 5, true, "s,s,N,S,N", "registry"},
    {339, "PathTrailingBackslashRemove", 1, true, "S", "string"},
    {340, "ActionRequest", 1, true, "n", "control"},
    {341, "ListCursorMove", 2, true, "n,n", "list"},
    {342, "ComponentListSubs", 3, true, "s,s,n", "media"},
    {343, "ComponentSize", 3, true, "s,s,N", "media"},
    {344, "SelectDir", kOpPrepareMedia | 4, true, "s,s,S,n", "dialog"},
    {345, "ScriptAbort", 0, true, "", "control"},
    {346, "PathQuote", 2, true, "S,n", "string"},
    {347, "PathShortName", 1, true, "S", "string"},
    {348, "PathLongName", 1, true, "S", "string"},
    {349, "ResponseValueRead", 5, true, "s,s,n,S,N", "silent"},
    {350, "ResponseValueWrite", 5, true, "s,s,n,s,n", "silent"},
    {351, "DialogInfoSet", 3, true, "n,s,n", "custom-dialog"},
    {352, "Reserved352", 0, false, "", "unassigned"},
    {353, "Reserved353", 0, false, "", "unassigned"},
    {354, "MediaTotalSize", 4, true, "s,s,n,n", "media"},
    {355, "Reserved355", 0, false, "", "unassigned"},
    {356, "RegKeyList", 3, true, "s,n,n", "registry"},
    {357, "FolderTreeGet", 3, true, "s,n,n", "folder"},
    {358, "RegValueDelete", 2, true, "s,s", "registry"},
    {359, "BufferGetLong", 3, true, "N,S,n", "struct"},
    {360, "BufferSetLong", 3, true, "S,n,n", "struct"},
    {361, "Reserved361", 0, false, "", "unassigned"},
    {362, "RegRemoteConnect", 2, true, "s,n", "registry"},
    {363, "RegRemoteDisconnect", 0, true, "", "registry"},
    {364, "RegNoOp", 2, true, "s,?", "registry"},
    {365, "Invalid365", kOpInvalid, false, "", "invalid"},
    {366, "ReservedNoOp", 2, true, "?,?", "control"},
    {367, "BackdropEffectSet", 1, true, "n", "backdrop"},
    {368, "SoundVideoPlay", 4, true, "n,s,n,?", "system-info"},
    {369, "SoundVideoActive", 1, true, "n", "system-info"},
    {370, "MediaCheckSpace", 3, true, "s,S,N", "media"},
    {371, "MediaLastError", 5, true, "S,S,S,S,N", "media"},
    {372, "ComponentListFiles", 5, true, "s,s,s,n,n", "media"},
    {373, "ComponentFileInfo", 6, true, "s,s,s,n,N,S", "media"},
    {374, "Reserved374", 0, false, "", "unassigned"},
    {375, "ComponentGetProperty", 5, true, "s,s,n,N,S", "media"},
    {376, "MediaOpen", 2, true, "s,s", "media"},
    {377, "ComponentTransfer", 3, true, "s,N,n", "media"},
    {378, "ErrorFileClear", 2, true, "s,n", "media"},
    {379, "ComponentSetProperty", 5, true, "s,s,n,n,s", "media"},
    {380, "MediaSubstCheck", 3, true, "s,s,s", "media"},
    {381, "Reserved381", 0, false, "", "unassigned"},
    {382, "AddressRead", 1, true, "N", "struct"},
    {383, "StructMemberAddressById", 5, true, "S,n,s,n,N", "struct"},
    {384, "StructMemberAddressAtById", 5, true, "N,n,s,n,N", "struct"},
    {385, "StructGetById", 5, true, "S,n,s,N,S", "struct"},
    {386, "StructGetAtById", 5, true, "N,n,s,N,S", "struct"},
    {387, "StructSetById", 5, true, "S,n,s,n,s", "struct"},
    {388, "StructSetAtById", 5, true, "N,n,s,n,s", "struct"},
    {389, "StructUnavailable", 1, true, "?", "struct"},
    {390, "MediaSubstGet", 4, true, "s,s,S,N", "media"},
    {391, "MediaSubstList", 2, true, "s,n", "media"},
    {392, "MediaSubstExpand", 4, true, "s,s,S,S", "media"},
    {393, "SetupTypeApply", 2, true, "s,s", "media"},
    {394, "SetupTypeList", 2, true, "s,n", "media"},
    {395, "ComponentViewCreate", 2, true, "n,n", "component-view"},
    {396, "ComponentViewPropertySet", 4, true, "n,n,n,s", "component-view"},
    {397, "ComponentViewPropertyGet", 4, true, "n,n,N,S", "component-view"},
    {398, "ComponentViewRefresh", 2, true, "n,n", "component-view"},
    {399, "ComponentViewDestroy", 1, true, "n", "component-view"},
    {400, "ComponentViewWindowCreate", 1, true, "n", "component-view"},
    {401, "ComponentViewSelectAll", 2, true, "n,n", "component-view"},
    {402, "MediaSubstSet", 3, true, "s,s,s", "media"},
    {403, "MediaSetCurrent", 2, true, "s,s", "media"},
    {404, "SetupTypeInfo", 5, true, "s,s,n,N,S", "media"},
    {405, "UninstallLogPath", 1, true, "s", "uninstall"},
    {406, "MediaPlatformFilter", 4, true, "s,n,n,n", "media"},
    {407, "MediaLanguageFilter", 3, true, "s,n,n", "media"},
    {408, "DialogFontSet", 2, true, "s,n", "custom-dialog"},
    {409, "FolderApplyComponentEntries", 1, true, "s", "folder"},
    {410, "RegApplyComponentEntries", 1, true, "s", "registry"},
};

// Number of operand letters in a signature such as "n,s,N".
constexpr int SignatureLength(const char* sig) {
    // An empty signature has no letters. Without this test the count below would start at 1 and
    // report one operand for every row whose signature is "".
    if (sig[0] == '\0') return 0;
    // The count starts at one letter and grows by one per separator, so "s,n,S" gives 1 + 2 = 3.
    int n = 1;
    // Only commas are counted, never the letters. The result therefore assumes one character per
    // operand between single commas, as every row writes them; OpOperandLetter relies on the same
    // shape.
    for (const char* p = sig; *p; ++p) n += (*p == ',');
    return n;
}

// The table is checked when it is compiled: rows in number order, and the
// operand count of every ordinary entry equal to its signature's length.
constexpr bool TableIsConsistent() {
    // Every row from 0 to kOpCount - 1 is checked. A single failing row makes the whole function
    // false, and the static_assert below then stops the build.
    for (int i = 0; i < kOpCount; ++i) {
        const OpInfo& op = kOps[i];
        // This is what lets OpLookup index by number. Row 44 must say 44, so an inserted or
        // dropped row shifts every later number and fails here.
        if (op.number != i) return false;
        // The whole-byte values are compared before any nibble is read. 0xFF and 0xF0 have low
        // nibbles 15 and 0, which are not operand counts.
        if (op.flags == kOpInvalid || op.flags == kOpOwnLayout) {
            // Rows without an ordinary layout must have an empty signature. OpOperandLetter
            // therefore finds no letter for them, apart from its AskOptions special case.
            if (op.operands[0] != '\0') return false;
        } else if ((op.flags & 0x0F) != SignatureLength(op.operands)) {
            // The low nibble is compared with the signature length after masking off the behaviour
            // bits. Row 239 has kOpRefreshMeter | 5, which masks to 5, and "s,s,s,s,s" has five
            // letters.
            return false;
        }
    }
    return true;
}
// The compiler evaluates this, so a table that breaks either rule fails the build instead of
// misbehaving at run time.
static_assert(TableIsConsistent(), "operation table rows out of order or operand counts disagree");

// This equality test is usable in constant expressions, where std::strcmp cannot be called. It
// answers only equal or not equal, never an order.
constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    // The loop stops at the first differing byte or at the end of a. The strings are equal only if
    // both pointers now sit on terminators: "Beep" against "Beeps" ends with '\0' against 's' and
    // yields false.
    return *a == *b;
}

// op_numbers.h names every operation 1 to 410, in number order, exactly as
// the table does; a renamed row or a stale header does not compile.
constexpr bool NamesMatchTable() {
    // These pairs hold number and name as the header's macro lists them, so they can be compared
    // with kOps row by row.
    struct Named {
        int number;
        const char* name;
    };
    // Each KV_OPERATION_NAMES entry passes (name, number) to the row macro, which stringizes the
    // name with #. An enumerator Beep listed with 58 becomes {58, "Beep"}.
    constexpr Named kNamed[] = {
#define KV_OPERATION_ROW(name, number) {number, #name},
        KV_OPERATION_NAMES(KV_OPERATION_ROW)
#undef KV_OPERATION_ROW
    };
    // Operation 0 has no name and no enumerator, so the header must list exactly kOpCount - 1
    // entries, that is 410. A missing or extra line fails here, before the loop could read past
    // either array.
    if (sizeof kNamed / sizeof kNamed[0] != kOpCount - 1) return false;
    // The loop walks header positions 0 to 409, pairing each with kOps row i + 1.
    for (int i = 0; i < kOpCount - 1; ++i) {
        // Header entry i must be operation i + 1, so the header has to be in number order with no
        // gaps or repeats.
        if (kNamed[i].number != i + 1) return false;
        // Names must match byte for byte. kOps is offset by one to skip the unnamed entry 0.
        if (!SameText(kNamed[i].name, kOps[i + 1].name)) return false;
    }
    return true;
}
// Like the table check, this runs at compile time. Any name changed in kOps must be followed by
// regenerating the header before the next build succeeds.
static_assert(NamesMatchTable(), "formats/op_numbers.h disagrees with the table: regenerate it with kvops --enum");

// Indices of kOps sorted by name, built once, for OpFind's binary search.
const std::array<uint16_t, kOpCount>& NameIndex() {
    // A function-local static is built on the first call only. The language guarantees that first
    // initialisation happens once even if several threads call at the same time, and later calls
    // get the same array.
    static const std::array<uint16_t, kOpCount> index = [] {
        // uint16_t is wide enough, because the indices run from 0 to 410.
        std::array<uint16_t, kOpCount> idx{};
        for (int i = 0; i < kOpCount; ++i) idx[i] = static_cast<uint16_t>(i);
        // Sorting with std::strcmp orders by byte value, so the order is case-sensitive and
        // upper-case letters come before lower-case ones. OpFind's binary search must use this
        // same ordering.
        std::sort(idx.begin(), idx.end(), [](uint16_t a, uint16_t b) {
            return std::strcmp(kOps[a].name, kOps[b].name) < 0;
        });
        return idx;
    }();
    // A reference to the static is returned, so the sort runs once and OpFind afterwards does only
    // the binary search.
    return index;
}

}  // namespace

// This is a constant-time lookup that relies on row i holding number i, as TableIsConsistent
// proves.
const OpInfo* OpLookup(int number) {
    // Numbers outside 0 to 410, such as -1 or 411, give nullptr. Numbers inside always give a row,
    // including entry 0, the Invalid rows and the Reserved rows. A non-null result therefore does
    // not mean the operation loads or has a handler.
    if (number < 0 || number >= kOpCount) return nullptr;
    // The rows live in static storage, so the returned pointer stays valid for the whole program.
    return &kOps[number];
}

// This finds a row by its exact, case-sensitive name through the sorted index.
const OpInfo* OpFind(const char* name) {
    // A null name returns nullptr before the search, so std::strcmp is never handed a null key.
    if (name == nullptr) return nullptr;
    // The first call anywhere sorts the 411 indices; every later call reuses them.
    const auto& idx = NameIndex();
    // std::lower_bound, with a comparator taking (element, key), finds the first index whose name
    // is not less than the key. It uses the same strcmp order that NameIndex sorted by, which a
    // binary search requires.
    auto it = std::lower_bound(idx.begin(), idx.end(), name, [](uint16_t i, const char* key) {
        return std::strcmp(kOps[i].name, key) < 0;
    });
    // lower_bound only gives the insertion point, so the name found there is compared again.
    // OpFind("Beep") returns row 58. OpFind("beep") sorts after every upper-case name, reaches
    // idx.end() and returns nullptr.
    if (it == idx.end() || std::strcmp(kOps[*it].name, name) != 0) return nullptr;
    // The index entry maps back to the row. A position in idx says nothing about the operation
    // number, which is read from the row itself.
    return &kOps[*it];
}

// This returns the form letter of the operand at a zero-based index, or '\0' where the row defines
// none.
char OpOperandLetter(const OpInfo& op, int index) {
    // Negative indices never name an operand.
    if (index < 0) return '\0';
    // AskOptions is tested before the layout check below. Its flags byte is kOpOwnLayout, so that
    // check would otherwise return '\0' for it.
    if (op.number == 32) {
        // AskOptions: exclusive (number), message (string), then pairs of an
        // option text (string) and its state (number variable, in/out).
        if (index == 0) return 'n';
        if (index == 1) return 's';
        // Indices 2, 4 and 6 give 's' for option texts, and 3, 5 and 7 give 'N' for their states.
        // There is no upper limit, so this function never says where the operand list of 32 ends.
        return index % 2 == 0 ? 's' : 'N';
    }
    // The other own-layout rows (180, 181, 182, 259 and 260) and all invalid rows have empty
    // signatures, so they yield no letter.
    if (OpIsInvalid(op) || OpHasOwnLayout(op)) return '\0';
    const char* p = op.operands;
    // The walk moves over the signature one character at a time. i counts the letters already
    // passed, and commas neither match nor count.
    for (int i = 0; *p; ++p) {
        if (*p == ',') continue;
        // i++ compares before it increments, so the first letter matches index 0. For
        // JumpIfCompare's "r,r,n,n", index 2 returns 'n'.
        if (i++ == index) return *p;
    }
    // An index at or past the signature length ends the walk here, so index 4 on "r,r,n,n" gives
    // '\0'.
    return '\0';
}

// This decides whether an encoded operand type byte may stand where a signature letter is
// expected.
bool OperandFits(char letter, uint8_t type) {
    // Only the high nibble decides the fit. The low nibble, which OperandTypeMeaning reads to tell
    // a constant from a variable, is ignored here.
    const uint8_t form = type & 0xF0;
    // A placeholder, form 0x10, is accepted for the four value and reference letters but not for
    // 'r' or 'i'.
    const bool placeholder = form == 0x10;
    switch (letter) {
    // For example, type 0x41 has form 0x40, so it fits 'n' but not 'N', which needs 0x30.
    case 'n': return form == 0x40 || placeholder;
    case 's': return form == 0x60 || placeholder;
    case 'N': return form == 0x30 || placeholder;
    case 'S': return form == 0x50 || placeholder;
    // 'r' and 'i' accept the same three forms, so a small immediate may fill a raw slot and the
    // other way round.
    case 'r':
    case 'i': return form == 0x70 || form == 0x80 || form == 0x90;
    // The open form accepts exactly the forms the other cases accept. Forms 0x00, 0x20 and 0xA0 to
    // 0xF0 fit no letter at all.
    case '?': return form == 0x10 || form == 0x30 || form == 0x40 || form == 0x50 || form == 0x60 || form == 0x70 ||
                     form == 0x80 || form == 0x90;
    // Any other letter fits nothing, including the '\0' that OpOperandLetter returns past the end
    // of a signature.
    default: return false;
    }
}

// This gives phrases for the letters that appear in the operands column and that OpOperandLetter
// returns.
const char* OperandLetterMeaning(char letter) {
    switch (letter) {
    case 'n': return "a number (a constant or a number variable)";
    case 's': return "a string (a literal or a string variable)";
    case 'N': return "a number variable reference (&%)";
    case 'S': return "a string variable reference (&$)";
    case 'r': return "a raw 16-bit value (@)";
    case 'i': return "a small immediate (!)";
    case '?': return "any operand";
    // The '\0' that OpOperandLetter returns for an index without an operand lands here and reads
    // "no operand".
    default: return "no operand";
    }
}

// This describes an encoded type byte by its high nibble, with the low nibble refining only the
// number and string value forms.
const char* OperandTypeMeaning(uint8_t type) {
    // Switching on the masked byte lets a whole form share one case whatever its low nibble, so
    // 0x43 and 0x4F both reach the number case.
    switch (type & 0xF0) {
    case 0x10: return "a placeholder";
    case 0x30: return "a number variable reference";
    // Low nibble 1 reads as a constant, and any other low nibble, 0 included, reads as a variable:
    // 0x41 is a number constant and 0x42 a number variable.
    case 0x40: return (type & 0x0F) == 1 ? "a number constant" : "a number variable";
    case 0x50: return "a string variable reference";
    // The same rule holds for strings: 0x61 reads as a literal, and any other low nibble as a
    // string variable.
    case 0x60: return (type & 0x0F) == 1 ? "a string literal" : "a string variable";
    // 0x70 and 0x80 share one description, matching OperandFits, which accepts both for 'r' and
    // 'i'.
    case 0x70:
    case 0x80: return "a raw 16-bit value";
    case 0x90: return "a small immediate";
    // Forms 0x00, 0x20 and 0xA0 to 0xF0 fall here, and OperandFits rejects each of them for every
    // letter.
    default: return "an unknown operand";
    }
}

}  // namespace kvfmt

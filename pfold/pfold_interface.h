// The interface between the engine and the shell-folder library
// (_PFOLD.DLL, module name "PFOLD"): the engine service table handed over by
// PfoldSetup, and the types of the thirteen exports the engine resolves by
// name.  Both sides include this one header, so the table's order and the
// exports' arguments cannot drift apart.
#pragma once
#include <windows.h>
#include <stdint.h>

// The library calls back into the engine only through these 38 entries, in
// this fixed order.  Every entry is a stdcall function on i686.
struct PfoldServices {
    int(WINAPI* deleteTree)(const char* directory, int withSubdirectories);           // 0: 0 on success
    void*(WINAPI* walkOpen)(int heap, const char* patternPath, int flags);           // 1
    int(WINAPI* walkClose)(void* walker);                                            // 2
    const char*(WINAPI* walkFirst)(void* walker, void* entry);                       // 3
    const char*(WINAPI* walkNext)(void* walker, void* entry);                        // 4
    HMODULE(WINAPI* libraryHandle)(const char* name);                                // 5
    HMODULE(WINAPI* libraryLoad)(const char* name);                                  // 6
    HWND(WINAPI* mainWindow)(void* context);                                         // 7
    void*(WINAPI* listCreate)(int elementSize);                                      // 8
    void*(WINAPI* listCurrent)(void* list);                                          // 9
    int(WINAPI* listDestroy)(void* list);                                            // 10
    void*(WINAPI* listFirst)(void* list);                                            // 11
    int(WINAPI* listAppend)(void* list, const void* element);                        // 12
    void*(WINAPI* listNext)(void* list);                                             // 13
    int(WINAPI* logAddChange)(int kind, const char* a, const char* b, int32_t number, uint32_t flags);  // 14
    int(WINAPI* pathSetExt)(char* path, const char* ext);                            // 15
    int(WINAPI* pathJoinName)(char* out, const char* directory, const char* name);   // 16
    int(WINAPI* dirCreateTree)(const char* path);                                    // 17: 1 on success
    int(WINAPI* pathNamePart)(const char* path, char* out);                          // 18
    int(WINAPI* pathEnsureSlash)(char* path, int keepAsIs);                          // 19
    const char*(WINAPI* pathNextPart)(const char* source, char* out, const char* separators);  // 20
    int(WINAPI* pathExtPart)(const char* path, char* out);                           // 21
    int(WINAPI* pathHasExt)(const char* path);                                       // 22
    int(WINAPI* pathIsDrivePath)(const char* path);                                  // 23
    int(WINAPI* dirIsEmpty)(const char* path);                                       // 24
    int(WINAPI* pathIsDir)(const char* path);                                        // 25
    int(WINAPI* pathIsRootDir)(const char* path);                                    // 26
    int(WINAPI* pathQuoteIfSpaced)(char* path);                                      // 27
    int(WINAPI* dirRemove)(const char* path);                                        // 28
    int(WINAPI* pathTrimSlash)(char* path);                                          // 29
    int(WINAPI* pathTrimBlanks)(char* path);                                         // 30
    int(WINAPI* pathDropExt)(char* path);                                            // 31
    void*(WINAPI* dirObserverSet)(int selector, void* observer);                     // 32: the previous one
    int(WINAPI* registryQuery)(HKEY root, const char* key, const char* name, DWORD* type, char* out, DWORD* size);  // 33
    int(WINAPI* servicesPresent)(const void* a, const void* b);                      // 34
    int(WINAPI* predefinedStringSet)(int index, const char* text);                   // 35
    int(WINAPI* heapCreate)(unsigned blockSize);                                     // 36
    int(WINAPI* heapDestroy)(int heap);                                              // 37
};
static_assert(sizeof(PfoldServices) == 38 * sizeof(void*), "the engine service table has 38 entries");

// Record kinds the library logs through entry 14.
constexpr int kPfoldLogCreatedGroup = 6;  // "CPG"
constexpr int kPfoldLogAddedItem = 7;     // "API"
constexpr int kPfoldLogReplacedItem = 8;  // "RPI"

// Predefined string variables the library fills through entry 35.
constexpr int kPfoldStrFolderDesktop = 17;
constexpr int kPfoldStrFolderStartMenu = 18;
constexpr int kPfoldStrFolderStartup = 19;
constexpr int kPfoldStrProgramFiles = 20;
constexpr int kPfoldStrCommonFiles = 21;
constexpr int kPfoldStrFolderPrograms = 23;

// System kinds PfoldSetup takes.
constexpr int kPfoldSystemWin95 = 1;
constexpr int kPfoldSystemNT = 2;

// Sizes of the buffers PfoldQueryItem and PfoldGetGroupNames fill.
constexpr size_t kPfoldCommandSize = 1024;  // command line
constexpr size_t kPfoldPathSize = 261;      // working directory, icon file, folder name
constexpr size_t kPfoldHotKeyTextSize = 64; // hot-key display text

// The exports, each returning non-zero for success.
typedef int(WINAPI* PfoldSetupFn)(const PfoldServices* services, int systemKind);
typedef int(WINAPI* PfoldDefGroupTypeFn)(int allUsers);
typedef int(WINAPI* PfoldCreateGroupExFn)(void* context, const char* folder, const char* groupFile);
typedef int(WINAPI* PfoldAddItemExFn)(void* context, const char* folder, const char* item, const char* commandLine,
                                      const char* workingDir, const char* iconFile, int iconIndex,
                                      const char* hotKey, int show, int separate);
typedef int(WINAPI* PfoldReplaceItemFn)(void* context, const char* folder, const char* oldItem, const char* newItem,
                                        const char* commandLine, const char* workingDir, const char* iconFile,
                                        int iconIndex, const char* hotKey, int show, int separate);
typedef int(WINAPI* PfoldDeleteGroupFn)(void* context, const char* folder);
typedef int(WINAPI* PfoldDeleteItemFn)(void* context, const char* folder, const char* item, const char* commandLine);
typedef int(WINAPI* PfoldShowFn)(void* context, const char* folder, int show);
typedef int(WINAPI* PfoldQueryItemFn)(void* context, const char* folder, const char* item, char* commandLine,
                                      char* workingDir, char* iconFile, int* iconIndex, char* hotKeyText,
                                      int* show, int* separate);
typedef int(WINAPI* PfoldGetGroupNamesFn)(void* context, char* name, int first);
typedef int(WINAPI* PfoldGetGroupItemNamesFn)(void* context, const char* folder, void* itemList);
typedef int(WINAPI* PfoldGetFolderNameListFn)(void* context, const char* folder, void* itemList, void* folderList);
typedef int(WINAPI* PfoldAddInternetShortcutFn)(void* context, const char* folder, const char* name, const char* url,
                                                const char* workingDir, const char* iconFile, int iconIndex,
                                                const char* hotKey, int show, int overwrite);

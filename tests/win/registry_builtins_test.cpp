// Registry key listing into a script list, and the core-component list read
// from "CoreComp.Ini", called directly against Wine's real registry and a
// real support folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/engine_setup.h"
#include "config/registry.h"
#include "config/shared_files.h"
#include "core/engine_list.h"
#include "core/executor.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "slot_builder.h"
#include "win_test_support.h"

namespace {

// Test key under HKEY_CURRENT_USER. The test removes it before and after, so each run starts from
// a missing key and the listing holds only the names made here.
constexpr char kListKey[] = "Software\\CorvaneListTest";

// Walks the list with ListFirst and ListNext until a null item, reading each item as a C string.
// It is only meaningful for the string lists the builtin fills.
std::vector<std::string> Strings(EngineList* list)
{
    std::vector<std::string> out;
    for (char* s = static_cast<char*>(ListFirst(list)); s; s = static_cast<char*>(ListNext(list))) out.push_back(s);
    return out;
}

// The builtin takes a list as a 32-bit number in its third argument, so the list's address is
// passed in that form. 0 stands for no list.
int32_t Handle(EngineList* list) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(list)); }

// Subkey names and value names are appended after what the list holds, in
// index order; a number list, no list, an unknown selector or a missing key
// is refused.
TEST(RegistryBuiltins, KeyListAppendsNamesToAStringList)
{
    EngineRegisterAll();
    TestScript script;
    RegKeyRemove(HKEY_CURRENT_USER, kListKey);
    // "Beta\\Deep" also creates "Beta" as a key with a nested key. The listing later shows "Beta"
    // but not "Deep", so only direct subkeys are listed.
    for (const char* sub : {"Alpha", "Beta\\Deep", "Gamma"}) {
        HKEY h = RegPathCreate(HKEY_CURRENT_USER, (std::string(kListKey) + "\\" + sub).c_str(), "");
        ASSERT_NE(h, nullptr);
        RegCloseKey(h);
    }
    ASSERT_TRUE(RegValueWrite(HKEY_CURRENT_USER, kListKey, "One", REG_SZ, "1", -1, 0));
    ASSERT_TRUE(RegValueWrite(HKEY_CURRENT_USER, kListKey, "Two", REG_DWORD, "2", -1, 0));
    // Key paths given to the builtin are resolved under this root. The test sets it back to the
    // classes root at its end, so later tests see that root.
    ASSERT_EQ(RegRootSelect(kRootCurrentUser), 0);

    // The list made with 0 is the string list the builtin fills. The one made with 4 is the number
    // list it refuses.
    EngineList* list = ListCreate(0);
    EngineList* numbers = ListCreate(4);
    // Starting from a non-empty list shows that names are added after existing items, not in place
    // of them.
    ListInsertAfter(list, "kept");
    // Builds the three arguments in order (key, selector, list number), calls builtin 356 and
    // takes its result from number variable 0.
    auto call = [&](const char* key, int selector, int32_t handle) {
        SlotBuilder b;
        b.Str(key).Num(selector).Num(handle);
        CallBuiltin(b.At(356), &script.context);
        return GetNumberVar(0);
    };
    // Selector 1 lists subkeys. Selector 2, used next, lists value names.
    EXPECT_EQ(call(kListKey, 1, Handle(list)), 0);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"kept", "Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(call(kListKey, 2, Handle(list)), 0);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"kept", "Alpha", "Beta", "Gamma", "One", "Two"}));

    struct Refused {
        const char* what;
        const char* key;
        int selector;
        int32_t handle;
    } refused[] = {
        {"number list", kListKey, 1, Handle(numbers)},
        {"no list", kListKey, 1, 0},
        {"unknown selector", kListKey, 3, Handle(list)},
        {"missing key", "Software\\CorvaneListTest\\Missing", 1, Handle(list)},
        {"two leading backslashes", "\\\\Software\\CorvaneListTest", 1, Handle(list)},
    };
    for (const Refused& r : refused) EXPECT_EQ(call(r.key, r.selector, r.handle), -1) << r.what;
    // 6 is "kept" plus three subkeys plus two values. Any name appended by a refused call would
    // raise the count.
    EXPECT_EQ(ListCount(list), 6) << "nothing appended by a refused call";
    // "" lists the root itself.
    EXPECT_EQ(call("", 1, Handle(list)), 0);
    // The exact count depends on what the user's root holds on this machine, so only growth is
    // checked.
    EXPECT_GT(ListCount(list), 6);

    ListDestroy(list);
    ListDestroy(numbers);
    RegKeyRemove(HKEY_CURRENT_USER, kListKey);
    RegRootSelect(kRootClassesRoot);
}

// "CoreComp.Ini" read from the support folder: the codes of each kind of
// file, and the test made on the system directory and the upper-cased name.
TEST(CoreComponents, LoadCodesAndTheSystemDirectoryTest)
{
    TempFolder folder("corecomp");
    // Zeroed settings whose support directory is the temporary folder, so the loader reads
    // "CoreComp.Ini" from there. The global is restored at the end. No ASSERT sits between, so the
    // restore is always reached.
    StartupSettings settings{};
    SafeCopy(settings.supportDirectory, sizeof settings.supportDirectory, folder.path().c_str());
    StartupSettings* saved = g_settings;
    g_settings = &settings;
    struct Case {
        const char* what;
        const char* text;  // null: no file
        int code;
    } cases[] = {
        {"no file", nullptr, -5},
        {"no entries", "[WIN32]\r\n; nothing\r\n[WIN40]\r\n", -3},
        {"malformed line", "[WIN32]\r\nKVX.DLL\r\n", -4},
        {"blank after =", "[WIN32]\r\nKVX.DLL= 0x00000001\r\n", -4},
        {"value too short", "[WIN32]\r\nKVX.DLL=0x1\r\n", -4},
        {"common section", "[win32]\r\n  ; c\r\n\r\nkvx.dll=0x00010002\r\n[Other]\r\nKVY.DLL=0x00010002\r\n", 0},
        {"system's own section", "[WIN40]\r\nKVX.DLL=0x00010002\r\n", 0},
    };
    // The ini entries name "KVX.DLL" in either case, while this path is lower case. A match
    // therefore shows the name is compared after upper-casing.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    std::string inSystem = std::string(system) + "\\kvx.dll";
    // Each case deletes the file first, so "no file" and every later case start from a clean
    // folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA((folder / "CoreComp.Ini").c_str());
        if (c.text) WriteFileText(folder / "CoreComp.Ini", c.text);
        EXPECT_EQ(CoreComponentsLoad(), c.code);
        // A file counts as core only while a load succeeded. A failed load leaves no table, so the
        // check answers false.
        EXPECT_EQ(IsCoreComponent(inSystem.c_str()), c.code == 0);
        if (c.code == 0) {
            // While loaded, a second load is refused with -1 and the table is kept.
            EXPECT_EQ(CoreComponentsLoad(), -1) << "already loaded";
            EXPECT_FALSE(IsCoreComponent("C:\\Elsewhere\\kvx.dll")) << "only in the system directory";
            // "KVY.DLL" appears only under "[Other]", which the loader does not read.
            EXPECT_FALSE(IsCoreComponent((std::string(system) + "\\kvy.dll").c_str())) << "section not read";
            EXPECT_EQ(CoreComponentsUnload(), 0);
        }
        // After each case the table is unloaded, so one more unload gives -1. This also leaves the
        // next case unloaded.
        EXPECT_EQ(CoreComponentsUnload(), -1);
    }
    g_settings = saved;
}

}  // namespace

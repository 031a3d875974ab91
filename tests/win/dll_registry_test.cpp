// The DLL registry: keys, use counts, system libraries, the ".DLL"/".EXE"
// completion of bare names, and that libraries are really freed.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

#include "core/dll_registry.h"

namespace {

// Returns the folder of the running test executable with its trailing backslash, so a name can be
// appended directly; for example "C:\build\tests.exe" gives "C:\build\". With no backslash at all,
// npos + 1 wraps to 0 and the result is empty.
std::string BinDir()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, length);
    return full.substr(0, full.find_last_of('\\') + 1);
}

// Every test starts from an empty registry with _KVRES.DLL on disk but not loaded. Load and free
// can then be observed with GetModuleHandleA, which returns null for a module the process has not
// loaded.
class DllRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvres_ = BinDir() + "_KVRES.DLL";
        ASSERT_NE(GetFileAttributesA(kvres_.c_str()), INVALID_FILE_ATTRIBUTES);
        ASSERT_EQ(GetModuleHandleA(kvres_.c_str()), nullptr) << "another test left _KVRES.DLL loaded";
    }
    // Emptying the registry after each test keeps the entry and use counts of the next test
    // starting at zero, and unloads any ordinary library left registered.
    void TearDown() override { DllFreeAll(); }
    std::string kvres_;
};

TEST_F(DllRegistryTest, SystemNamesShareOneEntryAndAreNeverFreed)
{
    HMODULE user32 = GetModuleHandleA("USER32.DLL");
    ASSERT_NE(user32, nullptr);
    ASSERT_TRUE(DllRegister("USER"));
    ASSERT_TRUE(DllRegister("user32.dll"));
    EXPECT_EQ(DllEntryCount(), 1);
    // Keys ignore case and extension, so "User32" finds the entry made by "USER" and "user32.dll".
    EXPECT_EQ(DllUseCount("User32"), 2);
    EXPECT_TRUE(DllIsSystem("USER"));
    EXPECT_EQ(DllModuleOf("user"), user32);

    EXPECT_TRUE(DllRelease("USER32"));
    EXPECT_EQ(DllModuleOf("USER"), user32) << "one use left keeps the entry";
    EXPECT_TRUE(DllRelease("user.dll"));
    EXPECT_EQ(DllModuleOf("USER"), nullptr);
    // Once the last use has gone, a further release finds no entry and returns false rather than
    // counting below zero.
    EXPECT_FALSE(DllRelease("USER"));
    EXPECT_EQ(GetModuleHandleA("USER32.DLL"), user32);
    EXPECT_NE(GetSystemMetrics(SM_CXSCREEN), 0) << "USER32 still works";
}

TEST_F(DllRegistryTest, SystemKeysFromEveryAlias)
{
    struct Case {
        const char* name;
        const char* module;
    };
    const Case cases[] = {
        {"KERNEL", "KERNEL32.DLL"},
        {"kernel32", "KERNEL32.DLL"},
        {"Gdi", "GDI32.DLL"},
        {"gdi32.dll", "GDI32.DLL"},
        {"C:\\windows\\system32\\User32.Dll", "USER32.DLL"},
        {"user.exe", "USER32.DLL"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(DllRegister(c.name)) << c.name;
        EXPECT_TRUE(DllIsSystem(c.name)) << c.name;
        EXPECT_EQ(DllModuleOf(c.name), GetModuleHandleA(c.module)) << c.name;
    }
    // Six registrations collapse into three entries, one per system module, each reached through
    // two aliases and so used twice.
    EXPECT_EQ(DllEntryCount(), 3);
    EXPECT_EQ(DllUseCount("KERNEL32"), 2);
    EXPECT_EQ(DllUseCount("GDI32"), 2);
    EXPECT_EQ(DllUseCount("USER32"), 2);
    // Near misses are ordinary names: not system, and no such library exists.
    for (const char* name : {"USER3", "GDI64", "KERNEL32X", "XUSER"}) {
        // The failed registration must also leave no entry behind, which the unchanged count of 3
        // below confirms.
        EXPECT_FALSE(DllRegister(name)) << name;
        EXPECT_FALSE(DllIsSystem(name)) << name;
    }
    EXPECT_EQ(DllEntryCount(), 3);
}

TEST_F(DllRegistryTest, OrdinaryLibraryIsFreedAtItsLastRelease)
{
    ASSERT_TRUE(DllRegister(kvres_.c_str()));
    HMODULE module = GetModuleHandleA(kvres_.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(DllIsSystem("_kvres"));
    EXPECT_EQ(DllModuleOf("_kvres"), module);
    EXPECT_EQ(DllModuleOf("C:\\elsewhere\\_KVRES.dll"), module) << "keys ignore directory and extension";
    ASSERT_TRUE(DllRegister("_KVRES")) << "a registered key gains a use without loading";
    ASSERT_TRUE(DllRegister("GDI32"));
    EXPECT_EQ(DllUseCount("_KVRES"), 2);

    // The first release drops the use count from 2 to 1, so the library stays loaded.
    EXPECT_TRUE(DllRelease("_Kvres.DLL"));
    EXPECT_EQ(GetModuleHandleA(kvres_.c_str()), module);
    EXPECT_TRUE(DllRelease("_KVRES"));
    EXPECT_EQ(GetModuleHandleA(kvres_.c_str()), nullptr) << "the last release frees the library";
    EXPECT_EQ(DllModuleOf("_KVRES"), nullptr);
    EXPECT_EQ(DllModuleOf("GDI32"), GetModuleHandleA("GDI32.DLL")) << "other entries survive";
    // Only the GDI32 entry is left.
    EXPECT_EQ(DllEntryCount(), 1);
}

TEST_F(DllRegistryTest, BareNameGetsDllExtension)
{
    std::string bare = kvres_.substr(0, kvres_.size() - 4);  // without ".DLL"
    ASSERT_TRUE(DllRegister(bare.c_str()));
    // The key is the base name without extension, so "_KVRES" finds a library registered by its
    // bare path.
    EXPECT_NE(DllModuleOf("_KVRES"), nullptr);
    EXPECT_EQ(DllModuleOf("_KVRES"), GetModuleHandleA(kvres_.c_str()));
}

TEST_F(DllRegistryTest, BareNameFallsBackToExecutable)
{
    // A program copied under a unique name exists only as ".EXE".
    char tempDir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof tempDir, tempDir), 0u);
    // The process id keeps this copy's name apart from copies made by other test processes, so no
    // DLL of that name can exist.
    std::string base = "kvregexe" + std::to_string(GetCurrentProcessId());
    std::string bare = std::string(tempDir) + base;
    std::string exe = bare + ".exe";
    ASSERT_TRUE(CopyFileA((BinDir() + "kvdrive.exe").c_str(), exe.c_str(), FALSE))
        << "kvdrive.exe must be built next to the tests";

    // Only the ".exe" copy exists on disk, so success here shows that the bare name fell back from
    // ".DLL" to ".EXE".
    EXPECT_TRUE(DllRegister(bare.c_str()));
    HMODULE module = GetModuleHandleA(exe.c_str());
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(DllModuleOf(base.c_str()), module);
    EXPECT_TRUE(DllRelease(base.c_str()));
    EXPECT_EQ(GetModuleHandleA(exe.c_str()), nullptr);

    // With an extension given nothing else is tried.
    EXPECT_FALSE(DllRegister((bare + ".dll").c_str()));
    EXPECT_EQ(DllEntryCount(), 0);
    // The copy is deleted only now, after the release has unloaded it.
    DeleteFileA(exe.c_str());
}

TEST_F(DllRegistryTest, RefusedNames)
{
    // 260 characters are accepted (a system library needs no file), 261 are not.
    std::string path = "C:\\";
    std::string tail = "\\user32.dll";
    std::string longest = path + std::string(260 - path.size() - tail.size(), 'd') + tail;
    ASSERT_EQ(longest.size(), 260u);
    EXPECT_TRUE(DllRegister(longest.c_str()));
    // The long path still ends in user32.dll, so it counts as the USER32 system entry and needs no
    // file.
    EXPECT_EQ(DllUseCount("USER32"), 1);
    std::string tooLong = path + std::string(261 - path.size() - tail.size(), 'd') + tail;
    EXPECT_FALSE(DllRegister(tooLong.c_str()));
    EXPECT_FALSE(DllRelease(tooLong.c_str()));
    // Neither the refused registration nor the refused release touched the existing USER32 use.
    EXPECT_EQ(DllUseCount("USER32"), 1);
    EXPECT_FALSE(DllRegister(std::string(5000, 'x').c_str()));

    for (const char* name : {"", "C:\\dir\\", ".dll", "no_such_library_kv", "C:\\nowhere\\none.dll"})
        EXPECT_FALSE(DllRegister(name)) << name;
    EXPECT_FALSE(DllRegister(nullptr));
    EXPECT_FALSE(DllRelease("never_registered"));
    EXPECT_FALSE(DllRelease(nullptr));
    EXPECT_EQ(DllModuleOf("never_registered"), nullptr);
    EXPECT_FALSE(DllIsSystem(nullptr));
    // The one entry left is the 260-character USER32 registration from the start of the test.
    EXPECT_EQ(DllEntryCount(), 1);
}

TEST_F(DllRegistryTest, LoadsRestoreTheErrorMode)
{
    UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    EXPECT_FALSE(DllRegister("no_such_library_kv"));
    ASSERT_TRUE(DllRegister(kvres_.c_str()));
    // SetErrorMode returns the mode it replaces, so "after" is the mode the registry left behind.
    // It must equal the mode set before the calls, both after a failed load and after a successful
    // one.
    UINT after = SetErrorMode(before);
    EXPECT_EQ(after, static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
}

TEST_F(DllRegistryTest, FreeAllReleasesEveryLibrary)
{
    ASSERT_TRUE(DllRegister(kvres_.c_str()));
    ASSERT_TRUE(DllRegister(kvres_.c_str()));
    ASSERT_TRUE(DllRegister("KERNEL"));
    // The library was registered twice, yet freeing all unloads it at once; KERNEL32 stays loaded
    // because system entries are never freed.
    DllFreeAll();
    EXPECT_EQ(GetModuleHandleA(kvres_.c_str()), nullptr);
    EXPECT_NE(GetModuleHandleA("KERNEL32.DLL"), nullptr);
    EXPECT_EQ(DllEntryCount(), 0);
    EXPECT_EQ(DllModuleOf("_KVRES"), nullptr);
    // The registry is usable again afterwards.
    EXPECT_TRUE(DllRegister(kvres_.c_str()));
    EXPECT_EQ(DllUseCount("_KVRES"), 1);
}

} // namespace

// Shared-file counters, the core-component list, self-registration (at once
// and deferred) and the media's registry entries, through real installs by
// engine.exe under Wine, checked with `reg query` and kvlog on the host.
#include <filesystem>
#include <optional>
#include <sstream>

#include "setup_run.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// Values under this key are named by a file's full Wine path and hold its counter, which `reg
// query` prints in hex, such as 0x1.
constexpr char kSharedKey[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The test libraries record their registration as a subkey named after the file, with a Path
// value. Tests delete that subkey before a run so that its presence proves registration.
constexpr char kSelfRegKey[] = "HKLM\\Software\\CorvaneTest\\SelfReg";

// The data `reg query` prints for one value, or nothing.
std::optional<std::string> QueryData(const std::string& key, const std::string& name)
{
    // An empty name queries the default value with /ve, which reg prints under the name
    // "(Default)".
    std::vector<std::string> argv{"reg", "query", key};
    if (name.empty()) argv.push_back("/ve");
    else argv.insert(argv.end(), {"/v", name});
    RunResult r = run_wine(argv);
    // A nonzero exit means the key or value is absent, and that case gives nullopt.
    if (r.exit_code != 0) return std::nullopt;
    std::istringstream lines(r.out);
    std::string line, shown = name.empty() ? "(Default)" : name;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Value lines read four spaces, name, four spaces, type, four spaces, data. For example, "
        // Path    REG_SZ    C:\x" yields "C:\x".
        std::string prefix = "    " + shown + "    ";
        if (line.rfind(prefix, 0) != 0) continue;
        std::string rest = line.substr(prefix.size());
        size_t sp = rest.find("    ");
        // A line with no data after the type gives an empty string, not nullopt.
        return sp == std::string::npos ? "" : rest.substr(sp + 4);
    }
    return std::nullopt;
}

bool KeyExists(const std::string& key) { return run_wine({"reg", "query", key}).exit_code == 0; }

class SharedFiles : public SetupRun {
protected:
    // This overload hides the base's static Group and adds the group flags and the
    // self-registration setting.
    kvfmt::MediaSpecGroup Group(const std::string& name, uint32_t flags, uint32_t selfRegister,
                                std::vector<kvfmt::MediaSpecFile> files)
    {
        kvfmt::MediaSpecGroup g;
        g.name = name;
        g.flags = flags;
        g.selfRegister = selfRegister;
        g.files = std::move(files);
        return g;
    }
    // The self-registering test library `dll` under the name `name`.
    kvfmt::MediaSpecFile Library(const std::string& dll, const std::string& name)
    {
        // The bytes come from the built test library `dll`, so one binary can be installed under
        // several names.
        return File("", name, read_file(bin(dll)));
    }
    // Transfers media "data", then reports the result code under "transfer" and $8 under
    // "errorfile". The tests compare $8 with the path of a failing file.
    std::string Transfer() const
    {
        return "  ComponentTransfer \"data\", &%nDisk, 0\n" + ReportNumber("transfer", "%nResult") +
               ReportText("errorfile", "$8");
    }
};

// A shared file new to the system counts 1, one that was there without a
// counter 2, a counter stored as REG_BINARY 05 00 00 00 becomes the number
// 6; each further installation adds one.  A core component in the system
// directory gets neither a counter nor a log record.
TEST_F(SharedFiles, CountersRiseOncePerInstallationAndCoreComponentsAreExempt)
{
    const std::string sysDir = c_drive("windows/system32");
    const std::string coreWine = "C:\\windows\\system32\\kvcoretest.dll";
    // Removing leftovers from earlier runs makes the core library start absent and without a
    // counter.
    fs::remove(sysDir + "/kvcoretest.dll");
    run_wine({"reg", "delete", kSharedKey, "/v", coreWine, "/f"});
    fs::create_directories(Dir("install"));
    // had.dll and bin.dll already exist, with no counter for had.dll, which is why its first
    // expected value is 2.
    write_file(Dir("install/had.dll"), "there before");
    write_file(Dir("install/bin.dll"), "there before");
    const std::string target = WineDir("install") + "\\";
    for (const char* name : {"new.dll", "had.dll", "bin.dll"})
        run_wine({"reg", "delete", kSharedKey, "/v", target + name, "/f"});
    // bin.dll starts with a binary counter, and the table below expects 0x6 after the first run.
    run_wine({"reg", "add", kSharedKey, "/v", target + "bin.dll", "/t", "REG_BINARY", "/d", "05000000", "/f"});

    data_.groups.push_back(Group("Shared", 0x4, 0,
                                 {File("", "new.dll", "new"), File("", "had.dll", "had"), File("", "bin.dll", "bin")}));
    data_.groups.push_back(Group("Core", 0x4, 0, {File("", "kvcoretest.dll", "core")}));
    data_.components.push_back(Component("Main", WineDir("install"), {"Shared"}));
    data_.components.push_back(Component("System", "C:\\windows\\system32", {"Core"}));
    // The core list comes from the user support media and contains comments, a blank line and
    // another section. Result "core" of 0 confirms it loaded.
    kvfmt::MediaSpecGroup ini = Group("SetupFiles", 0, 0,
                                      {File("", "CoreComp.Ini",
                                            "; core components\r\n[WIN32]\r\n\r\n  ; listed\r\n"
                                            "kvcoretest.dll=0x00010002\r\n[Other]\r\nX.DLL=0x00000001\r\n")});
    user_.groups.push_back(ini);
    user_.components.push_back(Component("Setup", "", {"SetupFiles"}));
    // UninstallStart puts the log in the logs folder, where kvlog later reads DeKvL1.kvu.
    std::string script = Prologue() + ".string szLog 260\n.segment main\n  FeatureEnable 66\n" +
                         ReportNumber("core", "%nResult") +
                         "  AppInfoSet \"Corvane\", \"SharedTest\", \"1.0\", \"shared.exe\"\n"
                         "  UninstallStart " + Literal(WineDir("logs")) + ", &$szLog, \"CorvaneSharedTest\", 0\n" +
                         Transfer() + "  ScriptExit\n";
    ASSERT_TRUE(Build(script));

    struct Expect {
        const char* name;
        const char* first;
        const char* second;
    } expect[] = {{"new.dll", "0x1", "0x2"}, {"had.dll", "0x2", "0x3"}, {"bin.dll", "0x6", "0x7"}};
    // The same built folder is run twice without rebuilding, so only the installation count
    // differs between the runs.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first installation" : "second installation");
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        EXPECT_EQ(out.results["core"], "0") << "CoreComp.Ini loaded";
        EXPECT_EQ(out.results["transfer"], "0");
        for (const Expect& e : expect)
            EXPECT_EQ(QueryData(kSharedKey, target + e.name).value_or("none"), run == 0 ? e.first : e.second)
                << e.name;
        // The core library is still installed; it is only left out of the counters and the log.
        EXPECT_EQ(read_file(sysDir + "/kvcoretest.dll"), "core");
        EXPECT_FALSE(QueryData(kSharedKey, coreWine).has_value()) << "a core component is not counted";
    }
    RunResult printed = run_host({KV_KVLOG, Dir("logs") + "/DeKvL1.kvu"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_NE(printed.out.find("new.dll"), std::string::npos) << printed.out;
    EXPECT_EQ(printed.out.find("kvcoretest.dll"), std::string::npos) << "a core component is not logged";

    // Counters, the core library and the uninstall key are removed so that later runs start clean.
    fs::remove(sysDir + "/kvcoretest.dll");
    for (const char* name : {"new.dll", "had.dll", "bin.dll"})
        run_wine({"reg", "delete", kSharedKey, "/v", target + name, "/f"});
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneSharedTest",
              "/f"});
}

// A re-installation that merges into the earlier log, which already counted
// the file, leaves the counter as it is and the transfer succeeds.
TEST_F(SharedFiles, MergeIntoTheEarlierLogDoesNotCountTwice)
{
    const std::string target = WineDir("install") + "\\merged.dll";
    run_wine({"reg", "delete", kSharedKey, "/v", target, "/f"});
    data_.groups.push_back(Group("Shared", 0x4, 0, {File("", "merged.dll", "merged")}));
    data_.components.push_back(Component("Main", WineDir("install"), {"Shared"}));
    // With merge set, lstrcpyA copies "DeKvL1.kvu" into $szLog before UninstallStart, naming the
    // log the first run left. Without it, $szLog keeps its initial value.
    auto script = [&](bool merge) {
        std::string s = Prologue() + ".string szLog 260\n.library Copy \"KERNEL32\" \"lstrcpyA\" (&string, string) returns=0\n"
                        ".segment main\n  AppInfoSet \"Corvane\", \"MergeTest\", \"1.0\", \"m.exe\"\n";
        if (merge) s += "  LibraryCall Copy, &$szLog, \"DeKvL1.kvu\"\n";
        return s + "  UninstallStart " + Literal(WineDir("logs")) + ", &$szLog, \"CorvaneMergeShared\", 0\n" +
               Transfer() + "  ScriptExit\n";
    };
    ASSERT_TRUE(Build(script(false)));
    EngineOutcome first = Run();
    EXPECT_EQ(first.results["transfer"], "0");
    EXPECT_EQ(QueryData(kSharedKey, target).value_or("none"), "0x1");
    // The second Build overwrites the same setup folder with the merging script.
    ASSERT_TRUE(Build(script(true)));
    EngineOutcome second = Run();
    EXPECT_EQ(second.results["transfer"], "0");
    // The counter stays at 0x1 rather than rising to 0x2.
    EXPECT_EQ(QueryData(kSharedKey, target).value_or("none"), "0x1") << "the earlier installation counted it";
    EXPECT_FALSE(fs::exists(Dir("logs/DeKvL2.kvu"))) << "the run merged into the earlier log";
    run_wine({"reg", "delete", kSharedKey, "/v", target, "/f"});
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneMergeShared",
              "/f"});
}

// A self-registering library is registered as soon as it is in place (its
// key appears); one whose registration fails stops the transfer with -119
// and ERRORFILENAME names it.
TEST_F(SharedFiles, SelfRegisteringLibrariesRegisterAtOnce)
{
    struct Case {
        const char* dll;
        const char* name;
        const char* transfer;
        bool keyPresent;
    } cases[] = {
        {"selfreg_ok.dll", "kvselfok.dll", "0", true},
        {"selfreg_fails.dll", "kvselffails.dll", "-119", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's SetUp ran only once, so each case calls it for a fresh work folder and
        // empty specs.
        SetUp();
        run_wine({"reg", "delete", std::string(kSelfRegKey) + "\\" + c.name, "/f"});
        data_.groups.push_back(Group("G", 0, 1, {Library(c.dll, c.name)}));
        data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
        ASSERT_TRUE(Build(Prologue() + ".segment main\n" + Transfer() + "  ScriptExit\n"));
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        std::string target = WineDir("install") + "\\" + c.name;
        EXPECT_EQ(out.results["transfer"], c.transfer);
        // On success $8 stays empty; on failure it holds the Wine path of the installed library.
        EXPECT_EQ(out.results["errorfile"], c.keyPresent ? "" : target);
        EXPECT_EQ(QueryData(std::string(kSelfRegKey) + "\\" + c.name, "Path").value_or("none"),
                  c.keyPresent ? target : "none");
        run_wine({"reg", "delete", std::string(kSelfRegKey) + "\\" + c.name, "/f"});
    }
}

// With registration deferred, the transfer only collects the libraries;
// operation 340 selector 64 registers them all, gives -1 when one failed and
// names that one in ERRORFILENAME.
TEST_F(SharedFiles, DeferredRegistrationRunsAtTheRequestAndNamesTheFailure)
{
    auto forget = [] {
        for (const char* name : {"kvdefer1.dll", "kvdeferbad.dll", "kvdefer2.dll"})
            run_wine({"reg", "delete", std::string(kSelfRegKey) + "\\" + name, "/f"});
    };
    forget();
    // The failing library sits between two good ones, so the checks below show that its failure
    // does not keep kvdefer2.dll from being registered.
    data_.groups.push_back(Group("G", 0, 1,
                                 {Library("selfreg_ok.dll", "kvdefer1.dll"), Library("selfreg_fails.dll", "kvdeferbad.dll"),
                                  Library("selfreg_ok.dll", "kvdefer2.dll")}));
    data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
    // The root is HKEY_LOCAL_MACHINE, so the "before" probe checks kvdefer1.dll's key.
    // ActionRequest 64 runs twice: the first reports -1 with the failure in $8, and the second
    // finds nothing left and gives 0.
    ASSERT_TRUE(Build(Prologue() + ".segment main\n  FeatureEnable 63\n" + Transfer() +
                      "  RegRootSet 0x80000002\n"
                      "  RegKeyExists \"Software\\\\CorvaneTest\\\\SelfReg\\\\kvdefer1.dll\"\n" +
                      ReportNumber("before", "%nResult") + "  ActionRequest 64\n" + ReportNumber("pending", "%nResult") +
                      ReportText("failed", "$8") + "  ActionRequest 64\n" + ReportNumber("again", "%nResult") +
                      "  ScriptExit\n"));
    EngineOutcome out = Run();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(out.results["before"], "-1") << "nothing registered before the request";
    EXPECT_EQ(out.results["pending"], "-1");
    EXPECT_EQ(out.results["failed"], WineDir("install") + "\\kvdeferbad.dll");
    EXPECT_EQ(out.results["again"], "0") << "the list was emptied";
    for (const char* name : {"kvdefer1.dll", "kvdefer2.dll"})
        EXPECT_EQ(QueryData(std::string(kSelfRegKey) + "\\" + name, "Path").value_or("none"),
                  WineDir("install") + "\\" + name);
    EXPECT_FALSE(KeyExists(std::string(kSelfRegKey) + "\\kvdeferbad.dll"));
    forget();
}

// Operation 410 writes the registry entries of the components whose groups
// were transferred, each key and value recorded in the log; before a
// transfer it fails with -12.
TEST_F(SharedFiles, MediaRegistryEntriesAreWrittenPerComponent)
{
    const std::string key = "HKCU\\Software\\CorvaneEntries";
    run_wine({"reg", "delete", key, "/f"});
    data_.groups.push_back(Group("G", 0, 0, {File("", "a.txt", "a")}));
    data_.groups.push_back(Group("Unused", 0, 0, {File("", "b.txt", "b")}));
    data_.components.push_back(Component("Main", WineDir("install"), {"G"}));
    data_.textSubst.push_back({"<KVDIR>", 3, "C:\\Kv\\"});
    kvfmt::MediaSpecRegistryComponent main;
    main.component = "Main";
    main.groups = {"G"};
    kvfmt::MediaSpecRegistryKey k;
    k.path = "Software\\CorvaneEntries\\Main";
    // After substitution this holds a doubled backslash; the check below expects C:\Kv\app.exe
    // with a single one.
    k.defaultValue = "<KVDIR>\\app.exe";
    k.values = {{"Bin", 1, "0A0B0C"}, {"Text", 2, "<KVDIR>\\\\data"}, {"Number", 3, "77"}};
    main.keys[1].push_back(k);
    // "Other" is tied to "Unused", whose group no component transfers, so its key must not be
    // written.
    kvfmt::MediaSpecRegistryComponent other;
    other.component = "Other";
    other.groups = {"Unused"};
    kvfmt::MediaSpecRegistryKey ok;
    ok.path = "Software\\CorvaneEntries\\Other";
    other.keys[1].push_back(ok);
    data_.registry = {main, other};
    // The first RegApplyComponentEntries runs before any transfer and is expected to give -12.
    ASSERT_TRUE(Build(Prologue() + ".string szLog 260\n.segment main\n"
                      "  StringAssign &$22, \"data\"\n"
                      "  RegApplyComponentEntries \"\"\n" + ReportNumber("early", "%nResult") +
                      "  AppInfoSet \"Corvane\", \"EntriesTest\", \"1.0\", \"e.exe\"\n"
                      "  UninstallStart " + Literal(WineDir("logs")) + ", &$szLog, \"CorvaneEntriesTest\", 0\n" +
                      Transfer() + "  RegApplyComponentEntries \"\"\n" + ReportNumber("apply", "%nResult") +
                      "  ScriptExit\n"));
    EngineOutcome out = Run();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["early"], "-12");
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(out.results["apply"], "0");
    std::string mainKey = key + "\\Main";
    EXPECT_EQ(QueryData(mainKey, "").value_or("none"), "C:\\Kv\\app.exe") << "substituted, backslashes collapsed";
    EXPECT_EQ(QueryData(mainKey, "Bin").value_or("none"), "0A0B0C");
    EXPECT_EQ(QueryData(mainKey, "Text").value_or("none"), "C:\\Kv\\data");
    // The text "77" is stored as a number, which reg prints in hex as 0x4d.
    EXPECT_EQ(QueryData(mainKey, "Number").value_or("none"), "0x4d");
    EXPECT_FALSE(KeyExists(key + "\\Other")) << "its groups were not transferred";

    RunResult printed = run_host({KV_KVLOG, Dir("logs") + "/DeKvL1.kvu"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    // One CRK for the key and one SRK per named value, under HKEY_CURRENT_USER.
    size_t crk = 0, srk = 0;
    std::istringstream lines(printed.out);
    std::string line, kind;
    while (std::getline(lines, line)) {
        // A record header such as `kind "CRK" ...` sets kind to "CRK" including its quotes. Lines
        // after it that name the key under -2147483647 (HKEY_CURRENT_USER as a signed 32-bit
        // handle) are counted for that kind.
        if (line.rfind("kind ", 0) == 0) kind = line.substr(5, line.find(' ', 5) - 5);
        else if (line.find("-2147483647;Software\\\\CorvaneEntries\\\\Main") != std::string::npos) {
            if (kind == "\"CRK\"") ++crk;
            else if (kind == "\"SRK\"") ++srk;
        }
    }
    EXPECT_EQ(crk, 1u) << printed.out;
    EXPECT_EQ(srk, 3u) << printed.out;
    run_wine({"reg", "delete", key, "/f"});
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneEntriesTest",
              "/f"});
}

}  // namespace
}  // namespace kv::e2e

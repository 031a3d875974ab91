// The uninstall log written by a script run under Wine and read back on the
// host with the log store's reader, and the uninstaller registration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/uninstall_log.h"
#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// One log entry as LogGetOp reports it; items are collected one by one through AddItem.
struct Record {
    std::string kind, text;
    unsigned mask = 0;
    uint32_t number = 0;
    std::vector<std::string> items;
};

bool AddItem(void* context, const char* item, size_t length)
{
    // context is the &r.items passed to LogGetOp; exactly `length` bytes are copied from `item`.
    static_cast<std::vector<std::string>*>(context)->emplace_back(item, length);
    return true;
}

// Every record of the log at `path`, kind after kind; fails the test on a
// log the store refuses.
std::vector<Record> ReadLog(const std::string& path, kvfmt::LogHandle** keep = nullptr)
{
    std::string bytes = read_file(path);
    int error = 0;
    kvfmt::LogHandle* log =
        kvfmt::LogOpenBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    std::vector<Record> records;
    // EXPECT rather than ASSERT because the function returns a value; a refused log yields an
    // empty list.
    EXPECT_NE(log, nullptr) << "log refused: " << error << " " << kvfmt::LogErrorMessage(error);
    if (!log) return records;
    EXPECT_EQ(kvfmt::LogSetCmd(log, ""), 0);
    // The first call asks for kLogGetFirst and each later one for kLogGetNext, until a non-zero
    // return ends the walk.
    for (int which = kvfmt::kLogGetFirst;; which = kvfmt::kLogGetNext) {
        Record r;
        // Both buffers start empty, so a record that sets no kind or text reads as "".
        char kind[256] = "", text[kvfmt::kLogTextBuffer] = "";
        int got = kvfmt::LogGetOp(log, kind, sizeof kind, &r.mask, text, sizeof text, &r.number, AddItem, &r.items,
                                  which);
        if (got != 0) break;
        r.kind = kind;
        r.text = text;
        records.push_back(r);
    }
    // With `keep` the caller owns the open handle and must call LogDestroy, as the first test does
    // after its LogQueryInfo calls.
    if (keep) *keep = log;
    else kvfmt::LogDestroy(log);
    return records;
}

const Record* Find(const std::vector<Record>& records, const std::string& kind, const std::string& text = "")
{
    // An empty `text` matches any text, so Find(records, "URK") finds the first record of that
    // kind.
    for (const Record& r : records)
        if (r.kind == kind && (text.empty() || r.text == text)) return &r;
    return nullptr;
}

class UninstallLogRun : public ScriptRun {
protected:
    // The 25 predefined strings (SRCDIR ...) come first, so the script's own
    // strings start empty at index 25.
    static std::string Predefined()
    {
        std::string s;
        // The 25 declarations fill string indices 0–24, which is why the tests read szName as
        // strings[25].
        for (int i = 0; i < 25; ++i) s += ".string 260\n";
        return s;
    }
};

TEST_F(UninstallLogRun, ScriptWritesALogTheHostReadsBack)
{
    // Neither logs nor logs/deep exists yet; UninstallStart creates both, and the CDR checks below
    // expect one record per level.
    std::string logDir = work_ + "/logs/deep";
    std::string iniPath = work_ + "/app.ini";
    // $14 is one of the predefined strings; the registry check at the end shows its value is
    // written into UninstallString.
    std::string src = Predefined() + R"(
.string szName 260
.number nResult
.number n1
.number n2
.number n3
.number n4
.segment main
  AppInfoSet "Corvane", "Demo", "1.0", "DemoKey"
  NumberAssign &%n1, %nResult
  StringAssign &$14, "C:\\MY WINDOWS\\KVUNINST.EXE"
  UninstallStart )" + Literal(to_wine_path(logDir)) + R"(, &$szName, "CorvaneDemoTest", 0
  NumberAssign &%n2, %nResult
  IniStringWrite )" + Literal(to_wine_path(iniPath)) + R"(, "app", "name", "Demo"
  IniLineAdd )" + Literal(to_wine_path(iniPath)) + R"(, "boot", "device", "a.drv"
  IniLineReplace )" + Literal(to_wine_path(iniPath)) + R"(, "boot", "device", "a.drv", "a.drv,b.drv"
  UninstallLogPath "C:\\Program Files\\Demo\\cache"
  NumberAssign &%n3, %nResult
  ScriptExit
)";
    RunOutcome out = Run(Assemble(src));
    ASSERT_TRUE(out.loaded);
    EXPECT_EQ(out.numbers[1], 0) << "AppInfoSet";
    EXPECT_EQ(out.numbers[2], 0) << "UninstallStart";
    EXPECT_EQ(out.numbers[3], 0) << "UninstallLogPath";
    // The log took the first free number in the log directory, and its path
    // came back into the name variable.
    std::string expectedWine = to_wine_path(logDir) + "\\DeKvL1.kvu";
    EXPECT_EQ(out.strings[25], expectedWine);
    ASSERT_TRUE(fs::exists(logDir + "/DeKvL1.kvu"));

    kvfmt::LogHandle* log = nullptr;
    std::vector<Record> records = ReadLog(logDir + "/DeKvL1.kvu", &log);
    ASSERT_NE(log, nullptr);
    char value[256];
    // Info 1 returns its length, 4 for "Demo", the product name given to AppInfoSet; info 11 gives
    // back the key passed to UninstallStart.
    EXPECT_EQ(kvfmt::LogQueryInfo(log, 1, value, sizeof value), 4);
    EXPECT_STREQ(value, "Demo");
    kvfmt::LogQueryInfo(log, 11, value, sizeof value);
    EXPECT_STREQ(value, "CorvaneDemoTest");
    kvfmt::LogDestroy(log);

    // Both directories UninstallStart created are recorded.
    EXPECT_NE(Find(records, "CDR", to_wine_path(work_ + "/logs")), nullptr);
    EXPECT_NE(Find(records, "CDR", to_wine_path(logDir)), nullptr);
    EXPECT_NE(Find(records, "URK"), nullptr);
    EXPECT_NE(Find(records, "MRK"), nullptr);
    EXPECT_NE(Find(records, "DSR", "C:\\Program Files\\Demo\\cache"), nullptr);
    // Every successful INI change leaves a record; the replacement records
    // only what it added.
    std::vector<std::vector<std::string>> ini;
    // Each INI record becomes its items plus its number, all of which must point at app.ini.
    for (const Record& r : records) {
        if (r.kind != "INI") continue;
        EXPECT_EQ(r.text, to_wine_path(work_ + "/app.ini"));
        ini.push_back(r.items);
        ini.back().push_back(std::to_string(r.number));
    }
    std::vector<std::vector<std::string>> expected = {
        {"app", "name", "Demo", "96"}, {"boot", "device", "a.drv", "96"}, {"boot", "device", "b.drv", "96"}};
    EXPECT_EQ(ini, expected);
    // Each change is followed by its component tag.
    EXPECT_NE(Find(records, "CMPT"), nullptr);

    // The host tool prints the same records.
    RunResult printed = run_host({KV_KVLOG, logDir + "/DeKvL1.kvu"});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_NE(printed.out.find("list [\"app\", \"name\", \"Demo\"]"), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("kind \"DSR\""), std::string::npos);

    // The uninstaller (UNINST, quoted for its blank) is registered with the log path.
    RunResult reg = run_wine({"reg", "query",
                              "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneDemoTest", "/v",
                              "UninstallString"});
    // The path is quoted because "MY WINDOWS" has a blank; -f and the log path follow directly.
    EXPECT_NE(reg.out.find("\"C:\\MY WINDOWS\\KVUNINST.EXE\" -f" + expectedWine), std::string::npos) << reg.out;
    // The key is deleted so later runs of these tests start without it.
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneDemoTest", "/f"});
}

TEST_F(UninstallLogRun, RerunMergesIntoTheEarlierLog)
{
    std::string ini = Literal(to_wine_path(work_ + "/app.ini"));
    // With reuse, lstrcpyA puts "DeKvL1.kvu" into szName before UninstallStart, so the second run
    // is pointed at the first run's log.
    auto script = [&](bool reuse, const std::string& key, const std::string& value) {
        std::string src = Predefined() + R"(
.string szName 260
.number nResult
.number n1
.library Copy "KERNEL32" "lstrcpyA" (&string, string) returns=0
.segment main
  AppInfoSet "Corvane", "Demo", "1.0", "DemoKey"
)";
        if (reuse) src += "  LibraryCall Copy, &$szName, \"DeKvL1.kvu\"\n";
        src += "  UninstallStart " + Literal(to_wine_path(work_)) + ", &$szName, \"CorvaneMergeTest\", 0\n"
               "  NumberAssign &%n1, %nResult\n"
               "  IniStringWrite " + ini + ", \"app\", " + Literal(key) + ", " + Literal(value) + "\n"
               "  IniStringWrite " + ini + ", \"app\", \"name\", \"Demo\"\n"
               "  ScriptExit\n";
        return Assemble(src);
    };
    RunOutcome first = Run(script(false, "first", "1"));
    ASSERT_EQ(first.numbers[27], 0);
    std::string log = work_ + "/DeKvL1.kvu";
    ASSERT_TRUE(fs::exists(log));
    // The first log is made read-only so the check at the end can show its attributes are restored
    // after the merge.
    fs::permissions(log, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);  // read-only under Wine

    RunOutcome second = Run(script(true, "second", "2"));
    ASSERT_EQ(second.numbers[27], 0);
    EXPECT_EQ(second.strings[25], to_wine_path(log)) << "the name keeps the earlier log's path";
    EXPECT_FALSE(fs::exists(work_ + "/DeKvL2.kvu")) << "the new log was renamed to the earlier name";

    std::vector<std::string> keys;
    for (const Record& r : ReadLog(log))
        if (r.kind == "INI") keys.push_back(r.items.at(1));
    // The new records first, then the earlier ones; name=Demo, which both
    // runs wrote, only once.
    EXPECT_EQ(keys, (std::vector<std::string>{"second", "first", "name"}));
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::owner_write, fs::perms::none)
        << "the earlier log's attributes are put back";
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneMergeTest", "/f"});
}

TEST_F(UninstallLogRun, OutsideLibraryIsUsedOnlyWhenComplete)
{
    struct Case {
        const char* library;
        bool used;
    } cases[] = {{"kvlog_complete.dll", true}, {"kvlog_incomplete.dll", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // overwrite_existing lets the second case replace the first case's library under the same
        // name.
        fs::copy_file(bin(c.library), work_ + "/_KVLOG.DLL", fs::copy_options::overwrite_existing);
        // Leftovers from the previous case are removed; fs::remove does not throw when the file is
        // absent.
        fs::remove(work_ + "/DeKvL1.kvu");
        fs::remove(work_ + "/DeKvL1.kvu.outside");
        std::string src = Predefined() + R"(
.string szName 260
.number nResult
.number n1
.segment main
  AppInfoSet "Corvane", "Demo", "1.0", "DemoKey"
  UninstallStart )" + Literal(to_wine_path(work_)) + R"(, &$szName, "CorvaneOutsideTest", 0
  NumberAssign &%n1, %nResult
  UninstallLogPath "C:\\Demo"
  ScriptExit
)";
        RunOutcome out = Run(Assemble(src));
        ASSERT_TRUE(out.loaded);
        EXPECT_EQ(out.numbers[26], 0);
        // The .outside file appears only with the complete library, yet step 811 expects the DSR
        // record in both cases.
        EXPECT_EQ(fs::exists(work_ + "/DeKvL1.kvu.outside"), c.used);
        EXPECT_NE(Find(ReadLog(work_ + "/DeKvL1.kvu"), "DSR", "C:\\Demo"), nullptr);
    }
    run_wine({"reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneOutsideTest", "/f"});
}

TEST_F(UninstallLogRun, StartRefusedWithoutProductInformation)
{
    std::string src = Predefined() + R"(
.string szName 260
.number nResult
.number n1
.segment main
  UninstallStart )" + Literal(to_wine_path(work_)) + R"(, &$szName, "Key", 0
  NumberAssign &%n1, %nResult
  ScriptExit
)";
    RunOutcome out = Run(Assemble(src));
    ASSERT_TRUE(out.loaded);
    // Without AppInfoSet the start returns -1 and no log file is created.
    EXPECT_EQ(out.numbers[1], -1);
    EXPECT_FALSE(fs::exists(work_ + "/DeKvL1.kvu"));
}

}  // namespace
}  // namespace kv::e2e

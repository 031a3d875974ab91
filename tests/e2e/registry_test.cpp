// Registry built-ins run by scripts under Wine, checked on the host with
// `reg query` / `reg export` on the test prefix's real registry, and the
// uninstall log they leave read back with kvlog.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "script_run.h"
#include "wine_session.h"

namespace kv::e2e {
namespace {


// Holds one value as `reg query` prints it: the type column (such as REG_SZ) and the data column,
// both as plain text; `data` stays empty when the line has no data column.
struct RegValue {
    std::string type, data;
};

// One value as `reg query` prints it ("" for the default value), or nothing.
std::optional<RegValue> Query(const std::string& key, const std::string& name)
{
    // `/ve` asks for the default (unnamed) value and `/v name` for a named one, so an empty `name`
    // always means the default value.
    std::vector<std::string> argv{"reg", "query", key};
    if (name.empty()) argv.push_back("/ve");
    else argv.insert(argv.end(), {"/v", name});
    RunResult r = run_wine(argv);
    // A missing key or value makes `reg query` exit non-zero, and that gives nothing rather than
    // an empty value.
    if (r.exit_code != 0) return std::nullopt;
    std::istringstream lines(r.out);
    std::string line;
    // `reg query` shows the default value under the name "(Default)", so that is the name the
    // lines are matched against.
    std::string shown = name.empty() ? "(Default)" : name;
    while (std::getline(lines, line)) {
        // The output has Windows line endings; without this, the data of the last column would end
        // in a carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Value lines are four spaces, the name, four spaces, the type, four spaces and the data;
        // for example "    Dw    REG_DWORD    0x7b" gives type REG_DWORD and data 0x7b.
        std::string prefix = "    " + shown + "    ";
        // `rfind(prefix, 0)` only checks for a match at position 0, so this is a starts-with test
        // that skips the key header and other values.
        if (line.rfind(prefix, 0) != 0) continue;
        std::string rest = line.substr(prefix.size());
        size_t sp = rest.find("    ");
        RegValue v;
        v.type = rest.substr(0, sp);
        // With no second separator, the whole rest is taken as the type and the data is left
        // empty.
        v.data = sp == std::string::npos ? "" : rest.substr(sp + 4);
        return v;
    }
    return std::nullopt;
}

// Existence is judged only by the exit code of a query on the key itself.
bool KeyExists(const std::string& key) { return run_wine({"reg", "query", key}).exit_code == 0; }
// The result is ignored, so deleting a key that is not there is harmless; `/f` stops `reg` from
// asking for confirmation.
void DeleteKey(const std::string& key) { run_wine({"reg", "delete", key, "/f"}); }

// A script of numbered statements: each statement's result goes to its own
// number variable, so the run reports every result.
struct Steps {
    std::vector<std::string> statements;
    std::string strings;  // declared after the 25 predefined strings
    std::string numbers;  // declared after the results
    // Returns the 1-based position of the statement, which is also the number of its `r` variable
    // and its index in the run's numbers, because `nResult` is number 0.
    int Add(const std::string& statement)
    {
        statements.push_back(statement);
        return static_cast<int>(statements.size());
    }
    std::string Source() const
    {
        std::string s;
        // These 25 placeholders fill string indices 0 to 24, so the first string a test declares
        // in `strings` is string 25, the next 26, and so on.
        for (int i = 0; i < 25; ++i) s += ".string 260\n";
        s += strings + ".number nResult\n";
        // Declaring r1..rN right after nResult puts them at numbers 1..N; any `numbers` a test
        // adds follow at N+1, N+2 and so on.
        for (size_t i = 0; i < statements.size(); ++i) s += ".number r" + std::to_string(i + 1) + "\n";
        s += numbers;
        s += ".segment main\n";
        for (size_t i = 0; i < statements.size(); ++i)
            s += "  " + statements[i] + "\n  NumberAssign &%r" + std::to_string(i + 1) + ", %nResult\n";
        s += "  ScriptExit\n";
        return s;
    }
};

// Each test works under its own key below HKEY_CURRENT_USER\Software, removed
// before and after it (tests run in parallel).
class RegistryRun : public ScriptRun {
protected:
    // Deletes whatever an earlier or interrupted run left under the key, so the test starts from
    // an absent key.
    void Use(const std::string& key)
    {
        key_ = key;
        DeleteKey(key_);
    }
    void TearDown() override
    {
        // Only a test that called Use has a key to remove.
        if (!key_.empty()) DeleteKey(key_);
    }
    // A key in `reg` command form (root abbreviation first); it stays empty when Use was never
    // called.
    std::string key_;
};

// Every key and value operation under a chosen root, read back from the
// host: the results, the values and their types as the registry holds them.
TEST_F(RegistryRun, KeysAndTypedValuesUnderTheChosenRoot)
{
    // The script's paths are relative to the root set by its first statement, 0x80000001
    // (HKEY_CURRENT_USER), so "Software\\CorvaneRegTest" in the script names this same key.
    Use("HKCU\\Software\\CorvaneRegTest");
    Steps s;
    s.strings = ".string sText 260\n.string sData 260\n.string sLong 2100\n";
    s.numbers = ".number nType\n.number nSize\n";
    // `step` is the value Add returned and `result` is the expected nResult; an empty `what` marks
    // a preparing statement whose result is not checked.
    struct Expect {
        int step;
        long result;
        const char* what;
    };
    std::vector<Expect> expect = {
        {s.Add("RegRootSet 0x80000001"), 0, "HKCU"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegTest\\\\A\\\\B\""), 0, "create nested"},
        {s.Add("RegKeyCreateWithClass \"\\\\Software\\\\CorvaneRegTest\\\\C\", \"MyClass\""), 0, "one leading backslash"},
        {s.Add("RegDefaultValueSet \"Software\\\\CorvaneRegTest\", \"top\""), 0, "default"},
        {s.Add("RegDefaultValueSetQuiet \"Software\\\\CorvaneRegTest\\\\A\", \"quiet\""), 0, "default quiet"},
        {s.Add("RegDefaultValueGet \"Software\\\\CorvaneRegTest\", &$sText"), 0, "default read"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Sz\", 1, \"text\", 0"), 0, "REG_SZ"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Exp\", 2, \"%WINDIR%\\\\x\", 0"), 0, "REG_EXPAND_SZ"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Dw\", 4, \"123\", 0"), 0, "REG_DWORD"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Be\", 5, \"258\", 0"), 0, "REG_DWORD_BIG_ENDIAN"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Bin\", 3, \"ABCD\", 3"), 0, "REG_BINARY, 3 bytes"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\\\\New\", \"\", 1, \"unnamed\", 0"), 0, "empty name: default"},
        {s.Add("RegValueGet \"Software\\\\CorvaneRegTest\", \"Dw\", &%nType, &$sData, &%nSize"), 0, "read DWORD"},
        {s.Add("RegKeyExists \"Software\\\\CorvaneRegTest\\\\A\\\\B\""), 1, "exists"},
        {s.Add("RegKeyExists \"Software\\\\CorvaneRegTest\\\\Missing\""), -1, "missing"},
        {s.Add("RegValueDelete \"Software\\\\CorvaneRegTest\", \"Sz\""), 0, "value delete"},
        {s.Add("RegValueDelete \"Software\\\\CorvaneRegTest\", \"\""), -1, "value delete needs a name"},
        {s.Add("RegKeyDelete \"Software\\\\CorvaneRegTest\\\\A\""), 0, "delete nested"},
        {s.Add("RegNoOp \"x\", 0"), -1, "no-op"},
        // Bad input: refused, nothing written.
        {s.Add("RegKeyCreate \"\""), -1, "empty key"},
        {s.Add("RegKeyCreate \"\\\\\\\\Software\\\\CorvaneRegTest\\\\Two\""), -1, "two leading backslashes"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegTest\\\\\\\\Gap\""), -1, "empty name inside"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegTest\\\\HKEY_CLASSES_ROOT\\\\x\""), -1, "names the root"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegTest\\\\" + std::string(256, 'k') + "\""), -1, "name of 256"},
        {s.Add("StringAssign &$sLong, \"Software\\\\CorvaneRegTest\\\\" + std::string(200, 'k') + "\""), 0, ""},
        {s.Add("StringAppend &$sLong, \"\\\\" + std::string(200, 'l') + "\\\\" + std::string(200, 'm') + "\""), 0, ""},
        {s.Add("StringAppend &$sLong, \"\\\\" + std::string(200, 'n') + "\\\\" + std::string(200, 'o') + "\""), 0, ""},
        {s.Add("RegKeyCreate $sLong"), -1, "path over 1023 (1029)"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"" + std::string(256, 'v') + "\", 1, \"x\", 0"), -1,
         "value name of 256"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Link\", 6, \"x\", 0"), -1, "REG_LINK not listed"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"Qw\", 11, \"1\", 0"), -1, "REG_QWORD not listed"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegTest\", \"NotNum\", 4, \"12x\", 0"), -1, "not a number"},
        {s.Add("RegRootSet 0x80000009"), -1, "unknown root"},
        {s.Add("RegRootSet 5"), -1, "not a root"},
    };
    // Every statement runs in one script run, in order, so later statements see what earlier ones
    // wrote or refused.
    RunOutcome out = Run(Assemble(s.Source()));
    ASSERT_TRUE(out.loaded);
    for (const Expect& e : expect) {
        // This skips the StringAssign and StringAppend steps that build the long path.
        if (!*e.what) continue;  // a preparing statement
        EXPECT_EQ(out.numbers[e.step], e.result) << e.what;
    }
    // sText is string 25 and receives the default value written by step 4.
    EXPECT_EQ(out.strings[25], "top");
    // sData is string 26 and receives the Dw value as text.
    EXPECT_EQ(out.strings[26], "123");
    // There are 34 statements, so nType is number 35 and nSize is number 36; the DWORD reads back
    // as type 4 and 4 bytes.
    const int nType = static_cast<int>(s.statements.size()) + 1, nSize = nType + 1;
    EXPECT_EQ(out.numbers[nType], 4) << "REG_DWORD";
    EXPECT_EQ(out.numbers[nSize], 4);

    std::string k = key_;
    // An ASSERT inside the lambda only leaves the lambda, so the later checks still run when one
    // value is missing.
    auto expectValue = [&](const std::string& key, const std::string& name, const std::string& type,
                           const std::string& data) {
        std::optional<RegValue> v = Query(key, name);
        ASSERT_TRUE(v.has_value()) << key << " " << name;
        EXPECT_EQ(v->type, type) << name;
        EXPECT_EQ(v->data, data) << name;
    };
    expectValue(k, "", "REG_SZ", "top");
    expectValue(k, "Exp", "REG_EXPAND_SZ", "%WINDIR%\\x");
    // `reg query` shows DWORDs in hex: 123 is 0x7b.
    expectValue(k, "Dw", "REG_DWORD", "0x7b");
    // Only the first 3 bytes of "ABCD" are stored because the size argument is 3; they are the
    // ASCII codes of A, B and C.
    expectValue(k, "Bin", "REG_BINARY", "414243");
    expectValue(k + "\\New", "", "REG_SZ", "unnamed");
    EXPECT_FALSE(Query(k, "Sz").has_value()) << "deleted";
    EXPECT_FALSE(KeyExists(k + "\\A")) << "deleted with its subkey";
    EXPECT_TRUE(KeyExists(k + "\\C"));
    EXPECT_FALSE(KeyExists(k + "\\Two"));
    EXPECT_FALSE(KeyExists(k + "\\Gap"));
    EXPECT_FALSE(KeyExists(k + "\\HKEY_CLASSES_ROOT"));
    // The long path is built from names of 200 characters, under the 256 limit, so only its total
    // length is refused; had it been cut short, this first component would exist.
    EXPECT_FALSE(KeyExists(k + "\\" + std::string(200, 'k'))) << "never cut to a shorter path";
    EXPECT_FALSE(Query(k, "Link").has_value());
    EXPECT_FALSE(Query(k, "NotNum").has_value());
    // The big-endian number is stored with its most significant byte first.
    RunResult exported = run_wine({"reg", "export", k, to_wine_path(work_ + "/export.reg"), "/y"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    std::string text = read_file(work_ + "/export.reg");
    std::string ascii;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\0' && static_cast<unsigned char>(text[i]) < 0x80) ascii += text[i];
    // 258 is 0x102, so with the most significant byte first the four bytes are 00,00,01,02 under
    // type 5.
    EXPECT_NE(ascii.find("\"Be\"=hex(5):00,00,01,02"), std::string::npos) << ascii;
}

// The record lines kvlog prints for one kind.
std::vector<std::string> KindRecords(const std::string& printed, const std::string& kind)
{
    // Collects the "  record " lines that follow a "kind" header for `kind`, up to the next "kind"
    // header.
    std::vector<std::string> records;
    std::istringstream lines(printed);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // Every "kind " line resets `inside`; the closing quote and space in the pattern keep a
        // kind such as "CRKX" from matching "CRK".
        if (line.rfind("kind ", 0) == 0) inside = line.rfind("kind \"" + kind + "\" ", 0) == 0;
        else if (inside && line.rfind("  record ", 0) == 0) records.push_back(line);
    }
    return records;
}

// Every recorded change leaves exactly one record in the uninstall log, the
// quiet and unnamed writes none; a remote connection to a computer that does
// not exist fails and leaves the local root in force; the application's
// App Paths, uninstall display name and product-key values.
TEST_F(RegistryRun, ChangesAreLoggedAndRemoteFailureKeepsTheLocalRoot)
{
    // Only this HKCU key belongs to key_; the HKLM keys below are outside it, so the test deletes
    // them itself.
    Use("HKCU\\Software\\CorvaneRegLogTest");
    const std::string appPaths = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    const std::string uninstall = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneRegLog";
    // The App Paths keys are removed first so that the values checked later can only come from
    // this run.
    DeleteKey(appPaths + "kvrega.exe");
    DeleteKey(appPaths + "kvregb.exe");
    Steps s;
    s.strings = ".string szName 260\n.string sText 260\n.string sData 260\n";
    s.numbers = ".number nType\n.number nSize\n";
    struct Expect {
        int step;
        long result;
        const char* what;
    };
    std::vector<Expect> expect = {
        {s.Add("AppInfoSet \"Corvane\", \"RegLog\", \"1.0\", \"kvrega.exe;kvregb.exe\""), 0, "AppInfoSet"},
        {s.Add("UninstallStart " + Literal(to_wine_path(work_)) + ", &$szName, \"CorvaneRegLog\", 0"), 0, "log"},
        {s.Add("RegRootSet 0x80000001"), 0, "HKCU"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegLogTest\\\\Logged\""), 0, "CRK"},
        {s.Add("RegDefaultValueSet \"Software\\\\CorvaneRegLogTest\\\\Default\", \"d\""), 0, "CRK"},
        {s.Add("RegDefaultValueSetQuiet \"Software\\\\CorvaneRegLogTest\\\\Quiet\", \"q\""), 0, "no record"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegLogTest\\\\Logged\", \"V\", 1, \"x\", 0"), 0, "SRK"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegLogTest\\\\Unnamed\", \"\", 1, \"y\", 0"), 0, "no record"},
        {s.Add("RegKeyCreate \"\""), -1, "refused: no record"},
        {s.Add("RegRemoteConnect \"KVNOSUCHHOST\", 0x80000002"), -1, "no such computer"},
        {s.Add("RegRemoteConnect \"KVNOSUCHHOST\", 0x80000001"), -1, "root not remote-capable"},
        {s.Add("RegRemoteConnect \"\", 0x80000002"), -1, "no computer"},
        {s.Add("RegRemoteDisconnect"), -1, "not connected"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegLogTest\\\\AfterRemote\""), 0, "local root still HKCU"},
        {s.Add("AppPathSet 2, \"C:\\\\P\\\\kvrega.exe\""), 0, "App Paths default for each program"},
        {s.Add("AppPathSet 1, \"C:\\\\P\""), 0, "App Paths Path"},
        {s.Add("AppPathSet 3, \"Corvane Reg Log\""), 0, "display name"},
        {s.Add("AppPathGet 2, &$sText"), 0, "read back"},
        {s.Add("AppPathSet 4, \"x\""), -1, "unknown selector"},
        {s.Add("AppValueSet \"Build\", 4, \"42\", 0"), 0, "product key value"},
        {s.Add("AppValueGet \"Build\", &%nType, &$sData, &%nSize"), 0, "product key value read"},
    };
    RunOutcome out = Run(Assemble(s.Source()));
    ASSERT_TRUE(out.loaded);
    // Every entry here has a label, so all the results are checked.
    for (const Expect& e : expect) EXPECT_EQ(out.numbers[e.step], e.result) << e.what;
    // szName is string 25, so sText (string 26) holds the App Paths default that AppPathGet 2
    // read, and sData (string 27) holds the product-key value.
    EXPECT_EQ(out.strings[26], "C:\\P\\kvrega.exe");
    EXPECT_EQ(out.strings[27], "42");

    std::string k = key_;
    EXPECT_TRUE(KeyExists(k + "\\AfterRemote")) << "written under the local HKEY_CURRENT_USER";
    EXPECT_EQ(Query(appPaths + "kvrega.exe", "").value_or(RegValue{}).data, "C:\\P\\kvrega.exe");
    // AppPathSet 2 was given only kvrega.exe's path, yet kvregb.exe, the other program listed in
    // AppInfoSet, gets its own name in the same folder.
    EXPECT_EQ(Query(appPaths + "kvregb.exe", "").value_or(RegValue{}).data, "C:\\P\\kvregb.exe");
    EXPECT_EQ(Query(appPaths + "kvregb.exe", "Path").value_or(RegValue{}).data, "C:\\P");
    EXPECT_EQ(Query(uninstall, "DisplayName").value_or(RegValue{}).data, "Corvane Reg Log");
    // The product key is made of the company, product and version given to AppInfoSet.
    EXPECT_EQ(Query("HKLM\\Software\\Corvane\\RegLog\\1.0", "Build").value_or(RegValue{}).type, "REG_DWORD");

    RunResult printed = run_host({KV_KVLOG, work_ + "/DeKvL1.kvu"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    std::vector<std::string> crk = KindRecords(printed.out, "CRK");
    std::vector<std::string> srk = KindRecords(printed.out, "SRK");
    // HKEY_CURRENT_USER is -2147483647: Logged, Default and AfterRemote, once each.
    ASSERT_EQ(crk.size(), 3u) << printed.out;
    EXPECT_NE(crk[0].find("text \"-2147483647;Software\\\\CorvaneRegLogTest\\\\Logged\""), std::string::npos) << crk[0];
    EXPECT_NE(crk[1].find("Default"), std::string::npos) << crk[1];
    EXPECT_NE(crk[2].find("AfterRemote"), std::string::npos) << crk[2];
    ASSERT_EQ(srk.size(), 1u) << printed.out;
    // Flag 0 here is a write under the local root; compare flag 16 for a connected root in the
    // next test.
    EXPECT_NE(srk[0].find("number 0 list [\"-2147483647;Software\\\\CorvaneRegLogTest\\\\Logged\", \"V\"]"),
              std::string::npos)
        << srk[0];

    // TearDown removes only key_, so the HKLM keys this run created are deleted here.
    DeleteKey(appPaths + "kvrega.exe");
    DeleteKey(appPaths + "kvregb.exe");
    DeleteKey(uninstall);
    DeleteKey("HKLM\\Software\\Corvane\\RegLog");
}

// A connection to the local computer by its name goes through the remote
// path: the current root becomes the connected root, changes are recorded
// with flag 16 and the computer's name, the local-only operations are
// refused, and after the disconnection the root is HKEY_CLASSES_ROOT.
TEST_F(RegistryRun, ConnectedRootIsRecordedWithTheComputerName)
{
    // The connection below uses root 0x80000002 (HKEY_LOCAL_MACHINE), so the script's relative
    // paths land under this HKLM key.
    Use("HKLM\\Software\\CorvaneRegRemoteTest");
    RunResult name = run_wine({"cmd", "/c", "echo %COMPUTERNAME%"});
    // `cmd` expands the variable; only the first line is kept, without its line ending.
    std::string computer = name.out.substr(0, name.out.find_first_of("\r\n"));
    ASSERT_FALSE(computer.empty());
    Steps s;
    s.strings = ".string szName 260\n";
    struct Expect {
        int step;
        long result;
        const char* what;
    };
    std::vector<Expect> expect = {
        {s.Add("AppInfoSet \"Corvane\", \"RegRemote\", \"1.0\", \"r.exe\""), 0, "AppInfoSet"},
        {s.Add("UninstallStart " + Literal(to_wine_path(work_)) + ", &$szName, \"CorvaneRegRemote\", 0"), 0, "log"},
        {s.Add("RegRemoteConnect " + Literal(computer) + ", 0x80000002"), 0, "connect"},
        {s.Add("RegRemoteConnect " + Literal(computer) + ", 0x80000002"), -6, "already connected"},
        {s.Add("RegRootSet 0x80000001"), -1, "no root change while connected"},
        {s.Add("AppInfoSet \"Corvane\", \"RegRemote\", \"1.0\", \"r.exe\""), -1, "no AppInfoSet"},
        {s.Add("AppPathSet 1, \"C:\\\\R\""), -1, "no AppPathSet"},
        {s.Add("RegKeyCreate \"Software\\\\CorvaneRegRemoteTest\\\\Remote\""), 0, "created on the root"},
        {s.Add("RegValueSet \"Software\\\\CorvaneRegRemoteTest\\\\Remote\", \"V\", 1, \"x\", 0"), 0, "set"},
        {s.Add("RegRemoteDisconnect"), 0, "disconnect"},
        {s.Add("RegRemoteDisconnect"), -1, "not connected"},
        {s.Add("RegKeyExists \"Software\\\\CorvaneRegRemoteTest\\\\Remote\""), -1, "root is HKCR again"},
    };
    RunOutcome out = Run(Assemble(s.Source()));
    ASSERT_TRUE(out.loaded);
    for (const Expect& e : expect) EXPECT_EQ(out.numbers[e.step], e.result) << e.what;
    // The connection was to this computer, so the key written through it is in the prefix's own
    // HKEY_LOCAL_MACHINE.
    EXPECT_TRUE(KeyExists(key_ + "\\Remote"));

    RunResult printed = run_host({KV_KVLOG, work_ + "/DeKvL1.kvu"});
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    std::vector<std::string> crk = KindRecords(printed.out, "CRK");
    std::vector<std::string> srk = KindRecords(printed.out, "SRK");
    // -2147483646 is 0x80000002 read as a signed 32-bit number, the root the records carry.
    const std::string keyText = "\"-2147483646;Software\\\\CorvaneRegRemoteTest\\\\Remote\"";
    ASSERT_EQ(crk.size(), 1u) << printed.out;
    // A connected root adds flag 16 to the record and appends the computer's name to its list.
    EXPECT_NE(crk[0].find("number 16 list [" + keyText + ", \"" + computer + "\"]"), std::string::npos) << crk[0];
    ASSERT_EQ(srk.size(), 1u) << printed.out;
    EXPECT_NE(srk[0].find("number 16 list [" + keyText + ", \"V\", \"" + computer + "\"]"), std::string::npos)
        << srk[0];
    // These HKLM keys lie outside key_, so they are removed here.
    DeleteKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CorvaneRegRemote");
    DeleteKey("HKLM\\Software\\Corvane\\RegRemote");
}

}  // namespace
}  // namespace kv::e2e

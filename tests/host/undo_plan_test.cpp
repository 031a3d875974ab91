// The uninstaller's plan: order of undo steps, the safety rules for paths
// and registry keys, merged logs, component removal, and logs that must be
// refused whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/uninstall_log.h"
#include "uninst/undo_plan.h"

using namespace kvfmt;
using kvun::Step;

namespace {

// One record as the engine writes it: the mask picks the fields stored, with bit 1 for the text
// and bit 4 for the item list, as the tag built in Write shows, and the number goes in whatever
// the mask.
struct Rec {
    std::string kind;
    unsigned mask;
    std::string text;
    uint32_t number;
    std::vector<std::string> items;
};

// Each test gets its own temporary directory and a PlanContext whose Windows and system
// directories are fixed. The path safety cases are judged against those two directories.
class UndoPlan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and different tests out of each
        // other's directories, so one test's log is never read by another.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("undo_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ctx_.windowsDir = "C:\\windows";
        ctx_.systemDir = "C:\\windows\\system32";
        // Every test writes and plans from this one log path, so each Write replaces the previous
        // log whole.
        ctx_.logPath = (dir_ / "DeKvL1.kvu").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes a log the way the engine does: records, their component tags,
    // the information slots.
    void Write(const std::vector<Rec>& records, const std::string& component = "Program")
    {
        // Mode 3 opens for writing, the mode every writing test here uses; mode 5 reads.
        LogHandle* log = LogCreate(0, ctx_.logPath.c_str(), 3);
        ASSERT_NE(log, nullptr);
        for (const Rec& r : records) {
            std::vector<const char*> items;
            for (const std::string& i : r.items) items.push_back(i.c_str());
            // Items are passed as an array of C strings that point into r.items, which outlives
            // the call.
            ASSERT_EQ(LogAddOp(log, r.kind.c_str(), r.mask, r.text.c_str(), r.number, items.data(), items.size()), 0);
            // The tag repeats the record as kind;text;mask;number; followed by each item and a
            // ';'. The text is left empty when mask bit 1 is clear, and items are added only with
            // bit 4. For example, {"CF", 3, "C:\\Acme\\ok.txt", 0} gives
            // "CF;C:\\Acme\\ok.txt;3;0;".
            std::string line = r.kind + ";" + ((r.mask & 1) ? r.text : "") + ";" + std::to_string(r.mask) + ";" +
                               std::to_string(r.number) + ";";
            if (r.mask & 4)
                for (const std::string& i : r.items) line += i + ";";
            std::string tag = "media:" + component + ":" + line;
            // A CMPT record right after each record ties it to its component. The component
            // selection in the plan reads these tags, with a "media:component:" prefix before the
            // record line.
            ASSERT_EQ(LogAddOp(log, "CMPT", 1, tag.c_str(), 0, nullptr, 0), 0);
        }
        // The plan builds its names from these slots. Slots 9, 1 and 2 give the product key
        // Software\Acme\Notes\1.0, and slot 11 gives the uninstall registration name AcmeNotes.
        LogSetInfo(log, 1, "Notes");
        LogSetInfo(log, 2, "1.0");
        LogSetInfo(log, 4, "\x02");
        LogSetInfo(log, 9, "Acme");
        LogSetInfo(log, 11, "AcmeNotes");
        // Slot 8, the program names, is written only when a test sets it, so the other tests get
        // no App Paths steps.
        if (!programNames_.empty()) LogSetInfo(log, 8, programNames_.c_str());
        // EXPECT rather than ASSERT, so a failed save still reaches LogDestroy and the handle is
        // released.
        EXPECT_EQ(LogSave(log, nullptr), 0);
        LogDestroy(log);
    }

    // Turns each action into its Describe text, so a whole plan can be compared with one vector of
    // expected lines.
    std::vector<std::string> Steps(const kvun::Plan& plan)
    {
        std::vector<std::string> out;
        for (const auto& a : plan.actions) out.push_back(kvun::Describe(a));
        return out;
    }

    std::filesystem::path dir_;
    kvun::PlanContext ctx_;
    std::string programNames_;   // information slot 8, the product key name
};

// The engine's usual log: markers first, then directories, files, INI and
// registry changes.  The plan undoes them newest first, then removes the
// registration and the log.
TEST_F(UndoPlan, UndoesNewestFirstThenRegistrationThenLog)
{
    // Newest first means the API record is undone first and the oldest CDR last. The product key
    // step lands between the two directories, where the MRK marker falls in the reversed order.
    // The registration and the log come after every other change.
    Write({{"CDR", 1, "C:\\Acme", 0, {}},
           {"URK", 1, "", 0, {}},
           {"MRK", 1, "", 0, {}},
           {"CDR", 1, "C:\\Acme\\Notes", 0, {}},
           {"CF", 3, "C:\\Acme\\Notes\\notes.exe", 0, {}},
           {"CF", 3, "C:\\Acme\\Notes\\reg.dll", 0x20, {}},
           {"CSF", 6, "", 0, {"C:\\windows\\system32\\acme.dll", "C:\\windows\\system32\\acme.dll"}},
           {"INI", 7, "acme.ini", 96, {"Main", "Dir", "C:\\Acme"}},
           {"CRK", 1, "-2147483647;Software\\Acme\\Notes", 0, {}},
           {"SRK", 6, "", 0, {"-2147483647;Software\\Acme\\Notes", "Size"}},
           {"CPG", 3, "Acme Notes", 0, {}},
           {"API", 6, "", 0, {"Acme Notes", "Notes"}}});
    kvun::Plan plan;
    // The error text is streamed only when the plan fails, so a refusal says why.
    ASSERT_TRUE(kvun::PlanFromLog(ctx_, &plan)) << plan.errorText;
    // reg.dll was logged with number 0x20 and is described as "unregistered first", while
    // notes.exe, with number 0, is not. A value set in the product's own key also takes the key
    // along when it is left empty.
    const std::vector<std::string> expected = {
        "remove program item Acme Notes\\Notes",
        "remove program folder Acme Notes when empty",
        "delete registry value HKEY_CURRENT_USER\\Software\\Acme\\Notes \"Size\" (then the key when empty)",
        "remove registry key HKEY_CURRENT_USER\\Software\\Acme\\Notes when empty",
        "undo INI acme.ini [Main] Dir=C:\\Acme",
        "release shared file C:\\windows\\system32\\acme.dll",
        "delete file C:\\Acme\\Notes\\reg.dll (unregistered first)",
        "delete file C:\\Acme\\Notes\\notes.exe",
        "remove directory C:\\Acme\\Notes when empty",
        "remove product key HKEY_LOCAL_MACHINE\\Software\\Acme\\Notes\\1.0 when empty",
        "remove directory C:\\Acme when empty",
        "remove uninstall registration HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeNotes",
        "delete log " + ctx_.logPath,
    };
    EXPECT_EQ(Steps(plan), expected);
}

// Records the log holds but that must never be acted on: each gives a
// Refuse step (or a Keep) with its reason, and the rest of the plan stands.
TEST_F(UndoPlan, UnsafeRecordsAreRefusedOneByOne)
{
    // Each case gives the record that must be refused or kept, the step it must give, and the
    // exact reason text the plan attaches.
    struct Case {
        Rec rec;
        Step step;
        const char* reason;
    } cases[] = {
        {{"CF", 3, "notes.exe", 0, {}}, Step::Refuse, "not a full path with a drive"},
        {{"CF", 3, "\\\\server\\share\\x.dll", 0, {}}, Step::Refuse, "not a full path with a drive"},
        {{"CF", 3, "C:\\Acme\\..\\windows\\win.ini", 0, {}}, Step::Refuse, "a path that climbs with \"..\""},
        {{"CF", 3, "C:\\Acme\\*.*", 0, {}}, Step::Refuse, "a path with characters a file name cannot hold"},
        {{"CDR", 1, "D:\\", 0, {}}, Step::Refuse, "a drive root"},
        {{"CDR", 1, "C:\\WINDOWS\\", 0, {}}, Step::Refuse, "the Windows directory itself"},
        {{"CDR", 1, "c:/windows/System32", 0, {}}, Step::Refuse, "the system directory itself"},
        {{"CF", 3, "C:\\windows", 0, {}}, Step::Refuse, "the Windows directory itself"},
        {{"DSR", 1, "C:\\", 0, {}}, Step::Refuse, "a drive root"},
        {{"CRK", 1, "-2147483647;", 0, {}}, Step::Refuse, "a registry root"},
        {{"CRK", 1, "-2147483646;Software", 0, {}}, Step::Refuse, "a top-level key"},
        {{"CRK", 1, "12;Software\\Acme", 0, {}}, Step::Refuse, "an unknown registry root"},
        {{"CRK", 1, "Software\\Acme", 0, {}}, Step::Refuse, "a registry key text that cannot be read"},
        {{"CRK", 1, "-2147483647;Software\\\\Acme", 0, {}}, Step::Refuse, "a key path with an empty component"},
        {{"SRK", 6, "", 0, {"-2147483647;", "Value"}}, Step::Refuse, "a registry root"},
        {{"SRK", 6, "", 16, {"-2147483646;Software\\Acme", "V", "FARHOST"}}, Step::Keep,
         "a key on another computer (FARHOST) is not changed"},
        {{"CPG", 3, "..\\..\\Desktop", 0, {}}, Step::Refuse, "a folder name that climbs out of the Programs folder"},
        {{"API", 6, "", 0, {"Acme", "..\\..\\x"}}, Step::Refuse, "a folder name that climbs out of the Programs folder"},
        {{"RPI", 6, "", 0, {"Acme", "Old"}}, Step::Keep, "the item replaced one that was there before the install"},
        {{"INI", 7, "..\\x.ini", 96, {"S", "K", "V"}}, Step::Refuse, "not a full path with a drive"},
        {{"INI", 7, "x.ini", 96, {"", "K", "V"}}, Step::Refuse, "an INI record without a file, section or key"},
    };
    // Every case is written after one harmless CF record, so a refusal must not spoil the steps
    // for the rest of the log.
    for (const Case& c : cases) {
        Write({{"CF", 3, "C:\\Acme\\ok.txt", 0, {}}, c.rec});
        kvun::Plan plan;
        ASSERT_TRUE(kvun::PlanFromLog(ctx_, &plan)) << c.rec.kind << " " << c.rec.text << ": " << plan.errorText;
        // There is no URK, so there is no registration step. Newest first puts the case's own step
        // first, then the CF delete, then the log delete: three actions.
        ASSERT_EQ(plan.actions.size(), 3u) << c.rec.kind << " " << c.rec.text;
        EXPECT_EQ(plan.actions[0].step, c.step) << c.rec.kind << " " << c.rec.text;
        EXPECT_EQ(plan.actions[0].reason, c.reason) << c.rec.kind << " " << c.rec.text;
        EXPECT_EQ(plan.actions[1].step, Step::DeleteFile);
        EXPECT_EQ(plan.actions[2].step, Step::DeleteLog);
    }
    // Paths that are fine stay fine (a file in the Windows directory, a
    // directory below the system directory).
    EXPECT_EQ(kvun::PathRefusal("C:\\windows\\KvUninst.exe", ctx_, false), "");
    EXPECT_EQ(kvun::PathRefusal("C:\\windows\\system32\\acme", ctx_, true), "");
    // The drive root and a climb with ".." are refused even when the path starts inside the
    // Windows directory.
    EXPECT_EQ(kvun::PathRefusal("C:\\", ctx_, true), "a drive root");
    EXPECT_EQ(kvun::PathRefusal("C:\\WinDows\\..", ctx_, true), "a path that climbs with \"..\"");
}

// A log the store refuses, or one holding what the engine never writes, is
// refused whole: no step at all.
TEST_F(UndoPlan, BadLogsAreRefusedWhole)
{
    Write({{"CF", 3, "C:\\Acme\\a.txt", 0, {}}, {"CDR", 1, "C:\\Acme", 0, {}}});
    // The good log's bytes are kept, so each damaged copy below starts from the same file.
    std::string good;
    {
        std::ifstream in(ctx_.logPath, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the log file's bytes and plans from them. The plan must hold no action at all,
    // whether or not planning succeeds. The lambda returns 0 on success or the plan's error code.
    auto refusedWith = [&](const std::string& bytes) {
        std::ofstream(ctx_.logPath, std::ios::binary | std::ios::trunc) << bytes;
        kvun::Plan plan;
        bool ok = kvun::PlanFromLog(ctx_, &plan);
        EXPECT_TRUE(plan.actions.empty());
        return ok ? 0 : plan.error;
    };
    // Cutting the file in half is seen as a checksum failure rather than a short read.
    EXPECT_EQ(refusedWith(good.substr(0, good.size() / 2)), kLogErrChecksum);   // truncated
    std::string flipped = good;
    // A byte 40 from the end is inside the checksummed area, so flipping it fails the checksum.
    flipped[flipped.size() - 40] ^= 0x5A;
    EXPECT_EQ(refusedWith(flipped), kLogErrChecksum);                           // corrupted
    EXPECT_EQ(refusedWith("MZ this is a program, not a log"), kLogErrMagic);    // foreign
    std::filesystem::remove(ctx_.logPath);
    // The same Plan is reused by every odd log below, so a refusal must also clear the actions
    // left from the run before.
    kvun::Plan plan;
    EXPECT_FALSE(kvun::PlanFromLog(ctx_, &plan));
    EXPECT_EQ(plan.error, kLogErrNoFile);

    // Well formed, but with a kind or a field layout the engine never writes.
    for (const Rec& odd : {Rec{"XYZ", 1, "C:\\x", 0, {}}, Rec{"CF", 1, "C:\\Acme\\a.txt", 0, {}},
                           Rec{"CSF", 6, "", 0, {}}, Rec{"INI", 7, "a.ini", 96, {"S"}}}) {
        Write({{"CF", 3, "C:\\Acme\\a.txt", 0, {}}, odd});
        EXPECT_FALSE(kvun::PlanFromLog(ctx_, &plan)) << odd.kind;
        EXPECT_EQ(plan.error, kvun::kPlanForeign) << odd.kind;
        EXPECT_TRUE(plan.actions.empty());
        EXPECT_NE(plan.errorText.find("never writes"), std::string::npos) << plan.errorText;
    }
}

// A product installed twice into one log holds its changes twice; each is
// undone once.
TEST_F(UndoPlan, MergedLogUndoesEachChangeOnce)
{
    // Two URK markers and a repeated a.txt record the same product installed twice. The plan keeps
    // one step per distinct change, and one registration removal.
    Write({{"URK", 1, "", 0, {}},
           {"CF", 3, "C:\\Acme\\a.txt", 0, {}},
           {"CDR", 1, "C:\\Acme", 0, {}},
           {"URK", 1, "", 0, {}},
           {"CF", 3, "C:\\Acme\\a.txt", 0, {}},
           {"CF", 3, "C:\\Acme\\b.txt", 0, {}}});
    kvun::Plan plan;
    ASSERT_TRUE(kvun::PlanFromLog(ctx_, &plan));
    // The newer a.txt record decides where its single delete goes: after b.txt and before the
    // directory, which is removed only after both files.
    const std::vector<std::string> expected = {
        "delete file C:\\Acme\\b.txt", "delete file C:\\Acme\\a.txt", "remove directory C:\\Acme when empty",
        "remove uninstall registration HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeNotes",
        "delete log " + ctx_.logPath};
    EXPECT_EQ(Steps(plan), expected);
}

// -c: only the records tagged with that component; the product stays
// registered and the log stays.
TEST_F(UndoPlan, OneComponentLeavesTheRestAndTheLog)
{
    // Built by hand rather than with Write, so that each CF record can carry its own component
    // name in its tag.
    LogHandle* log = LogCreate(0, ctx_.logPath.c_str(), 3);
    ASSERT_NE(log, nullptr);
    auto add = [&](const char* component, const char* path) {
        ASSERT_EQ(LogAddOp(log, "CF", 3, path, 0, nullptr, 0), 0);
        // The tag repeats the CF record as "CF;path;3;0;" after a "disk1:" media prefix.
        std::string tag = std::string("disk1:") + component + ":CF;" + path + ";3;0;";
        ASSERT_EQ(LogAddOp(log, "CMPT", 1, tag.c_str(), 0, nullptr, 0), 0);
    };
    ASSERT_EQ(LogAddOp(log, "URK", 1, "", 0, nullptr, 0), 0);
    add("Program", "C:\\Acme\\notes.exe");
    add("Samples", "C:\\Acme\\samples\\one.txt");
    add("Samples\\Index", "C:\\Acme\\samples\\index.txt");
    add("samples", "C:\\Acme\\samples\\two.txt");
    EXPECT_EQ(LogSave(log, nullptr), 0);
    LogDestroy(log);
    // The selection matches the component name without regard to case, and only whole names match.
    // So "samples" is taken, but "Samples\\Index" and "Program" are left.
    ctx_.component = "Samples";
    kvun::Plan plan;
    ASSERT_TRUE(kvun::PlanFromLog(ctx_, &plan)) << plan.errorText;
    // No registration or log step: the product is still installed when only one component goes.
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{"delete file C:\\Acme\\samples\\two.txt",
                                                      "delete file C:\\Acme\\samples\\one.txt"}));
    // A name with no tagged record makes planning fail, instead of returning an empty plan.
    ctx_.component = "Nothing";
    EXPECT_FALSE(kvun::PlanFromLog(ctx_, &plan));
    EXPECT_NE(plan.errorText.find("no change of the component"), std::string::npos);
}

// Keys the engine writes without a record, found from the log's product
// information: a value set in the product's own key
// (Software\<company>\<product>, any root but HKEY_CLASSES_ROOT) takes its key along when the key
// is left empty; each program name of the product key name gets its App
// Paths key, judged against the installed files and created directories.
TEST_F(UndoPlan, ProductKeyAndAppPathsFromProductInformation)
{
    // Semicolon-separated program names. The last one climbs with "..", so it must give a refuse
    // step rather than an App Paths key.
    programNames_ = "notes.exe;tool.exe;..\\evil.exe";
    // Only SRK values in the product's own key, or below it, take the key along. NotesExtra only
    // shares a prefix, Other\Acme\Notes is the right name in the wrong place, and the
    // HKEY_CLASSES_ROOT copy is excluded by root.
    Write({{"URK", 1, "", 0, {}},
           {"CDR", 1, "C:\\Acme\\Notes", 0, {}},
           {"CF", 3, "C:\\Acme\\Notes\\notes.exe", 0, {}},
           {"CF", 3, "C:\\Tools\\tool.exe", 0, {}},
           {"SRK", 6, "", 0, {"-2147483647;Software\\Acme\\Notes\\Settings", "Dir"}},
           {"SRK", 6, "", 0, {"-2147483646;Software\\Acme\\Notes", "Mode"}},
           {"SRK", 6, "", 0, {"-2147483647;Software\\Acme\\NotesExtra", "A"}},
           {"SRK", 6, "", 0, {"-2147483647;Software\\Other\\Acme\\Notes", "B"}},
           {"SRK", 6, "", 0, {"-2147483648;Software\\Acme\\Notes", "C"}}});
    kvun::Plan plan;
    ASSERT_TRUE(kvun::PlanFromLog(ctx_, &plan)) << plan.errorText;
    const std::string ap = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    const std::vector<std::string> expected = {
        "delete registry value HKEY_CLASSES_ROOT\\Software\\Acme\\Notes \"C\"",
        "delete registry value HKEY_CURRENT_USER\\Software\\Other\\Acme\\Notes \"B\"",
        "delete registry value HKEY_CURRENT_USER\\Software\\Acme\\NotesExtra \"A\"",
        "delete registry value HKEY_LOCAL_MACHINE\\Software\\Acme\\Notes \"Mode\" (then the key when empty)",
        "delete registry value HKEY_CURRENT_USER\\Software\\Acme\\Notes\\Settings \"Dir\" (then the key when empty)",
        "delete file C:\\Tools\\tool.exe",
        "delete file C:\\Acme\\Notes\\notes.exe",
        "remove directory C:\\Acme\\Notes when empty",
        "remove App Paths key " + ap + "notes.exe when it points into the product",
        "remove App Paths key " + ap + "tool.exe when it points into the product",
        "refuse App Paths\\..\\evil.exe: the program name of the product key is not a file name",
        "remove uninstall registration HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AcmeNotes",
        "delete log " + ctx_.logPath,
    };
    EXPECT_EQ(Steps(plan), expected);
    // The places an App Paths key may point to are the installed files, newest first, then the
    // created directories with a trailing backslash.
    const std::vector<std::string> places = {"C:\\Tools\\tool.exe", "C:\\Acme\\Notes\\notes.exe", "C:\\Acme\\Notes\\"};
    for (const auto& a : plan.actions) {
        if (a.step == Step::RemoveAppPath) {
            EXPECT_EQ(a.places, places);
        }
    }

    // One component: the product stays, so do its App Paths keys.
    ctx_.component = "Program";
    ASSERT_TRUE(kvun::PlanFromLog(ctx_, &plan)) << plan.errorText;
    for (const auto& a : plan.actions) EXPECT_NE(a.step, Step::RemoveAppPath) << kvun::Describe(a);
}

// When an App Paths key goes: everything it holds points into what the
// install put in place; anything else (another program's registration that
// reuses the name, values the install did not write) keeps it.
TEST(UndoPlanAppPaths, RemovedOnlyWhenItPointsIntoTheProduct)
{
    // The places given to AppPathRefusal: an installed program, a created directory written with
    // its trailing backslash, and one file installed into a directory the install did not create.
    const std::vector<std::string> places = {"C:\\Acme\\Notes\\notes.exe", "C:\\Acme\\Notes\\", "C:\\windows\\acme.exe"};
    struct Case {
        const char* what;
        kvun::AppPathValues v;
        bool removed;
    };
    // Builds values with both the default value and the Path value present. Single cases then
    // clear one of them.
    auto both = [](const char* d, const char* p) {
        kvun::AppPathValues v;
        v.hasDefault = v.hasPath = true;
        v.defaultValue = d;
        v.pathValue = p;
        return v;
    };
    auto withSubkeys = both("C:\\Acme\\Notes\\notes.exe", "C:\\Acme\\Notes");
    withSubkeys.hasSubkeys = true;
    auto withOther = both("C:\\Acme\\Notes\\notes.exe", "C:\\Acme\\Notes");
    withOther.hasOther = true;
    // Quoted, with forward slashes and in capitals, this still matches the installed notes.exe.
    auto onlyDefault = both("\"c:/acme/notes/NOTES.EXE\"", "");
    onlyDefault.hasPath = false;
    // Path is split on ';'. Both elements lie in the created directory, and the trailing empty
    // element does not cause a refusal.
    auto onlyPath = both("", "C:\\Acme\\Notes\\bin;C:\\Acme\\Notes\\;");
    onlyPath.hasDefault = false;
    auto pathElsewhere = both("", "C:\\Acme\\Notes;C:\\Other");
    pathElsewhere.hasDefault = false;
    // A removal needs every present value to point into the places. Subkeys or other values always
    // keep the key. A key with nothing in it goes, but present values that are empty strings do
    // not.
    const Case cases[] = {
        {"the demo's form: program and its folder", both("C:\\Acme\\Notes\\notes.exe", "C:\\Acme\\Notes"), true},
        {"names compared without case, quotes and '/' allowed", onlyDefault, true},
        {"every Path element inside a created directory", onlyPath, true},
        {"an installed file in a directory the install did not create", both("C:\\windows\\acme.exe", "C:\\windows\\"), true},
        {"an empty key", kvun::AppPathValues{}, true},
        {"another program under the same name", both("C:\\Other\\notes.exe", "C:\\Other"), false},
        {"the program path is a prefix only", both("C:\\Acme\\NotesOld\\notes.exe", "C:\\Acme\\Notes"), false},
        {"a file not installed beside an installed one", both("C:\\windows\\other.exe", "C:\\windows"), false},
        {"a Path element outside", pathElsewhere, false},
        {"climbs out with ..", both("C:\\Acme\\Notes\\..\\..\\windows\\regedit.exe", "C:\\Acme\\Notes"), false},
        {"subkeys", withSubkeys, false},
        {"other values", withOther, false},
        {"nothing installed at all", both("", ""), false},
    };
    // An empty refusal text means the key is removed. On a mismatch, the refusal text is printed
    // too.
    for (const Case& c : cases)
        EXPECT_EQ(kvun::AppPathRefusal(c.v, places).empty(), c.removed) << c.what << ": " << kvun::AppPathRefusal(c.v, places);
}

}  // namespace

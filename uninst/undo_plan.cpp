// Builds the uninstaller's plan from an uninstall log (see undo_plan.h).
#include "uninst/undo_plan.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "formats/uninstall_log.h"

namespace kvun {
namespace {

// One log record as PlanFromLog reads it: mask says which of text, number and items the record
// carries, offset is its place in the log file and sets the newest-first order, and line (from
// RecordLine) is the record's identity for merging duplicates and for matching component tags.
struct Record {
    std::string kind;
    unsigned mask = 0;
    std::string text;
    uint32_t number = 0;
    std::vector<std::string> items;
    uint32_t offset = 0;
    std::string line;   // the record's text as the engine tags it
};

// Callback for LogGetOp: context is the record's items vector, and each item is copied with its
// given length rather than up to a NUL; returning true lets the read go on to the next item.
bool AppendItem(void* context, const char* item, size_t length)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(item, length);
    return true;
}

// The record text the engine builds for a component tag and for merging:
// kind ";" text ";" mask ";" number ";" and each list item followed by ";".
std::string RecordLine(const Record& r)
{
    // The text is written only when the mask says the record has one, so a record without text
    // still gets its empty slot. Example: kind "CF", text "C:\a.dll", number 0 gives
    // "CF;C:\a.dll;" then the mask in decimal, then ";0;"; no items follow because a CF record
    // carries no list.
    std::string s = r.kind + ";" + ((r.mask & kvfmt::kLogFieldText) ? r.text : std::string()) + ";" +
                    std::to_string(r.mask) + ";" + std::to_string(r.number) + ";";
    if (r.mask & kvfmt::kLogFieldList)
        for (const std::string& item : r.items) s += item + ";";
    return s;
}

// ASCII-only lowering: bytes outside 'A'..'Z' are left as they are, so non-ASCII letters compare
// by their exact bytes.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A directory for comparison: lower case, '/' as '\', no trailing '\'.
std::string Canonical(std::string s)
{
    // The size > 3 guard keeps the separator of a drive root. Example: "C:/Windows/" becomes
    // "c:\windows", while "C:\" stays "c:\".
    for (char& c : s)
        if (c == '/') c = '\\';
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    return Lower(s);
}

// Empty parts are kept: "a;;b" gives "a", "", "b", a trailing separator gives a trailing empty
// part, and "" gives one empty part. PathRefusal, KeyRefusal and FolderNameRefusal rely on this to
// see empty components.
std::vector<std::string> Split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// An empty reason means no refusal, so the result of any *Refusal function can be passed straight
// in; true only when the step was turned into Refuse, which lets callers chain a second check only
// after the first passed.
bool Refused(Action* a, const std::string& reason)
{
    if (reason.empty()) return false;
    a->reason = reason;
    a->step = Step::Refuse;
    return true;
}

// Parses "root;subkey" as the registry records write it.
bool ParseKeyText(const std::string& text, int32_t* root, std::string* subkey)
{
    // semi == 0 rejects a text without a root number, and the end check rejects a root such as
    // "2x". Trailing backslashes are dropped, so "2;Software\Foo\" gives root 2 and subkey
    // "Software\Foo".
    size_t semi = text.find(';');
    if (semi == std::string::npos || semi == 0) return false;
    std::string number = text.substr(0, semi);
    char* end = nullptr;
    long long v = std::strtoll(number.c_str(), &end, 10);
    if (!end || *end != '\0') return false;
    *root = static_cast<int32_t>(v);
    *subkey = text.substr(semi + 1);
    while (!subkey->empty() && subkey->back() == '\\') subkey->pop_back();
    return true;
}

// Exact equality, not a subset test: a record carrying one field more than its layout makes
// ActionFor fail, and the whole log is then refused as foreign.
bool HasMask(const Record& r, unsigned mask) { return r.mask == mask; }

// Turns one record into its step.  False when the record's layout is not one
// the engine writes (the log is then refused as foreign).
bool ActionFor(const Record& r, const PlanContext& ctx, Action* a)
{
    // Copied before any check, so a step that ends as Keep or Refuse still shows its record text,
    // which Describe prints for those two steps.
    a->record = r.line;
    a->number = r.number;
    const unsigned kText = kvfmt::kLogFieldText, kNumber = kvfmt::kLogFieldNumber, kList = kvfmt::kLogFieldList;
    if (r.kind == "CF") {
        if (!HasMask(r, kText | kNumber)) return false;
        a->path = r.text;
        // A number of exactly 64 selects DeleteExtraFile and never sets selfRegistered; any other
        // number selects DeleteFile, with bit 0x20 setting selfRegistered. Example: 0x21 gives
        // DeleteFile, selfRegistered true.
        a->step = r.number == 64 ? Step::DeleteExtraFile : Step::DeleteFile;
        a->selfRegistered = r.number != 64 && (r.number & 0x20);
        // A bad path refuses only this step; the function still returns true because the layout
        // itself is one the engine writes.
        Refused(a, PathRefusal(a->path, ctx, false));
    } else if (r.kind == "CSF") {
        // The shared file's path is the first list item; a list with no items counts as a foreign
        // layout.
        if (!HasMask(r, kNumber | kList) || r.items.empty()) return false;
        a->path = r.items[0];
        a->step = Step::SharedFile;
        a->selfRegistered = (r.number & 0x20) != 0;
        Refused(a, PathRefusal(a->path, ctx, false));
    } else if (r.kind == "CDR" || r.kind == "DSR") {
        if (!HasMask(r, kText)) return false;
        a->path = r.text;
        a->step = r.kind == "CDR" ? Step::RemoveDirectory : Step::RemoveUserPath;
        // Directories are checked with directory = true, so a directory that holds the Windows or
        // system directory is refused as well.
        Refused(a, PathRefusal(a->path, ctx, true));
    } else if (r.kind == "CRK" || r.kind == "SRK") {
        // A CRK key comes either as text alone or as number plus list; an SRK value only as number
        // plus list, holding key text, value name and then an optional computer. Bit 0x10 with no
        // computer item sets "?" so such a record is kept too.
        std::string keyText, computer;
        bool value = r.kind == "SRK";
        if (!value && HasMask(r, kText)) {
            keyText = r.text;
        } else if (HasMask(r, kNumber | kList) && !r.items.empty()) {
            keyText = r.items[0];
            if (value && r.items.size() < 2) return false;
            if (value) a->name = r.items[1];
            size_t at = value ? 2 : 1;
            if (r.items.size() > at) computer = r.items[at];
            if (r.number & 0x10 && computer.empty()) computer = "?";
        } else {
            return false;
        }
        a->step = value ? Step::DeleteRegValue : Step::DeleteRegKey;
        // An unreadable key text is a known layout with bad content: the step becomes Refuse and
        // the record is accepted.
        if (!ParseKeyText(keyText, &a->root, &a->path)) return Refused(a, "a registry key text that cannot be read"), true;
        // The computer check comes after parsing, so a key text that cannot be read is refused
        // rather than kept.
        if (!computer.empty()) {
            a->step = Step::Keep;
            a->reason = "a key on another computer (" + computer + ") is not changed";
            return true;
        }
        if (value) {
            if (a->name.empty()) return Refused(a, "a registry value without a name"), true;
            std::string why = KeyRefusal(a->root, a->path);
            // A value may live in a key the install did not create; only the
            // root itself is refused.
            if (!why.empty() && why != "a top-level key") Refused(a, why);
        } else {
            // Unlike a value, a whole key is refused at the top level too: root with subkey
            // "Software" has no '\' and is refused here, while a value in it passes.
            Refused(a, KeyRefusal(a->root, a->path));
        }
    } else if (r.kind == "CPG") {
        if (!HasMask(r, kText | kNumber)) return false;
        a->path = r.text;
        // Only a number of exactly 1 marks the folder as the all-users one.
        a->common = r.number == 1;
        a->step = Step::RemoveGroup;
        Refused(a, FolderNameRefusal(a->path));
    } else if (r.kind == "API" || r.kind == "RPI") {
        if (!HasMask(r, kNumber | kList) || r.items.size() < 2) return false;
        a->path = r.items[0];
        a->name = r.items[1];
        a->common = r.number == 1;
        if (r.kind == "RPI") {
            a->step = Step::Keep;
            a->reason = "the item replaced one that was there before the install";
            return true;
        }
        a->step = Step::RemoveItem;
        // The item name is checked only when the folder passed, so the reason always names the
        // first part that failed.
        if (!Refused(a, FolderNameRefusal(a->path))) Refused(a, FolderNameRefusal(a->name));
    } else if (r.kind == "INI") {
        // Section, key and value are items 0 to 2; fewer than three items is a foreign layout.
        if (!HasMask(r, kText | kNumber | kList) || r.items.size() < 3) return false;
        a->path = r.text;
        a->section = r.items[0];
        a->name = r.items[1];
        a->value = r.items[2];
        a->step = Step::UndoIni;
        if (a->path.empty() || a->section.empty() || a->name.empty()) return Refused(a, "an INI record without a file, section or key"), true;
        // A bare name is a file of the Windows directory, as the profile
        // functions read it; a path must be a full one.
        if (a->path.find_first_of("\\/:") != std::string::npos) Refused(a, PathRefusal(a->path, ctx, false));
        else if (a->path.find("..") != std::string::npos) Refused(a, "a name that climbs with \"..\"");
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Unknown roots print as "?"; Describe uses this for every registry step.
const char* RootName(int32_t root)
{
    switch (root) {
    case kRootClassesRoot: return "HKEY_CLASSES_ROOT";
    case kRootCurrentUser: return "HKEY_CURRENT_USER";
    case kRootLocalMachine: return "HKEY_LOCAL_MACHINE";
    case kRootUsers: return "HKEY_USERS";
    default: return "?";
    }
}

// Returns an empty string when the path may be touched, else the first reason found. Example:
// "C:\Windows\..\x" passes the drive and character checks, then its ".." component refuses it;
// "C:\" is a drive root once separators are stripped.
std::string PathRefusal(const std::string& path, const PlanContext& ctx, bool directory)
{
    if (path.empty()) return "an empty path";
    if (path.size() < 3 || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) ||
        path[1] != ':' || (path[2] != '\\' && path[2] != '/'))
        return "not a full path with a drive";
    // Any ':' after the drive's own colon is refused, so "C:\a.txt:s" never reaches the component
    // checks.
    if (path.find_first_of("*?\"<>|") != std::string::npos || path.find(':', 2) != std::string::npos)
        return "a path with characters a file name cannot hold";
    std::string rest = path.substr(3);
    for (char& c : rest)
        if (c == '/') c = '\\';
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    // Trailing separators were stripped first, so "C:\\" is a drive root and "C:\dir\" is judged
    // as "C:\dir".
    if (rest.empty()) return "a drive root";
    for (const std::string& part : Split(rest, '\\')) {
        if (part == "..") return "a path that climbs with \"..\"";
        if (part.empty() || part == ".") return "a path with an empty or \".\" component";
    }
    // Compared in canonical form, so "C:/WINDOWS/" matches a Windows directory given as
    // "C:\Windows".
    const std::string me = Canonical(path);
    const std::string win = Canonical(ctx.windowsDir), sys = Canonical(ctx.systemDir);
    if (!win.empty() && me == win) return "the Windows directory itself";
    if (!sys.empty() && me == sys) return "the system directory itself";
    // Also refuses any ancestor of the Windows or system directory. The '\' test after the prefix
    // keeps "c:\win" from matching "c:\windows", since the next character there is 'd'.
    if (directory) {
        for (const std::string* holder : {&win, &sys})
            if (!holder->empty() && holder->size() > me.size() && holder->compare(0, me.size(), me) == 0 &&
                (*holder)[me.size()] == '\\')
                return "a directory that holds the Windows directory";
    }
    return std::string();
}

// Empty string when the key may be removed. Split catches a leading or doubled '\'; a subkey with
// no '\' at all is a top-level key, which ActionFor lets through only for values.
std::string KeyRefusal(int32_t root, const std::string& subkey)
{
    if (root != kRootClassesRoot && root != kRootCurrentUser && root != kRootLocalMachine && root != kRootUsers)
        return "an unknown registry root";
    if (subkey.empty()) return "a registry root";
    for (const std::string& part : Split(subkey, '\\'))
        if (part.empty()) return "a key path with an empty component";
    if (subkey.find('\\') == std::string::npos) return "a top-level key";
    return std::string();
}

// Names are relative to a Programs folder: colons and wildcards are refused, as are a leading
// separator and any empty, "." or ".." part, so "Games\..\.." and "Games\" are both refused.
std::string FolderNameRefusal(const std::string& name)
{
    if (name.empty()) return "an empty program folder or item name";
    if (name.find_first_of(":*?\"<>|") != std::string::npos) return "a folder name with characters a name cannot hold";
    if (name[0] == '\\' || name[0] == '/') return "a folder name that leaves the Programs folder";
    std::string n = name;
    for (char& c : n)
        if (c == '/') c = '\\';
    for (const std::string& part : Split(n, '\\'))
        if (part == ".." || part == "." || part.empty()) return "a folder name that climbs out of the Programs folder";
    return std::string();
}

namespace {

// A value as a path for comparison: blanks and enclosing quotes dropped;
// empty when it climbs with "..".
std::string ValuePath(std::string v)
{
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    size_t start = v.find_first_not_of(" \t");
    v = start == std::string::npos ? std::string() : v.substr(start);
    // Quotes are dropped only when they enclose the whole value: "\"C:\App\a.exe\"" gives
    // c:\app\a.exe, while a quoted path followed by arguments keeps its quotes and so matches no
    // place.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    v = Canonical(v);
    // A ".." part empties the result, and PointsInto treats an empty path as pointing nowhere.
    for (const std::string& part : Split(v, '\\'))
        if (part == "..") return std::string();
    return v;
}

// `path` (canonical) is an installed file, lies in a created directory, or
// (when `directoryOfFile`) is the directory holding an installed file.
bool PointsInto(const std::string& path, const std::vector<std::string>& places, bool directoryOfFile)
{
    if (path.empty()) return false;
    for (const std::string& place : places) {
        // A place ending in '\' is a created directory (PlanFromLog adds that '\'); the path
        // matches it or anything under it. Other places are files: an exact match, or with
        // directoryOfFile the file's folder. Example: place "C:\App\a.exe" matches "c:\app" only
        // with directoryOfFile.
        if (!place.empty() && place.back() == '\\') {
            const std::string dir = Canonical(place);
            if (path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                                path[dir.size()] == '\\'))
                return true;
        } else {
            const std::string file = Canonical(place);
            if (path == file) return true;
            size_t slash = file.rfind('\\');
            if (directoryOfFile && slash != std::string::npos && path == file.substr(0, slash)) return true;
        }
    }
    return false;
}

}  // namespace

std::string AppPathRefusal(const AppPathValues& v, const std::vector<std::string>& places)
{
    // Empty string when the App Paths key may go. Anything beyond the default value and "Path"
    // means the key is shared and is refused.
    if (v.hasSubkeys || v.hasOther) return "holds keys or values the install did not write";
    if (!v.hasDefault && !v.hasPath) return std::string();   // an empty key: nothing of anyone's
    // The default value must be an installed file or lie in a created directory; the folder of an
    // installed file is not enough here.
    if (v.hasDefault && !PointsInto(ValuePath(v.defaultValue), places, false))
        return "its program is not one this install put in place (another program's registration)";
    if (v.hasPath) {
        bool any = false;
        for (const std::string& part : Split(v.pathValue, ';')) {
            const std::string p = ValuePath(part);
            // Blank entries are skipped: "C:\App;;" checks only "C:\App". An entry emptied by
            // ValuePath for ".." is not blank, so it reaches PointsInto and refuses the key.
            if (p.empty() && part.find_first_not_of(" \t") == std::string::npos) continue;
            if (!PointsInto(p, places, true))
                return "its \"Path\" leads outside what this install put in place (another program's registration)";
            any = true;
        }
        // A "Path" of blank entries alone names nothing of this install and is refused unless a
        // default value already vouched for the key.
        if (!any && !v.hasDefault) return "its \"Path\" names nothing this install put in place";
    }
    return std::string();
}

// Resets the plan, reads the product slots and every record, orders them newest first, gathers
// component tags, turns records into actions, then adds App Paths, the uninstall registration and
// the log itself. False leaves error and errorText set.
bool PlanFromLog(const PlanContext& ctx, Plan* plan)
{
    *plan = Plan{};
    kvfmt::LogHandle* log = kvfmt::LogCreate(0, ctx.logPath.c_str(), kvfmt::kLogModeRead);
    if (!log) {
        plan->error = kvfmt::LogError();
        plan->errorText = std::string("the log cannot be read: ") + kvfmt::LogErrorMessage(plan->error);
        return false;
    }
    std::vector<char> buffer(kvfmt::kLogTextBuffer);
    auto slot = [&](int n) {
        // A slot that is missing or empty yields "", which the main-key, App Paths and
        // uninstall-key checks below handle.
        int64_t len = kvfmt::LogQueryInfo(log, n, buffer.data(), buffer.size());
        return len > 0 ? std::string(buffer.data(), static_cast<size_t>(len)) : std::string();
    };
    plan->product = slot(1);
    plan->version = slot(2);
    const std::string rootByte = slot(4);
    plan->company = slot(9);
    plan->uninstallKeyName = slot(11);
    plan->programNames = slot(8);
    // The root must be exactly one byte; anything else gives 0, which later refuses the uninstall
    // registration.
    plan->uninstallRoot = rootByte.size() == 1 ? static_cast<unsigned char>(rootByte[0]) : 0;

    std::vector<Record> records;
    // The loop runs only while rc is kLogOk, asking for the first record and then the next ones;
    // its final rc is checked after the log is closed.
    int rc = kvfmt::LogSetCmd(log, "");
    for (int which = kvfmt::kLogGetFirst; rc == kvfmt::kLogOk; which = kvfmt::kLogGetNext) {
        Record r;
        char kind[kvfmt::kLogMaxKindName + 1];
        // Cleared so the text read below is empty unless this call wrote one, not the previous
        // record's text.
        buffer[0] = '\0';
        rc = kvfmt::LogGetOp(log, kind, sizeof kind, &r.mask, buffer.data(), buffer.size(), &r.number, AppendItem,
                             &r.items, which);
        if (rc != kvfmt::kLogOk) break;
        r.kind = kind;
        r.text = buffer.data();
        r.offset = kvfmt::LogLastRecordOffset(log);
        r.line = RecordLine(r);
        records.push_back(std::move(r));
    }
    kvfmt::LogDestroy(log);
    // Reading must end with kLogNoMore; any other code stops the plan before anything is built.
    if (rc != kvfmt::kLogNoMore) {
        plan->error = rc;
        plan->errorText = std::string("the log's records cannot be read: ") + kvfmt::LogErrorMessage(rc);
        return false;
    }
    // Newest first: a record's place in the file is the order it was written.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& x, const Record& y) { return x.offset > y.offset; });

    // A component tag's text is split at its first two colons: what lies between is compared with
    // the component, case ignored, and everything after the second colon is a record line.
    // Example: "x:Docs:CF;C:\a;..." with component "docs" adds "CF;C:\a;...". Colons inside that
    // line do not matter.
    std::set<std::string> inComponent;
    bool tagged = false, hasUninstallKey = false, hasMainKey = false;
    for (const Record& r : records) {
        if (r.kind != "CMPT") continue;
        // A tag whose mask is not text alone makes the whole log foreign.
        if (r.mask != kvfmt::kLogFieldText) {
            plan->error = kPlanForeign;
            plan->errorText = "the log holds a component tag the engine never writes";
            return false;
        }
        tagged = true;
        size_t first = r.text.find(':');
        size_t second = first == std::string::npos ? first : r.text.find(':', first + 1);
        if (second == std::string::npos) continue;
        if (!ctx.component.empty() && EqualNoCase(r.text.substr(first + 1, second - first - 1), ctx.component))
            inComponent.insert(r.text.substr(second + 1));
    }
    (void)tagged;

    // Keyed by the record line, so the first copy met in newest-first order fixes the change's
    // place in the plan.
    std::set<std::string> seen;   // a log merged from two installs holds a change once
    for (const Record& r : records) {
        if (r.kind == "CMPT") continue;
        if (r.kind == "URK" || r.kind == "MRK") {
            if (r.mask != kvfmt::kLogFieldText) {
                plan->error = kPlanForeign;
                plan->errorText = "the log holds a marker record the engine never writes";
                return false;
            }
            (r.kind == "URK" ? hasUninstallKey : hasMainKey) = true;
            // The main key is planned only in a full run and only once, however many MRK markers
            // the log holds.
            if (r.kind == "MRK" && ctx.component.empty() && !seen.count(r.line)) {
                seen.insert(r.line);
                Action a;
                a.record = r.line;
                a.step = Step::RemoveMainKey;
                a.root = kRootLocalMachine;
                a.path = "Software\\" + plan->company + "\\" + plan->product + "\\" + plan->version;
                // Any product name part that is empty, holds '\' or is ".." refuses the step, so a
                // log without a version never names a shorter key.
                for (const std::string* part : {&plan->company, &plan->product, &plan->version})
                    if (part->empty() || part->find('\\') != std::string::npos || *part == "..")
                        Refused(&a, "the product key's names cannot be read from the log");
                plan->actions.push_back(a);
            }
            continue;
        }
        Action a;
        // The layout is checked for every record before duplicates and the component filter, so a
        // foreign record anywhere refuses the whole log.
        if (!ActionFor(r, ctx, &a)) {
            plan->error = kPlanForeign;
            plan->errorText = "the log holds a record the engine never writes (" + r.kind + ")";
            plan->actions.clear();
            return false;
        }
        if (seen.count(r.line)) continue;
        seen.insert(r.line);
        // With a component, only records named by one of its tags remain.
        if (!ctx.component.empty() && !inComponent.count(r.line)) continue;
        // A value set in the product's own key (Software\<company>\<product>
        // under any root, as the log's product information names it) created
        // that key implicitly, and only the value is logged: the key goes too
        // when nothing is left in it.
        if (a.step == Step::DeleteRegValue && a.root != kRootClassesRoot && !plan->company.empty() &&
            !plan->product.empty() && plan->company.find('\\') == std::string::npos &&
            plan->product.find('\\') == std::string::npos) {
            // Example: company "Co", product "App" gives "software\co\app"; a value in
            // "Software\Co\App\Settings" is in the product key, one in "Software\CoX" is not,
            // because of the '\' test.
            const std::string own = Lower("Software\\" + plan->company + "\\" + plan->product);
            const std::string key = Lower(a.path);
            a.productKey = key == own || (key.size() > own.size() && key.compare(0, own.size(), own) == 0 &&
                                          key[own.size()] == '\\');
        }
        plan->actions.push_back(std::move(a));
    }
    // A component run adds no App Paths, uninstall registration or log deletion, and a component
    // with no changes is an error.
    if (!ctx.component.empty()) {
        if (plan->actions.empty()) {
            plan->error = kPlanForeign;
            plan->errorText = "the log holds no change of the component \"" + ctx.component + "\"";
            return false;
        }
        return true;   // the product stays registered and its log stays
    }
    // The product's App Paths keys (one per program file name of the product
    // key name) are written without a log record; each goes when what it
    // holds points into what this install put in place.
    if (!plan->programNames.empty()) {
        // Only actions still planned as DeleteFile or RemoveDirectory count; refused ones now have
        // step Refuse, and shared or extra files are left out. Directories get a trailing '\' so
        // PointsInto treats them as folders.
        std::vector<std::string> places;
        for (const Action& done : plan->actions) {
            if (done.step == Step::DeleteFile) places.push_back(done.path);
            if (done.step == Step::RemoveDirectory) places.push_back(done.path + "\\");
        }
        for (const std::string& name : Split(plan->programNames, ';')) {
            if (name.empty()) continue;
            Action a;
            a.step = Step::RemoveAppPath;
            a.root = kRootLocalMachine;
            a.path = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name;
            a.record = "App Paths\\" + name;
            // Each App Paths action carries its own copy of the places for AppPathRefusal.
            a.places = places;
            if (name == "." || name == ".." || name.find_first_of("\\/:*?\"<>|") != std::string::npos)
                Refused(&a, "the program name of the product key is not a file name");
            plan->actions.push_back(a);
        }
    }
    if (hasUninstallKey) {
        Action a;
        a.step = Step::RemoveUninstallKey;
        // 2 gives HKEY_LOCAL_MACHINE and any other value HKEY_CURRENT_USER, but only 1 and 2 pass
        // the check below; any other root is refused.
        a.root = plan->uninstallRoot == 2 ? kRootLocalMachine : kRootCurrentUser;
        a.path = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + plan->uninstallKeyName;
        if (plan->uninstallKeyName.empty() || plan->uninstallKeyName.find('\\') != std::string::npos ||
            plan->uninstallKeyName == ".." || (plan->uninstallRoot != 1 && plan->uninstallRoot != 2))
            Refused(&a, "the uninstall registration's name or root cannot be read from the log");
        plan->actions.push_back(a);
    }
    (void)hasMainKey;
    // Deleting the log is always the last step of a full run, added even when other steps were
    // refused.
    Action last;
    last.step = Step::DeleteLog;
    last.path = ctx.logPath;
    plan->actions.push_back(last);
    return true;
}

std::string Describe(const Action& a)
{
    // Built for every step but used only by the registry ones; Keep and Refuse print the record
    // and its reason instead.
    const std::string key = std::string(RootName(a.root)) + "\\" + a.path;
    std::string s;
    switch (a.step) {
    case Step::DeleteFile: s = "delete file " + a.path + (a.selfRegistered ? " (unregistered first)" : ""); break;
    case Step::DeleteExtraFile: s = "delete extra file " + a.path; break;
    case Step::SharedFile: s = "release shared file " + a.path + (a.selfRegistered ? " (unregistered first)" : ""); break;
    case Step::RemoveDirectory: s = "remove directory " + a.path + " when empty"; break;
    case Step::UndoIni: s = "undo INI " + a.path + " [" + a.section + "] " + a.name + "=" + a.value; break;
    case Step::DeleteRegValue:
        s = "delete registry value " + key + " \"" + a.name + "\"" + (a.productKey ? " (then the key when empty)" : "");
        break;
    case Step::RemoveAppPath: s = "remove App Paths key " + key + " when it points into the product"; break;
    case Step::DeleteRegKey: s = "remove registry key " + key + " when empty"; break;
    case Step::RemoveMainKey: s = "remove product key " + key + " when empty"; break;
    case Step::RemoveGroup: s = std::string("remove program folder ") + (a.common ? "(all users) " : "") + a.path + " when empty"; break;
    case Step::RemoveItem: s = std::string("remove program item ") + (a.common ? "(all users) " : "") + a.path + "\\" + a.name; break;
    case Step::RemoveUserPath: s = "remove " + a.path; break;
    case Step::RemoveUninstallKey: s = "remove uninstall registration " + key; break;
    case Step::DeleteLog: s = "delete log " + a.path; break;
    case Step::Keep: s = "keep " + a.record + ": " + a.reason; break;
    case Step::Refuse: s = "refuse " + a.record + ": " + a.reason; break;
    }
    return s;
}

}  // namespace kvun

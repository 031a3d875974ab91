// The kvmedia manifest (docs/kvmedia.md): a JSON description of a setup
// folder's media, read into the media builder's model.  Every field is
// checked; a fault is reported as "file:field: what is wrong", with the
// field written as a path such as components[2].groups.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tools/kvmedia_lib.h"

namespace kvmedia {

using json = nlohmann::json;
using namespace kvfmt;
namespace fs = std::filesystem;

namespace {

// The uninstaller program, shipped among the support files when the engine
// folder holds it.
constexpr char kUninstallerName[] = "KvUninst.exe";

// Where a fault was found: the manifest's name and the field path.
struct Reader {
    // The manifest's name, put before every message; LoadManifest passes only the file name, so
    // messages read "name.json:field: what is wrong".
    std::string file;
    // Folder against which relative "source" and "folder" paths of group file lists are resolved;
    // ParseGroup hands it to FileItem.
    std::string baseDir;
    // Receives the message and is owned by the caller; each Fail overwrites it, so only the latest
    // fault survives.
    std::string* error;

    // Always returns false, so a check can end with "return r.Fail(...)" and that false travels
    // unchanged up through every parser to ParseManifest.
    bool Fail(const std::string& field, const std::string& message) const
    {
        *error = file + ":" + field + ": " + message;
        return false;
    }
};

// Builds dotted field paths: Field("", "media") gives "media" and Field("components[2]", "groups")
// gives "components[2].groups". The empty case keeps top-level fields free of a leading dot.
std::string Field(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
// Appends a list index in brackets, e.g. Item("groups", 0) gives "groups[0]".
std::string Item(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Rejects any key not in `allowed`, so a misspelt field is an error rather than silently ignored.
// Only presence is checked; callers read and check each value. A non-object is reported against
// "(top level)" when the path is empty.
bool Keys(const Reader& r, const json& j, const std::string& path, std::initializer_list<const char*> allowed)
{
    if (!j.is_object())
        return r.Fail(path.empty() ? "(top level)" : path, "expected an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* a : allowed)
            known = known || it.key() == a;
        if (!known)
            return r.Fail(Field(path, it.key()), "unknown field");
    }
    return true;
}

// An absent key is not an error and leaves *out untouched, so callers preset their defaults before
// calling. A present key must be a JSON string, and an embedded NUL is refused because names are
// later passed on as C strings, e.g. to IsSafeRelativeName.
bool GetString(const Reader& r, const json& j, const std::string& path, const char* key, std::string* out)
{
    const auto it = j.find(key);
    if (it == j.end())
        return true;
    if (!it->is_string())
        return r.Fail(Field(path, key), "expected a string");
    *out = it->get<std::string>();
    if (out->find('\0') != std::string::npos)
        return r.Fail(Field(path, key), "holds a NUL character");
    return true;
}

// Unlike GetString, tells an absent key ("missing") from an empty string ("must not be empty"). On
// success *out is non-empty, which the name.front() check in ParseComponent relies on.
bool RequireString(const Reader& r, const json& j, const std::string& path, const char* key, std::string* out)
{
    if (!j.contains(key))
        return r.Fail(Field(path, key), "missing");
    if (!GetString(r, j, path, key, out))
        return false;
    if (out->empty())
        return r.Fail(Field(path, key), "must not be empty");
    return true;
}

// A number 0..max: a JSON number, true/false (1/0), or a text in decimal or with 0x in hex.
bool GetNumber(const Reader& r, const json& j, const std::string& path, const char* key, uint64_t max, uint64_t* out)
{
    const auto it = j.find(key);
    if (it == j.end())
        return true;
    const std::string field = Field(path, key);
    uint64_t v = 0;
    // true and false count as 1 and 0, so flag-like numbers may be written either way.
    if (it->is_boolean()) {
        v = it->get<bool>() ? 1 : 0;
    } else if (it->is_number_unsigned()) {
        v = it->get<uint64_t>();
    } else if (it->is_number_integer()) {
        return r.Fail(field, "must not be negative");
    } else if (it->is_string()) {
        const std::string s = it->get<std::string>();
        // A "0x" prefix needs at least one digit after it; "0x" alone is not taken as hex and then
        // fails the decimal digit check on the 'x'.
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        const std::string digits = hex ? s.substr(2) : s;
        // At most 16 digits keeps stoull from overflowing: 16 hex digits fill exactly 64 bits and
        // 16 decimal digits stay below 10^16. Example: "0x1F" passes as hex digits "1F" and yields
        // 31, while "12a" fails on the 'a'.
        if (digits.empty() || digits.size() > 16)
            return r.Fail(field, "\"" + s + "\" is not a number");
        for (char c : digits) {
            const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) : (c >= '0' && c <= '9');
            if (!ok)
                return r.Fail(field, "\"" + s + "\" is not a number");
        }
        v = std::stoull(digits, nullptr, hex ? 16 : 10);
    } else {
        return r.Fail(field, "expected a number");
    }
    // The bound comes from the caller, e.g. 9 for compressionLevel, so "10" is reported as "10 is
    // larger than 9".
    if (v > max)
        return r.Fail(field, std::to_string(v) + " is larger than " + std::to_string(max));
    *out = v;
    return true;
}

// Typed wrapper around GetNumber. The default bound is the largest value of T, so the cast back to
// T keeps the value as long as a caller's max stays within T's range.
template <class T>
bool GetNum(const Reader& r, const json& j, const std::string& path, const char* key, T* out,
            uint64_t max = std::numeric_limits<T>::max())
{
    // Seeds v with the current value, so an absent key writes the caller's default back unchanged.
    uint64_t v = *out;
    if (!GetNumber(r, j, path, key, max, &v))
        return false;
    *out = static_cast<T>(v);
    return true;
}

// Accepts only real JSON booleans; unlike GetNumber, 0 and 1 are refused here.
bool GetBool(const Reader& r, const json& j, const std::string& path, const char* key, bool* out)
{
    const auto it = j.find(key);
    if (it == j.end())
        return true;
    if (!it->is_boolean())
        return r.Fail(Field(path, key), "expected true or false");
    *out = it->get<bool>();
    return true;
}

// A present list replaces whatever *out held, since it is cleared first; an absent key keeps it.
// Each entry must be a string and is reported by index, e.g. "groups[3]". Duplicates and empty
// strings are not rejected here.
bool GetNames(const Reader& r, const json& j, const std::string& path, const char* key, std::vector<std::string>* out)
{
    const auto it = j.find(key);
    if (it == j.end())
        return true;
    const std::string field = Field(path, key);
    if (!it->is_array())
        return r.Fail(field, "expected a list of names");
    out->clear();
    for (size_t i = 0; i < it->size(); ++i) {
        if (!(*it)[i].is_string())
            return r.Fail(Item(field, i), "expected a string");
        out->push_back((*it)[i].get<std::string>());
    }
    return true;
}

// Absolute paths, and any path when base is empty, are returned as given. Otherwise the path is
// joined under base, e.g. base "setup" and "bin/a.dll" give "setup/bin/a.dll".
std::string Resolve(const std::string& base, const std::string& path)
{
    const fs::path p(path);
    return p.is_absolute() || base.empty() ? p.string() : (fs::path(base) / p).string();
}

// Refuses anything but a regular file before opening, so a folder or a missing path returns false
// instead of an empty read. Stopping at end of file is success; only a hard stream error fails.
bool ReadFile(const std::string& path, Bytes* out)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The last-write time of `path` as a local DOS date and time.
bool SourceDosTime(const std::string& path, uint16_t* date, uint16_t* time)
{
    // Uses POSIX stat and localtime_r, so the stamp is taken in the local time zone of the machine
    // running the build.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    // DOS dates cover only the years 1980 to 2107, with 7 bits counting from 1980; outside that
    // range the caller falls back to its default. The date packs year-1980 into bits 9-15, the
    // month into 5-8 and the day into 0-4. The time packs the hour into 11-15, the minute into
    // 5-10 and the seconds halved into 0-4.
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107)
        return false;
    *date = static_cast<uint16_t>((tm.tm_year + 1900 - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return true;
}

// The file version of a PE file from its VS_FIXEDFILEINFO, found after the
// UTF-16 key "VS_VERSION_INFO".  False when the file is not a PE image or has none.
bool PeFileVersion(const Bytes& b, uint32_t* high, uint32_t* low)
{
    // Requires a DOS stub starting "MZ" that is long enough to hold the PE header offset stored at
    // 0x3C; shorter files are not images.
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z')
        return false;
    const uint32_t pe = MediaLoad32(b.data() + 0x3C);
    // The offset is widened to 64 bits before adding 4, so a huge value cannot wrap past the size
    // check.
    if (uint64_t{pe} + 4 > b.size() || std::memcmp(b.data() + pe, "PE\0\0", 4) != 0)
        return false;
    // sizeof kKey counts the terminating NUL, so the 32-byte pattern is the UTF-16 key together
    // with its zero terminator.
    static const char kKey[] = "VS_VERSION_INFO";
    uint8_t key[2 * sizeof kKey];
    for (size_t i = 0; i < sizeof kKey; ++i) {
        key[2 * i] = static_cast<uint8_t>(kKey[i]);
        key[2 * i + 1] = 0;
    }
    // Searches the raw file bytes rather than walking the resource tree. A stray match of the key
    // is passed over because the signature probe below must also succeed, and the search then
    // resumes one byte later.
    auto it = std::search(b.begin(), b.end(), key, key + sizeof key);
    while (it != b.end()) {
        size_t at = static_cast<size_t>(it - b.begin()) + sizeof key;
        // Rounds the file offset up to the next multiple of 4; e.g. a key ending at 0x1F2 probes
        // from 0x1F4.
        at = (at + 3) & ~size_t{3};
        // Probes up to three aligned slots (at, at+4, at+8) for the VS_FIXEDFILEINFO signature,
        // each needing 16 bytes in the file. The file version's high and low words follow the
        // signature at offsets 8 and 12.
        for (size_t probe = at; probe + 16 <= b.size() && probe <= at + 8; probe += 4) {
            if (MediaLoad32(b.data() + probe) == 0xFEEF04BDu) {
                *high = MediaLoad32(b.data() + probe + 8);
                *low = MediaLoad32(b.data() + probe + 12);
                return true;
            }
        }
        it = std::search(it + 1, b.end(), key, key + sizeof key);
    }
    return false;
}

bool ParseDate(const std::string& s, uint16_t* out)
{
    // Reads YYYY-MM-DD; one-digit months and days are also read. The trailing %c matches only when
    // text follows, making the count 4, so exactly 3 is required and trailing text is refused.
    unsigned y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &tail) != 3 || y < 1980 || y > 2107 || m < 1 || m > 12 ||
        d < 1 || d > 31)
        return false;
    *out = static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d);
    return true;
}

bool ParseTime(const std::string& s, uint16_t* out)
{
    // Same scheme as ParseDate for HH:MM:SS. Seconds are halved, e.g. "13:45:30" packs as 13<<11 |
    // 45<<5 | 15 = 28079, and "13:45:31" gives the same value.
    unsigned h = 0, m = 0, sec = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%2u:%2u:%2u%c", &h, &m, &sec, &tail) != 3 || h > 23 || m > 59 || sec > 59)
        return false;
    *out = static_cast<uint16_t>(h << 11 | m << 5 | sec / 2);
    return true;
}

bool ParseVersion(const std::string& s, uint32_t* high, uint32_t* low)
{
    unsigned v[4] = {};
    char tail = 0;
    if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    for (unsigned x : v)
        if (x > 0xFFFF)
            return false;
    *high = v[0] << 16 | v[1];
    *low = v[2] << 16 | v[3];
    return true;
}

// Attributes: a number, or letters R (read-only), H (hidden), S (system), A (archive).
bool GetAttributes(const Reader& r, const json& j, const std::string& path, uint32_t* out)
{
    // Letters R, H, S and A are accepted in either case and OR their bits together; "rh" yields
    // 0x3 and the empty string yields 0. Any value that is not a string goes to GetNum and is
    // limited to 32 bits.
    const auto it = j.find("attributes");
    if (it == j.end())
        return true;
    if (it->is_string()) {
        uint32_t v = 0;
        for (char c : it->get<std::string>()) {
            switch (c) {
            case 'R': case 'r': v |= 0x1; break;
            case 'H': case 'h': v |= 0x2; break;
            case 'S': case 's': v |= 0x4; break;
            case 'A': case 'a': v |= 0x20; break;
            default: return r.Fail(Field(path, "attributes"), "expected a number or letters from RHSA");
            }
        }
        *out = v;
        return true;
    }
    return GetNum(r, j, path, "attributes", out);
}

// File properties that may be given per group and per file.
struct FileDefaults {
    // The has* flags record which properties were given. SourceFile uses them to tell a given date
    // or time from the built-in default, and prefers the source file's own stamp when none was
    // given.
    bool hasDate = false, hasTime = false, hasAttributes = false;
    // These defaults serve text and directory entries, and any source file without a usable stamp.
    uint16_t date = kMediaDefaultDosDate, time = kMediaDefaultDosTime;
    uint32_t attributes = kMediaDefaultAttributes;
};

// Reads "date", "time" and "attributes" over the values already in *d, so a file item starts from
// its group's defaults and overrides only what it gives. Each given property sets its has* flag,
// which the item then inherits from the group.
bool GetDefaults(const Reader& r, const json& j, const std::string& path, FileDefaults* d)
{
    std::string s;
    if (j.contains("date")) {
        if (!GetString(r, j, path, "date", &s))
            return false;
        if (!ParseDate(s, &d->date))
            return r.Fail(Field(path, "date"), "\"" + s + "\" is not a date YYYY-MM-DD from 1980 to 2107");
        d->hasDate = true;
    }
    if (j.contains("time")) {
        if (!GetString(r, j, path, "time", &s))
            return false;
        if (!ParseTime(s, &d->time))
            return r.Fail(Field(path, "time"), "\"" + s + "\" is not a time HH:MM:SS");
        d->hasTime = true;
    }
    if (j.contains("attributes")) {
        if (!GetAttributes(r, j, path, &d->attributes))
            return false;
        d->hasAttributes = true;
    }
    return true;
}

// A file read from `source`: bytes, date and time from the file unless given, version from a PE image.
bool SourceFile(const Reader& r, const std::string& field, const std::string& source, const FileDefaults& d,
                MediaSpecFile* f)
{
    // For date and time, a value given in the manifest wins, then the file's modification stamp,
    // then the built-in default. Attributes always come from d, since the file's own attributes
    // are not read.
    if (!ReadFile(source, &f->bytes))
        return r.Fail(field, "cannot read " + source);
    uint16_t date = 0, time = 0;
    const bool stamped = SourceDosTime(source, &date, &time);
    f->dosDate = d.hasDate ? d.date : (stamped ? date : kMediaDefaultDosDate);
    f->dosTime = d.hasTime ? d.time : (stamped ? time : kMediaDefaultDosTime);
    f->attributes = d.attributes;
    // The result is not checked: for a non-PE file the version fields keep the values the
    // MediaSpecFile started with. A manifest "version" later overrides them in FileItem's finish
    // step.
    PeFileVersion(f->bytes, &f->versionHigh, &f->versionLow);
    return true;
}

// Wraps IsSafeRelativeName so that a rejected name is reported with its field path.
bool SafeName(const Reader& r, const std::string& field, const std::string& name)
{
    if (!IsSafeRelativeName(name.c_str()))
        return r.Fail(field, "\"" + name + "\" is not a safe relative name");
    return true;
}

// Manifest paths may use forward slashes, while dirs in the model are joined with backslashes;
// e.g. "bin/sub" becomes "bin\sub".
std::string ToBackslashes(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// One item of a "files" list; appends one or (for a folder) many files.
bool FileItem(const Reader& r, const json& j, const std::string& path, const FileDefaults& groupDefaults,
              const std::string& sourceBase, std::vector<MediaSpecFile>* out)
{
    // Shorthand form: a bare string is a source path resolved against sourceBase. Only its last
    // component becomes the name and dir stays empty, so "bin/a.dll" installs as "a.dll" at the
    // group's root.
    if (j.is_string()) {
        const std::string source = Resolve(sourceBase, j.get<std::string>());
        MediaSpecFile f;
        f.name = fs::path(j.get<std::string>()).filename().string();
        if (!SourceFile(r, path, source, groupDefaults, &f) || !SafeName(r, path, f.name))
            return false;
        out->push_back(std::move(f));
        return true;
    }
    if (!Keys(r, j, path,
              {"source", "text", "folder", "directory", "dir", "name", "date", "time", "attributes", "version",
               "recursive"}))
        return false;
    // Works on a copy, so one item's date, time and attributes do not leak into later items of the
    // group.
    FileDefaults d = groupDefaults;
    if (!GetDefaults(r, j, path, &d))
        return false;
    std::string dir, name, version;
    if (!GetString(r, j, path, "dir", &dir) || !GetString(r, j, path, "name", &name) ||
        !GetString(r, j, path, "version", &version))
        return false;
    // Trailing separators are stripped, so "bin/" and "bin" give the same dir and the joins below
    // never double the backslash.
    dir = ToBackslashes(dir);
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    if (!SafeName(r, Field(path, "dir"), dir))
        return false;
    uint32_t vHigh = 0, vLow = 0;
    // A "version" string, when given, replaces any version read from a PE image. It is parsed
    // before any file is read, so a bad value fails early.
    if (!version.empty() && !ParseVersion(version, &vHigh, &vLow))
        return r.Fail(Field(path, "version"), "\"" + version + "\" is not a version a.b.c.d (each up to 65535)");
    // Counts the kind keys present; none or more than one is an error, e.g. {"source": ...,
    // "text": ...} is refused.
    const int kinds = static_cast<int>(j.contains("source")) + static_cast<int>(j.contains("text")) +
                      static_cast<int>(j.contains("folder")) + static_cast<int>(j.contains("directory"));
    if (kinds != 1)
        return r.Fail(path, "give exactly one of source, text, folder and directory");

    // Common tail for text, source and folder entries: applies the manifest version and checks the
    // name before appending. Directory entries do not pass through it.
    auto finish = [&](MediaSpecFile f, const std::string& field) {
        if (!version.empty()) {
            f.versionHigh = vHigh;
            f.versionLow = vLow;
        }
        if (!SafeName(r, field, f.name))
            return false;
        out->push_back(std::move(f));
        return true;
    };
    if (j.contains("directory")) {
        bool isDir = false;
        if (!GetBool(r, j, path, "directory", &isDir))
            return false;
        // "directory": false is refused rather than ignored. A directory entry must also name the
        // folder to create through "dir".
        if (!isDir || dir.empty())
            return r.Fail(Field(path, "directory"), "a directory entry needs \"directory\": true and a dir");
        MediaSpecFile f;
        f.dir = dir;
        f.isDirectory = true;
        f.dosDate = d.date;
        f.dosTime = d.time;
        // Without given attributes, a directory gets 0x10, the DOS directory bit, instead of the
        // file default.
        f.attributes = d.hasAttributes ? d.attributes : 0x10;
        out->push_back(std::move(f));
        return true;
    }
    if (j.contains("text")) {
        std::string text;
        if (!GetString(r, j, path, "text", &text))
            return false;
        // A text entry has no source path to take a name from, so "name" is required.
        if (name.empty())
            return r.Fail(Field(path, "name"), "a file given by text needs a name");
        MediaSpecFile f;
        f.dir = dir;
        f.name = name;
        // The string's bytes are stored as they are, with no change to line endings or encoding.
        f.bytes.assign(text.begin(), text.end());
        f.dosDate = d.date;
        f.dosTime = d.time;
        f.attributes = d.attributes;
        return finish(std::move(f), Field(path, "name"));
    }
    if (j.contains("source")) {
        std::string source;
        if (!GetString(r, j, path, "source", &source))
            return false;
        MediaSpecFile f;
        f.dir = dir;
        // Without "name" the source's last path component is used. Any fault in the name is then
        // reported against "source", the field that supplied it.
        f.name = name.empty() ? fs::path(source).filename().string() : name;
        if (!SourceFile(r, Field(path, "source"), Resolve(sourceBase, source), d, &f))
            return false;
        return finish(std::move(f), Field(path, name.empty() ? "source" : "name"));
    }
    // A folder: every regular file below it, in name order, its subfolders added to dir.
    std::string folder;
    // Recursion is on unless "recursive": false is given.
    bool recursive = true;
    if (!GetString(r, j, path, "folder", &folder) || !GetBool(r, j, path, "recursive", &recursive))
        return false;
    // Names come from the files found, so a single "name" is refused.
    if (!name.empty())
        return r.Fail(Field(path, "name"), "a folder item takes its names from the folder");
    const fs::path root = Resolve(sourceBase, folder);
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return r.Fail(Field(path, "folder"), "cannot read folder " + root.string());
    std::vector<fs::path> found;
    if (recursive) {
        // Iterator errors end the loop through ec and are reported after it. Entries that are not
        // regular files, such as subfolders themselves, are skipped.
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                found.push_back(it->path());
    } else {
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                found.push_back(it->path());
    }
    if (ec)
        return r.Fail(Field(path, "folder"), "cannot read folder " + root.string() + ": " + ec.message());
    // Sorting the full paths makes the file order independent of the order the file system lists
    // them in.
    std::sort(found.begin(), found.end());
    for (const auto& p : found) {
        const fs::path rel = fs::relative(p, root, ec);
        MediaSpecFile f;
        // The folder part of the path relative to root becomes a subfolder of dir; e.g.
        // root/docs/en/a.txt with dir "help" gives dir "help\docs\en" and name "a.txt".
        const std::string sub = ToBackslashes(rel.parent_path().string());
        f.dir = sub.empty() ? dir : (dir.empty() ? sub : dir + "\\" + sub);
        f.name = p.filename().string();
        if (!SourceFile(r, Field(path, "folder"), p.string(), d, &f))
            return false;
        // The joined dir is checked as well as the name, since subfolder names come from the disk
        // rather than the manifest.
        if (!SafeName(r, Field(path, "folder"), f.dir) || !finish(std::move(f), Field(path, "folder")))
            return false;
    }
    return true;
}

// Reads the group's scalar fields, then its file list, then refuses duplicate install paths,
// stopping at the first bad field.
bool ParseGroup(const Reader& r, const json& j, const std::string& path, MediaSpecGroup* g)
{
    if (!Keys(r, j, path,
              {"name", "files", "compressed", "scrambled", "shared", "flags", "selfRegister", "mayBeInUse", "useLibrary",
               "platform", "languages", "library", "texts", "sourceFolder", "startVolume", "date", "time", "attributes"}))
        return false;
    bool shared = false;
    if (!RequireString(r, j, path, "name", &g->name) || !GetBool(r, j, path, "compressed", &g->compressed) ||
        !GetBool(r, j, path, "scrambled", &g->scrambled) || !GetBool(r, j, path, "shared", &shared) ||
        !GetNum(r, j, path, "flags", &g->flags) || !GetNum(r, j, path, "selfRegister", &g->selfRegister) ||
        !GetNum(r, j, path, "mayBeInUse", &g->mayBeInUse) || !GetString(r, j, path, "platform", &g->platform) ||
        !GetString(r, j, path, "languages", &g->languages) || !GetString(r, j, path, "library", &g->library) ||
        !GetString(r, j, path, "sourceFolder", &g->sourceFolder) ||
        !GetNum(r, j, path, "startVolume", &g->startVolume, kMaxVolumes))
        return false;
    // "shared": true ORs bit 0x4 into any "flags" value; "shared": false leaves the flags as
    // given.
    if (shared)
        g->flags |= 0x4;
    // useLibrary is assigned only when present, so otherwise the model's own default stays in
    // place.
    if (j.contains("useLibrary")) {
        uint32_t use = 0;
        if (!GetNum(r, j, path, "useLibrary", &use))
            return false;
        g->useLibrary = use;
    }
    uint64_t code = 0;
    if (!ParsePlatformCode(g->platform.c_str(), g->platform.size(), &code))
        return r.Fail(Field(path, "platform"), "\"" + g->platform + "\" is not a platform code (8 to 16 hex digits)");
    std::vector<std::string> texts;
    if (!GetNames(r, j, path, "texts", &texts))
        return false;
    // At most three texts. The resize pads missing ones with empty strings, so "texts": ["A"] sets
    // text1 to "A" and text2 and text3 to "".
    if (texts.size() > 3)
        return r.Fail(Field(path, "texts"), "at most three texts");
    texts.resize(3);
    g->text1 = texts[0];
    g->text2 = texts[1];
    g->text3 = texts[2];
    FileDefaults defaults;
    if (!GetDefaults(r, j, path, &defaults))
        return false;
    const auto files = j.find("files");
    if (files != j.end()) {
        if (!files->is_array())
            return r.Fail(Field(path, "files"), "expected a list");
        // Each item appends to g->files and a folder item may add many entries, so indexes in
        // messages refer to the manifest list, not to the files.
        for (size_t i = 0; i < files->size(); ++i)
            if (!FileItem(r, (*files)[i], Item(Field(path, "files"), i), defaults, r.baseDir, &g->files))
                return false;
    }
    // Install paths must be unique within a group regardless of letter case, so "Bin\App.dll" and
    // "bin\app.DLL" collide. Directory entries are skipped since they add no file.
    std::set<std::string> seen;
    for (const auto& f : g->files) {
        if (f.isDirectory)
            continue;
        // The backslash is added even when dir is empty, giving keys like "\readme.txt" for root
        // files; the message leaves it out.
        std::string key = f.dir + "\\" + f.name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!seen.insert(key).second)
            return r.Fail(Field(path, "files"), "\"" + (f.dir.empty() ? "" : f.dir + "\\") + f.name + "\" is listed twice");
    }
    return true;
}

// Maps named fields onto fixed indexes of c->texts and c->numbers; e.g. displayName goes to
// texts[0], destination to texts[4] and selected to numbers[8].
bool ParseComponent(const Reader& r, const json& j, const std::string& path, MediaSpecComponent* c)
{
    if (!Keys(r, j, path,
              {"name", "displayName", "description", "visible", "updateRules", "destination", "selected", "text",
               "statusText", "text16", "text17", "text18", "numbers", "fallback", "flags", "groups", "requires"}))
        return false;
    // "selected" is bounded to 0 or 1; the other numbers may take the full range of their slot
    // type.
    if (!RequireString(r, j, path, "name", &c->name) || !GetString(r, j, path, "displayName", &c->texts[0]) ||
        !GetString(r, j, path, "description", &c->texts[1]) || !GetNum(r, j, path, "visible", &c->numbers[2]) ||
        !GetNum(r, j, path, "updateRules", &c->numbers[3]) || !GetString(r, j, path, "destination", &c->texts[4]) ||
        !GetNum(r, j, path, "selected", &c->numbers[8], 1) || !GetString(r, j, path, "text", &c->texts[11]) ||
        !GetString(r, j, path, "statusText", &c->texts[15]) || !GetString(r, j, path, "text16", &c->texts[16]) ||
        !GetString(r, j, path, "text17", &c->texts[17]) || !GetString(r, j, path, "text18", &c->texts[18]) ||
        !GetNum(r, j, path, "fallback", &c->fallback) || !GetNum(r, j, path, "flags", &c->flags) ||
        !GetNames(r, j, path, "groups", &c->groups) || !GetNames(r, j, path, "requires", &c->required))
        return false;
    // RequireString has left a non-empty name, so front() and back() have a character to read.
    // Names are parts joined by single backslashes: "Program\Help" passes, while "\Program",
    // "Program\" and "Program\\Help" fail.
    if (c->name.front() == '\\' || c->name.back() == '\\' || c->name.find("\\\\") != std::string::npos)
        return r.Fail(Field(path, "name"), "\"" + c->name + "\" is not a component name (parts joined by one \\)");
    // Extra numeric slots are given by selector number as a string key, e.g. "numbers": {"7": 1}
    // sets numbers[7]; only the keys 5, 7, 10 and 14 are taken.
    const auto numbers = j.find("numbers");
    if (numbers != j.end()) {
        const std::string field = Field(path, "numbers");
        if (!numbers->is_object())
            return r.Fail(field, "expected an object of selector numbers");
        for (auto it = numbers->begin(); it != numbers->end(); ++it) {
            static const std::set<std::string> kAllowed = {"5", "7", "10", "14"};
            if (!kAllowed.count(it.key()))
                return r.Fail(Field(field, it.key()), "only the number selectors 5, 7, 10 and 14 are set here");
            // The key has already matched the allowed set, so stoul only ever sees one of those
            // four decimal strings.
            const unsigned k = static_cast<unsigned>(std::stoul(it.key()));
            if (!GetNum(r, *numbers, field, it.key().c_str(), &c->numbers[k]))
                return false;
        }
    }
    return true;
}

bool ParseSetupType(const Reader& r, const json& j, const std::string& path, MediaSpecSetupType* st)
{
    // A null entry keeps its place in the list as an empty slot rather than being dropped, so
    // later setup types keep their indexes.
    if (j.is_null()) {
        st->emptySlot = true;
        return true;
    }
    // Evaluation stops at the first failing check, whose message is already in *error.
    return Keys(r, j, path, {"name", "display", "description", "components"}) &&
           RequireString(r, j, path, "name", &st->name) && GetString(r, j, path, "display", &st->displayKey) &&
           GetString(r, j, path, "description", &st->descriptionKey) &&
           GetNames(r, j, path, "components", &st->components);
}

bool ParseTextSubst(const Reader& r, const json& j, const std::string& path, MediaSpecTextSubst* e)
{
    if (!Keys(r, j, path, {"name", "type", "value"}) || !RequireString(r, j, path, "name", &e->name) ||
        !GetString(r, j, path, "value", &e->value))
        return false;
    // At least three characters, so the brackets enclose something; "<TARGETDIR>" passes and "<>"
    // fails.
    if (e->name.size() < 3 || e->name.front() != '<' || e->name.back() != '>')
        return r.Fail(Field(path, "name"), "\"" + e->name + "\" is not a token in angle brackets such as <TARGETDIR>");
    const auto type = j.find("type");
    // A string type is looked up by name. Any other value, or an absent key, goes through GetNum.
    // Both routes then meet the same 1 to 4 range check, which applies to the starting value when
    // "type" is absent.
    if (type != j.end() && type->is_string()) {
        static const std::map<std::string, uint32_t> kTypes = {
            {"registry", 1}, {"environment", 2}, {"text", 3}, {"builtin", 4}};
        const auto found = kTypes.find(type->get<std::string>());
        if (found == kTypes.end())
            return r.Fail(Field(path, "type"), "expected registry, environment, text, builtin or 1 to 4");
        e->type = found->second;
    } else if (!GetNum(r, j, path, "type", &e->type)) {
        return false;
    }
    if (e->type < 1 || e->type > 4)
        return r.Fail(Field(path, "type"), "expected registry, environment, text, builtin or 1 to 4");
    return true;
}

bool ParseShortcut(const Reader& r, const json& j, const std::string& path, MediaSpecShortcut* s)
{
    if (!Keys(r, j, path,
              {"name", "display", "internet", "target", "separateMemory", "arguments", "workingDir", "hotKey", "show",
               "iconFile", "iconIndex", "replace", "groups"}))
        return false;
    // JSON booleans are read into locals and stored as 0 or 1 numbers in the model at the end.
    bool internet = false, separate = false, replace = false;
    if (!RequireString(r, j, path, "name", &s->name) || !GetString(r, j, path, "display", &s->displayKey) ||
        !GetBool(r, j, path, "internet", &internet) || !GetString(r, j, path, "target", &s->target) ||
        !GetBool(r, j, path, "separateMemory", &separate) || !GetString(r, j, path, "arguments", &s->arguments) ||
        !GetString(r, j, path, "workingDir", &s->workingDir) || !GetString(r, j, path, "hotKey", &s->hotKey) ||
        !GetString(r, j, path, "iconFile", &s->iconFile) || !GetNum(r, j, path, "iconIndex", &s->iconIndex) ||
        !GetBool(r, j, path, "replace", &replace) || !GetNames(r, j, path, "groups", &s->groups))
        return false;
    // "show" takes a name mapped to 1..3, or a number through GetNum, which bounds it only by the
    // field's type.
    const auto show = j.find("show");
    if (show != j.end() && show->is_string()) {
        static const std::map<std::string, uint32_t> kShow = {{"normal", 1}, {"minimized", 2}, {"maximized", 3}};
        const auto found = kShow.find(show->get<std::string>());
        if (found == kShow.end())
            return r.Fail(Field(path, "show"), "expected normal, minimized, maximized or 1 to 3");
        s->show = found->second;
    } else if (!GetNum(r, j, path, "show", &s->show)) {
        return false;
    }
    // internet is stored as flags 1 or 0.
    s->flags = internet ? 1 : 0;
    s->separateMemory = separate ? 1 : 0;
    s->replace = replace ? 1 : 0;
    return true;
}

// Shortcut folders form a tree parsed recursively, with depth counting from 0 at a root. The root
// form takes neither "name" nor "groupFile".
bool ParseFolder(const Reader& r, const json& j, const std::string& path, bool root, unsigned depth,
                 MediaSpecFolder* f)
{
    // Bounds the recursion, so deeply nested JSON ends with an error instead of ever deeper calls.
    if (depth > kMaxFolderDepth)
        return r.Fail(path, "folders nest deeper than 32 levels");
    if (!Keys(r, j, path, root ? std::initializer_list<const char*>{"display", "allUsers", "folders", "shortcuts"}
                               : std::initializer_list<const char*>{"name", "display", "allUsers", "groupFile",
                                                                    "folders", "shortcuts"}))
        return false;
    if (!GetString(r, j, path, "display", &f->displayKey))
        return false;
    if (!root && !RequireString(r, j, path, "name", &f->name))
        return false;
    // Presence is recorded separately, so "groupFile": "" still counts as given.
    f->hasGroupFile = j.contains("groupFile");
    if (!GetString(r, j, path, "groupFile", &f->groupFile))
        return false;
    const auto users = j.find("allUsers");
    if (users != j.end()) {
        // Must be a JSON integer; booleans and strings are refused.
        if (!users->is_number_integer())
            return r.Fail(Field(path, "allUsers"), "expected -1 (common for administrators), 0 (common) or 1 (personal)");
        f->allUsers = users->get<int32_t>();
    }
    // Both lists share one loop, and the list name chooses between a nested folder and a shortcut.
    // Each entry is appended first and then filled in place.
    for (const char* list : {"folders", "shortcuts"}) {
        const auto it = j.find(list);
        if (it == j.end())
            continue;
        const std::string field = Field(path, list);
        if (!it->is_array())
            return r.Fail(field, "expected a list");
        for (size_t i = 0; i < it->size(); ++i) {
            if (std::strcmp(list, "folders") == 0) {
                f->folders.emplace_back();
                if (!ParseFolder(r, (*it)[i], Item(field, i), false, depth + 1, &f->folders.back()))
                    return false;
            } else {
                f->shortcuts.emplace_back();
                if (!ParseShortcut(r, (*it)[i], Item(field, i), &f->shortcuts.back()))
                    return false;
            }
        }
    }
    return true;
}

// Keys may be listed under a hive's long or short name. Both names feed the same keys[h] list, the
// long name's keys first.
bool ParseRegistry(const Reader& r, const json& j, const std::string& path, MediaSpecRegistryComponent* rc)
{
    static const char* const kHives[4][2] = {{"HKEY_CLASSES_ROOT", "HKCR"},
                                             {"HKEY_CURRENT_USER", "HKCU"},
                                             {"HKEY_LOCAL_MACHINE", "HKLM"},
                                             {"HKEY_USERS", "HKU"}};
    if (!Keys(r, j, path,
              {"component", "groups", "HKEY_CLASSES_ROOT", "HKCR", "HKEY_CURRENT_USER", "HKCU", "HKEY_LOCAL_MACHINE",
               "HKLM", "HKEY_USERS", "HKU"}) ||
        !RequireString(r, j, path, "component", &rc->component) || !GetNames(r, j, path, "groups", &rc->groups))
        return false;
    // h indexes kHives and rc->keys alike: 0 classes root, 1 current user, 2 local machine, 3
    // users.
    for (int h = 0; h < 4; ++h) {
        for (const char* hive : kHives[h]) {
            const auto keys = j.find(hive);
            if (keys == j.end())
                continue;
            const std::string field = Field(path, hive);
            if (!keys->is_array())
                return r.Fail(field, "expected a list of keys");
            for (size_t k = 0; k < keys->size(); ++k) {
                const json& kj = (*keys)[k];
                const std::string kp = Item(field, k);
                MediaSpecRegistryKey key;
                if (!Keys(r, kj, kp, {"path", "default", "values"}) || !RequireString(r, kj, kp, "path", &key.path) ||
                    !GetString(r, kj, kp, "default", &key.defaultValue))
                    return false;
                const auto values = kj.find("values");
                if (values != kj.end()) {
                    if (!values->is_array())
                        return r.Fail(Field(kp, "values"), "expected a list");
                    for (size_t v = 0; v < values->size(); ++v) {
                        const json& vj = (*values)[v];
                        const std::string vp = Item(Field(kp, "values"), v);
                        MediaSpecRegistryValue value;
                        if (!Keys(r, vj, vp, {"name", "type", "data"}) || !GetString(r, vj, vp, "name", &value.name) ||
                            !GetString(r, vj, vp, "data", &value.data))
                            return false;
                        const auto type = vj.find("type");
                        if (type != vj.end() && type->is_string()) {
                            static const std::map<std::string, uint16_t> kTypes = {
                                {"binary", 1}, {"text", 2}, {"number", 3}};
                            const auto found = kTypes.find(type->get<std::string>());
                            if (found == kTypes.end())
                                return r.Fail(Field(vp, "type"), "expected binary, text, number or 1 to 3");
                            value.type = found->second;
                        } else if (!GetNum(r, vj, vp, "type", &value.type, 3)) {
                            return false;
                        }
                        // GetNum has capped the type at 3 and the name map only yields 1..3, so
                        // this refuses 0. The check also applies to the value's starting type when
                        // "type" is absent.
                        if (value.type < 1)
                            return r.Fail(Field(vp, "type"), "expected binary, text, number or 1 to 3");
                        key.values.push_back(std::move(value));
                    }
                }
                rc->keys[h].push_back(std::move(key));
            }
        }
    }
    return true;
}

// "data", "setupsys" and "setuplib" have fixed first volume names. Any other media name gets
// "1.cab" appended, e.g. "extras" gives "extras1.cab".
std::string DefaultFirstVolume(const std::string& media)
{
    if (media == "data")
        return "data1.cab";
    if (media == "setupsys")
        return "_sys1.cab";
    if (media == "setuplib")
        return "_user1.cab";
    return media + "1.cab";
}

// Shared by the top-level allowed list in ParseManifest and the per-media Keys check, so both
// accept exactly the same media fields.
const std::initializer_list<const char*> kMediaKeys = {
    "firstVolume", "descriptorName", "volumeSize", "compressionLevel", "groups", "components", "setupTypes",
    "textSubstitution", "shortcuts", "registry", "extraList"};

// Names used by the shortcut folders, checked against the groups.
bool FolderGroups(const Reader& r, const MediaSpecFolder& f, const std::string& path, const std::set<std::string>& groups)
{
    for (size_t i = 0; i < f.shortcuts.size(); ++i)
        for (const auto& g : f.shortcuts[i].groups)
            if (!groups.count(g))
                return r.Fail(Field(Item(Field(path, "shortcuts"), i), "groups"), "unknown group \"" + g + "\"");
    for (size_t i = 0; i < f.folders.size(); ++i)
        if (!FolderGroups(r, f.folders[i], Item(Field(path, "folders"), i), groups))
            return false;
    return true;
}

// Reads one media: scalar settings, then the lists, then cross references. Every list is parsed
// before any reference is checked, so order within the manifest does not matter. The caller checks
// the keys of j.
bool ParseMedia(const Reader& r, const json& j, const std::string& path, const std::string& name, MediaSpec* spec)
{
    // Set before reading, so an absent "firstVolume" keeps the name derived from the media name.
    spec->firstVolume = DefaultFirstVolume(name);
    // Kept as an int so GetNum can bound it to 0..9, with 6 when not given.
    int level = 6;
    if (!GetString(r, j, path, "firstVolume", &spec->firstVolume) ||
        !GetString(r, j, path, "descriptorName", &spec->name) ||
        !GetNum(r, j, path, "volumeSize", &spec->volumeSizeLimit, 0xFFFFFFFFu) ||
        !GetNum(r, j, path, "compressionLevel", &level, 9))
        return false;
    // The first volume must be a plain file name from which MediaBaseName derives a non-empty
    // base; any slash, backslash or colon is refused.
    if (MediaBaseName(spec->firstVolume).empty() || spec->firstVolume.find_first_of("\\/:") != std::string::npos)
        return r.Fail(Field(path, "firstVolume"), "\"" + spec->firstVolume + "\" is not a first volume name such as data1.cab");
    // Zero means no limit; any other value below 1024 is refused.
    if (spec->volumeSizeLimit != 0 && spec->volumeSizeLimit < 1024)
        return r.Fail(Field(path, "volumeSize"), "a volume size limit must be at least 1024 bytes (0: no limit)");
    spec->compress = ZlibCompressor(level);

    // Generic list reader: the output is sized to the list first and each element is parsed in
    // place with its indexed path. On a failure, elements stay partly filled, but the whole parse
    // reports false.
    auto list = [&](const char* key, auto parse, auto* out) {
        const auto it = j.find(key);
        if (it == j.end())
            return true;
        const std::string field = Field(path, key);
        if (!it->is_array())
            return r.Fail(field, "expected a list");
        out->resize(it->size());
        for (size_t i = 0; i < it->size(); ++i)
            if (!parse(r, (*it)[i], Item(field, i), &(*out)[i]))
                return false;
        return true;
    };
    if (!list("groups", ParseGroup, &spec->groups) || !list("components", ParseComponent, &spec->components) ||
        !list("setupTypes", ParseSetupType, &spec->setupTypes) ||
        !list("textSubstitution", ParseTextSubst, &spec->textSubst) ||
        !list("registry", ParseRegistry, &spec->registry))
        return false;
    const auto extra = j.find("extraList");
    if (extra != j.end()) {
        if (!extra->is_array())
            return r.Fail(Field(path, "extraList"), "expected a list of numbers");
        for (size_t i = 0; i < extra->size(); ++i) {
            // Each entry must be a non-negative JSON integer that fits in 32 bits. Strings such as
            // "0x10" are not accepted here, unlike fields read through GetNumber.
            if (!(*extra)[i].is_number_unsigned() || (*extra)[i].get<uint64_t>() > 0xFFFFFFFFu)
                return r.Fail(Item(Field(path, "extraList"), i), "expected a number from 0 to 4294967295");
            spec->extraList.push_back((*extra)[i].get<uint32_t>());
        }
    }
    const auto shortcuts = j.find("shortcuts");
    // The order matches spec->shortcutRoots, so index i names the same root in both here and in
    // the group check below.
    static const char* const kRoots[kShortcutRoots] = {"desktop", "startMenu", "programs", "startup", "programGroups"};
    if (shortcuts != j.end()) {
        const std::string field = Field(path, "shortcuts");
        if (!Keys(r, *shortcuts, field, {"desktop", "startMenu", "programs", "startup", "programGroups"}))
            return false;
        for (unsigned i = 0; i < kShortcutRoots; ++i)
            if (shortcuts->contains(kRoots[i]) &&
                !ParseFolder(r, (*shortcuts)[kRoots[i]], Field(field, kRoots[i]), true, 0, &spec->shortcutRoots[i]))
                return false;
    }

    // Cross references.
    std::set<std::string> groups, components;
    // Group and component names must be unique, compared case-sensitively. The sets built here
    // also serve every reference check that follows.
    for (size_t i = 0; i < spec->groups.size(); ++i)
        if (!groups.insert(spec->groups[i].name).second)
            return r.Fail(Field(Item(Field(path, "groups"), i), "name"), "group \"" + spec->groups[i].name + "\" is listed twice");
    for (size_t i = 0; i < spec->components.size(); ++i)
        if (!components.insert(spec->components[i].name).second)
            return r.Fail(Field(Item(Field(path, "components"), i), "name"),
                          "component \"" + spec->components[i].name + "\" is listed twice");
    for (size_t i = 0; i < spec->components.size(); ++i) {
        const MediaSpecComponent& c = spec->components[i];
        const std::string cp = Item(Field(path, "components"), i);
        // A component named with backslashes needs its parent listed, e.g. "Program\Help" needs
        // "Program". Only the immediate parent is checked here, but every component checks its
        // own, so the whole chain is covered.
        const size_t cut = c.name.rfind('\\');
        if (cut != std::string::npos && !components.count(c.name.substr(0, cut)))
            return r.Fail(Field(cp, "name"), "parent component \"" + c.name.substr(0, cut) + "\" is not listed");
        for (const auto& g : c.groups)
            if (!groups.count(g))
                return r.Fail(Field(cp, "groups"), "unknown group \"" + g + "\"");
        for (const auto& q : c.required) {
            if (!components.count(q))
                return r.Fail(Field(cp, "requires"), "unknown component \"" + q + "\"");
            // A component that lists itself under "requires" is refused.
            if (q == c.name)
                return r.Fail(Field(cp, "requires"), "a component cannot require itself");
        }
    }
    for (size_t i = 0; i < spec->setupTypes.size(); ++i)
        for (const auto& c : spec->setupTypes[i].components)
            if (!components.count(c))
                return r.Fail(Field(Item(Field(path, "setupTypes"), i), "components"), "unknown component \"" + c + "\"");
    // Tokens must be unique, compared exactly as written.
    std::set<std::string> tokens;
    for (size_t i = 0; i < spec->textSubst.size(); ++i)
        if (!tokens.insert(spec->textSubst[i].name).second)
            return r.Fail(Field(Item(Field(path, "textSubstitution"), i), "name"),
                          "token " + spec->textSubst[i].name + " is listed twice");
    for (size_t i = 0; i < spec->registry.size(); ++i) {
        const std::string rp = Item(Field(path, "registry"), i);
        if (!components.count(spec->registry[i].component))
            return r.Fail(Field(rp, "component"), "unknown component \"" + spec->registry[i].component + "\"");
        for (const auto& g : spec->registry[i].groups)
            if (!groups.count(g))
                return r.Fail(Field(rp, "groups"), "unknown group \"" + g + "\"");
    }
    // Shortcut groups are checked last, against the same group set.
    for (unsigned i = 0; i < kShortcutRoots; ++i)
        if (!FolderGroups(r, spec->shortcutRoots[i], Field(Field(path, "shortcuts"), kRoots[i]), groups))
            return false;
    return true;
}

}  // namespace

// Parses manifest text into *out. `file` names the messages and baseDir resolves relative paths. A
// non-empty engineDir overrides the manifest's engine folder. Returns false with *error set at the
// first fault.
bool ParseManifest(const std::string& text, const std::string& file, const std::string& baseDir,
                   const std::string& engineDir, Manifest* out, std::string* error)
{
    *out = Manifest{};
    out->file = file;
    out->baseDir = baseDir;
    // One Reader serves the whole parse, and every helper writes its message through it.
    const Reader r{file, baseDir, error};
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        // Syntax errors and values the parser cannot hold (a number too
        // large for a double) alike: a bad manifest is reported, never fatal.
        *error = file + ": not valid JSON: " + e.what();
        return false;
    }
    // The manifest-wide keys plus every media key are allowed, since the "data" media may be
    // written directly at the top level.
    std::vector<const char*> topKeys = {"media", "engine", "script", "diskFolders"};
    topKeys.insert(topKeys.end(), kMediaKeys.begin(), kMediaKeys.end());
    if (!j.is_object())
        return r.Fail("(top level)", "expected an object");
    // Checked by hand because the list is a vector, which Keys does not take.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find_if(topKeys.begin(), topKeys.end(), [&](const char* k) { return it.key() == k; }) == topKeys.end())
            return r.Fail(it.key(), "unknown field");
    if (!GetBool(r, j, "", "diskFolders", &out->diskFolders))
        return false;

    // The "data" media may be described at the top level.
    bool topLevelData = false;
    // Any media key at the top level makes the top-level object the "data" media. Its other keys
    // (media, engine, script, diskFolders) are read separately below.
    for (const char* k : kMediaKeys)
        topLevelData = topLevelData || j.contains(k);
    if (topLevelData) {
        out->media.push_back(ManifestMedia{"data", {}});
        if (!ParseMedia(r, j, "", "data", &out->media.back().spec))
            return false;
    }
    // Named media follow in the object's key order, which for nlohmann::json's default map is
    // sorted by name.
    const auto media = j.find("media");
    if (media != j.end()) {
        if (!media->is_object())
            return r.Fail("media", "expected an object of media by name");
        for (auto it = media->begin(); it != media->end(); ++it) {
            const std::string path = Field("media", it.key());
            if (it.key().empty())
                return r.Fail(path, "a media needs a name");
            // "data" cannot be described both at the top level and under media.
            if (topLevelData && it.key() == "data")
                return r.Fail(path, "media data is already described at the top level");
            if (!Keys(r, it.value(), path, kMediaKeys))
                return false;
            out->media.push_back(ManifestMedia{it.key(), {}});
            if (!ParseMedia(r, it.value(), path, it.key(), &out->media.back().spec))
                return false;
        }
    }
    // First volumes are compared by MediaBaseName after lowercasing, so names differing only in
    // case count as the same volume set.
    std::set<std::string> volumes;
    for (const auto& m : out->media) {
        std::string v = m.spec.firstVolume;
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!volumes.insert(MediaBaseName(v)).second)
            return r.Fail(Field("media", m.name) + ".firstVolume", "two media share the volume names of " + m.spec.firstVolume);
    }

    std::string script;
    if (!GetString(r, j, "", "script", &script))
        return false;
    // Only a given script is resolved against baseDir; otherwise out->script stays empty.
    if (!script.empty())
        out->script = Resolve(baseDir, script);

    const auto engine = j.find("engine");
    if (engine != j.end()) {
        if (!Keys(r, *engine, "engine", {"dir", "exe", "name", "vpak", "pfold", "support"}))
            return false;
        std::string dir;
        if (!GetString(r, *engine, "engine", "dir", &dir) || !GetString(r, *engine, "engine", "exe", &out->engineExe) ||
            !GetString(r, *engine, "engine", "name", &out->engineName) ||
            !GetString(r, *engine, "engine", "vpak", &out->vpak) || !GetBool(r, *engine, "engine", "pfold", &out->pfold))
            return false;
        out->hasEngine = true;
        // The engineDir argument wins. Otherwise "dir" is taken relative to baseDir, using the
        // manifest's own folder when dir is empty.
        out->engineDir = !engineDir.empty() ? engineDir : Resolve(baseDir, dir.empty() ? "." : dir);
        // Each given engine file name must be a safe relative name; such a fault is reported
        // against the field "engine".
        for (const std::string* name : {&out->engineName, &out->engineExe, &out->vpak})
            if (!name->empty() && !SafeName(r, "engine", *name))
                return false;
    } else if (!engineDir.empty()) {
        out->hasEngine = true;
        out->engineDir = engineDir;
    }
    // Without a setupsys media, the support media is made from the engine's
    // support files: component "Comp", one group.
    bool hasSupport = false;
    for (const auto& m : out->media)
        hasSupport = hasSupport || m.name == "setupsys";
    // Support media is built only with an engine and no media named "setupsys". When setupsys
    // exists, engine.support is not read at all.
    if (out->hasEngine && !hasSupport) {
        ManifestMedia support{"setupsys", {}};
        support.spec.firstVolume = "_sys1.cab";
        support.spec.compress = ZlibCompressor(6);
        MediaSpecGroup group;
        group.name = "SupportFiles";
        // The default support list, used when engine.support is absent.
        json list = json::array({"_KVRES.DLL"});
        if (engine != j.end() && engine->contains("support"))
            list = (*engine)["support"];
        // Checked after the assignment, so a non-list engine.support fails here.
        if (!list.is_array())
            return r.Fail("engine.support", "expected a list of files");
        // The uninstaller travels with every setup whose engine folder holds
        // it, so the engine can copy it and register the product's removal.
        if (!(engine != j.end() && engine->contains("support")) && fs::exists(Resolve(out->engineDir, kUninstallerName)))
            list.push_back(kUninstallerName);
        for (size_t i = 0; i < list.size(); ++i) {
            // A plain name is a file of the engine folder; an object is a file item of its own.
            if (list[i].is_string()) {
                MediaSpecFile f;
                f.name = fs::path(list[i].get<std::string>()).filename().string();
                // Resolved against the engine folder, not baseDir. FileDefaults{} gives no date or
                // time, so the file's own stamp is used.
                if (!SourceFile(r, Item("engine.support", i), Resolve(out->engineDir, list[i].get<std::string>()),
                                FileDefaults{}, &f) ||
                    !SafeName(r, Item("engine.support", i), f.name))
                    return false;
                group.files.push_back(std::move(f));
            } else if (!FileItem(r, list[i], Item("engine.support", i), FileDefaults{}, baseDir, &group.files)) {
                return false;
            }
        }
        MediaSpecComponent comp;
        comp.name = "Comp";
        // texts[4] is the slot ParseComponent fills from "destination", so this component installs
        // into <SUPPORTDIR>.
        comp.texts[4] = "<SUPPORTDIR>";
        comp.groups = {group.name};
        support.spec.groups.push_back(std::move(group));
        support.spec.components.push_back(std::move(comp));
        // Inserted at the front, so the support media comes before every other media in
        // out->media.
        out->media.insert(out->media.begin(), std::move(support));
    }
    // Reached only when no media was described and no engine produced support media.
    if (out->media.empty())
        return r.Fail("(top level)", "describes no media (give groups and components, or media)");
    return true;
}

// Reads the whole file as bytes and passes its parent folder as baseDir and only its file name for
// messages.
bool LoadManifest(const std::string& path, const std::string& engineDir, Manifest* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the manifest";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For a bare file name parent_path is empty, so Resolve leaves relative paths as given, i.e.
    // relative to the working directory.
    const std::string base = fs::path(path).parent_path().string();
    return ParseManifest(text, fs::path(path).filename().string(), base, engineDir, out, error);
}

}  // namespace kvmedia

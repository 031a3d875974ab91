// The kvmedia command line: build, list, extract and verify
// (docs/kvmedia.md).  Exit status 0 on success, 1 for a fault in the input
// or the media, 2 for a usage error.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>

#include "tools/kvmedia_lib.h"

namespace kvmedia {

using namespace kvfmt;
namespace fs = std::filesystem;

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

// Appended to every usage error except a missing option value, and printed alone for -h/--help.
// Its lines need to match the options that ParseOptions accepts.
const char kUsage[] =
    "usage:\n"
    "  kvmedia build MANIFEST.json -o DIR [--engine-dir DIR]\n"
    "  kvmedia list DIR|FIRST-VOLUME [-m MEDIA] [--brief]\n"
    "  kvmedia extract DIR|FIRST-VOLUME -o OUT [-m MEDIA] [-c COMP[,COMP...]] [-g GROUP[,GROUP...]]\n"
    "  kvmedia verify DIR|FIRST-VOLUME\n";

// Splits a comma list and drops empty items, so "a,,b," gives {"a","b"} and "" gives nothing. The
// loop test start <= size lets a trailing comma leave start equal to the size, where substr
// returns "" instead of throwing.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            out.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Options after the command: one positional argument and the named ones.
struct Options {
    // The single positional word: a manifest for build, otherwise a setup folder or a first
    // volume.
    std::string input;
    std::string output;
    std::string engineDir;
    std::string media;
    // -c and -g may repeat, and each use appends its split items, so "-c a -c b,c" gives a, b, c.
    std::vector<std::string> components;
    std::vector<std::string> groups;
    bool brief = false;
};

// Starts at args[1] because args[0] is the command, which RunKvmedia has already checked; here the
// command only appears in the missing-input message. Every option is accepted for every command,
// so build ignores -m and --brief, and list ignores -o, instead of refusing them.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::ostream& err)
{
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the value by advancing the loop index, so a value that starts
        // with '-' is still taken as a value. At the end of args it reports the missing value and
        // fails.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                err << "kvmedia: " << a << " needs a value\n";
                return false;
            }
            *out = args[++i];
            return true;
        };
        // Holds the raw -c or -g text before it is split. It is declared inside the loop, so it
        // starts empty for each word.
        std::string list;
        if (a == "-o") {
            if (!value(&o->output))
                return false;
        } else if (a == "--engine-dir") {
            if (!value(&o->engineDir))
                return false;
        } else if (a == "-m") {
            if (!value(&o->media))
                return false;
        } else if (a == "-c") {
            if (!value(&list))
                return false;
            for (auto& c : SplitList(list))
                o->components.push_back(c);
        } else if (a == "-g") {
            if (!value(&list))
                return false;
            for (auto& g : SplitList(list))
                o->groups.push_back(g);
        } else if (a == "--brief") {
            o->brief = true;
        } else if (!a.empty() && a[0] == '-') {
            err << "kvmedia: unknown option " << a << "\n" << kUsage;
            return false;
        } else if (o->input.empty()) {
            o->input = a;
        } else {
            err << "kvmedia: unexpected argument " << a << "\n" << kUsage;
            return false;
        }
    }
    if (o->input.empty()) {
        err << "kvmedia: " << args[0] << " needs an input\n" << kUsage;
        return false;
    }
    return true;
}

// A missing -o is a usage error (2). The folder is written only when the manifest has loaded, and
// because of the || short-circuit both steps share one error string; either failure is a fault
// (1). The count it reports is the number of media the manifest lists.
int Build(const Options& o, std::ostream& out, std::ostream& err)
{
    if (o.output.empty()) {
        err << "kvmedia: build needs -o DIR\n" << kUsage;
        return kExitUsage;
    }
    Manifest manifest;
    std::string error;
    if (!LoadManifest(o.input, o.engineDir, &manifest, &error) || !BuildSetup(manifest, o.output, &error)) {
        err << "kvmedia: " << error << "\n";
        return kExitFault;
    }
    out << "kvmedia: wrote " << manifest.media.size() << " media to " << o.output << "\n";
    return 0;
}

// Prints the folder, then the layout.bin disk table, whether os.dat is present, and each media's
// listing. A missing or malformed layout.bin is printed, not returned as a fault. Only a folder
// that cannot be opened, or an -m that matches nothing, makes the status 1.
int List(const Options& o, std::ostream& out, std::ostream& err)
{
    SetupFolder folder;
    std::string error;
    if (!OpenSetupFolder(o.input, &folder, &error)) {
        err << "kvmedia: " << error << "\n";
        return kExitFault;
    }
    out << "setup folder " << folder.dir << "\n";
    LayoutMap layout{};
    if (!folder.hasLayout) {
        out << "layout.bin: missing\n";
    } else if (ParseLayout(folder.layout.data(), folder.layout.size(), &layout) != kMediaOk) {
        out << "layout.bin: malformed\n";
    } else {
        out << "layout.bin: " << layout.diskCount << " disk" << (layout.diskCount == 1 ? "" : "s") << "\n";
        // Walks the parsed block by raw offsets, all taken from the start of the block. The disk
        // array holds one 32-bit record offset per disk. Each record gives a 16-bit file count and
        // the offsets of two parallel arrays of string offsets, one for names and one for
        // subfolders. This code is only reached after ParseLayout has returned kMediaOk.
        const uint8_t* b = layout.block;
        const uint32_t disks = MediaLoad32(b + kLbDiskArray);
        for (unsigned d = 0; d < layout.diskCount; ++d) {
            const uint32_t rec = MediaLoad32(b + disks + 4 * d);
            const uint16_t files = MediaLoad16(b + rec + kLdFileCount);
            const uint32_t names = MediaLoad32(b + rec + kLdNames);
            const uint32_t subs = MediaLoad32(b + rec + kLdSubfolders);
            out << "  disk " << d + 1 << ":";
            for (uint16_t f = 0; f < files; ++f) {
                const char* name = reinterpret_cast<const char*>(b + MediaLoad32(b + names + 4 * f));
                const char* sub = reinterpret_cast<const char*>(b + MediaLoad32(b + subs + 4 * f));
                // A non-empty subfolder is printed before the name with a backslash: subfolder
                // "bin" and name "a.cab" print " bin\a.cab".
                out << " " << (*sub ? std::string(sub) + "\\" : "") << name;
            }
            out << "\n";
        }
    }
    out << "os.dat: " << (folder.hasPlatform ? "present" : "missing") << "\n";
    // OpenSetupFolder only succeeds with at least one media. Without -m every media is listed, so
    // `any` can only stay false when -m names no media.
    bool any = false;
    for (const auto& [name, media] : folder.media) {
        if (!o.media.empty() && name != o.media)
            continue;
        any = true;
        out << "\n[" << name << "] ";
        // --brief turns off the per-file listing.
        ListMedia(media, !o.brief, out);
    }
    if (!any) {
        err << "kvmedia: no media " << o.media << " in " << folder.dir << "\n";
        return kExitFault;
    }
    return 0;
}

// Chooses the media for extract, in this order: the first media named by -m, otherwise the only
// media, otherwise the one named "data"; if none applies, it asks for -m. On success *name
// receives the chosen name for messages. The returned pointer points into folder.media, so it
// stays valid only while that folder lives unchanged.
const MediaImage* ChooseMedia(const SetupFolder& folder, const std::string& wanted, std::string* name, std::ostream& err)
{
    if (!wanted.empty()) {
        for (const auto& [n, m] : folder.media)
            if (n == wanted) {
                *name = n;
                return &m;
            }
        err << "kvmedia: no media " << wanted << " in " << folder.dir << "\n";
        return nullptr;
    }
    if (folder.media.size() == 1) {
        *name = folder.media.front().first;
        return &folder.media.front().second;
    }
    for (const auto& [n, m] : folder.media)
        if (n == "data") {
            *name = n;
            return &m;
        }
    err << "kvmedia: " << folder.dir << " holds several media; choose one with -m\n";
    return nullptr;
}

int Extract(const Options& o, std::ostream& out, std::ostream& err)
{
    if (o.output.empty()) {
        err << "kvmedia: extract needs -o OUT\n" << kUsage;
        return kExitUsage;
    }
    SetupFolder folder;
    std::string error;
    if (!OpenSetupFolder(o.input, &folder, &error)) {
        err << "kvmedia: " << error << "\n";
        return kExitFault;
    }
    std::string name;
    const MediaImage* media = ChooseMedia(folder, o.media, &name, err);
    if (!media)
        return kExitFault;
    // A media refused while it was read cannot be extracted; the reason recorded at read time is
    // passed on.
    if (!media->ok) {
        err << "kvmedia: media " << name << ": " << media->error << "\n";
        return kExitFault;
    }
    // SelectFiles fills in file-entry numbers; empty -c and -g lists select every entry.
    std::vector<uint32_t> indexes;
    if (!SelectFiles(*media, o.components, o.groups, &indexes, &error)) {
        err << "kvmedia: " << error << "\n";
        return kExitFault;
    }
    const fs::path root(o.output);
    // `written` holds the '/'-form relative paths already written, so a later group that writes
    // the same path gets a warning. `files` counts every non-directory entry, duplicates included.
    std::set<std::string> written;
    size_t files = 0;
    const ExtractSink sink = [&](const std::string& path, const Bytes& bytes, bool isDirectory, std::string* why) {
        std::string rel = path;
        // Sink paths are backslash-separated. Turning them into '/' lets the fs::path join make
        // nested folders under the output root.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        const fs::path target = root / rel;
        std::error_code ec;
        if (isDirectory) {
            // With an error_code, create_directories reports failure in ec instead of throwing. A
            // directory that already exists is not an error.
            fs::create_directories(target, ec);
            if (ec) {
                *why = "cannot create " + target.string() + ": " + ec.message();
                return false;
            }
            return true;
        }
        if (!written.insert(rel).second)
            err << "kvmedia: warning: " << path << " is written twice (two groups hold it); the later one stays\n";
        ++files;
        // The write result is returned to ExtractFiles, so a failed write stops the extraction,
        // and *why becomes the message printed below.
        return WriteMediaFile(target.string(), bytes, why);
    };
    if (!ExtractFiles(*media, indexes, sink, &error)) {
        err << "kvmedia: media " << name << ": " << error << "\n";
        return kExitFault;
    }
    out << "kvmedia: extracted " << files << " file" << (files == 1 ? "" : "s") << " of media " << name << " to "
        << o.output << "\n";
    return 0;
}

// Prints each fault on its own line to err and returns 1 if there are any. Only a folder without
// faults gets its totals printed to out, where the file total adds up the file entries of every
// media.
int Verify(const Options& o, std::ostream& out, std::ostream& err)
{
    SetupFolder folder;
    std::string error;
    if (!OpenSetupFolder(o.input, &folder, &error)) {
        err << "kvmedia: " << error << "\n";
        return kExitFault;
    }
    const auto faults = VerifySetupFolder(folder);
    for (const auto& f : faults)
        err << "kvmedia: fault: " << f << "\n";
    if (!faults.empty()) {
        err << "kvmedia: " << faults.size() << " fault" << (faults.size() == 1 ? "" : "s") << " in " << folder.dir << "\n";
        return kExitFault;
    }
    size_t files = 0;
    for (const auto& m : folder.media)
        files += m.second.files.size();
    out << "kvmedia: " << folder.dir << ": " << folder.media.size() << " media, " << files
        << " file entries, no faults\n";
    return 0;
}

}  // namespace

// The command is checked before any options are parsed, so an unknown command is reported even
// when the options are also bad. With no words at all, the usage goes to err with status 2. -h or
// --help, only as the first word, prints the usage to out with status 0. An option error gives
// status 2; otherwise the command's function decides the status.
int RunKvmedia(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? kExitUsage : 0;
    }
    const std::string& command = args[0];
    if (command != "build" && command != "list" && command != "extract" && command != "verify") {
        err << "kvmedia: unknown command " << command << "\n" << kUsage;
        return kExitUsage;
    }
    Options o;
    if (!ParseOptions(args, &o, err))
        return kExitUsage;
    if (command == "build")
        return Build(o, out, err);
    if (command == "list")
        return List(o, out, err);
    if (command == "extract")
        return Extract(o, out, err);
    // By this point verify is the only command left.
    return Verify(o, out, err);
}

}  // namespace kvmedia

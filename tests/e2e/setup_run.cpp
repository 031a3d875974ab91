/*
 * Builds and runs end-to-end setup scenarios under Wine. SetUp resets the media specs and the work
 * folder, and the static helpers make components, files, groups and kvasm text that a test puts
 * into data_, user_ and its script. Build must be called before Run. It assembles the script,
 * builds the support media and also user_ and data_ when they hold anything, writes all of them
 * into work_/setup and records the real folder in setupDir_. It then copies the engine binaries
 * and SETUP.INS there. Run starts engine.exe from setupDir_, answers boxes in order, waits, and
 * collects the [Results] section that the script wrote to work_/results.ini.
 */
#include "setup_run.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/kvasm_lib.h"

namespace kv::e2e {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The returned compressor appends to `out` rather than replacing its contents. It grows the buffer
// by the worst case, lets compress2 fill that tail, then trims to the length actually written.
kvfmt::MediaCompressor ZlibCompressor()
{
    return [](const uint8_t* data, size_t size, kvfmt::MediaBytes* out) {
        // compressBound gives the largest output compress2 can produce for `size` input bytes, so
        // the write cannot overrun; compress2 then overwrites `bound` with the real length.
        uLongf bound = compressBound(static_cast<uLong>(size));
        size_t at = out->size();
        out->resize(at + bound);
        if (compress2(out->data() + at, &bound, data, static_cast<uLong>(size), 6) != Z_OK) return false;
        out->resize(at + bound);
        return true;
    };
}

// The output depends only on size, compressible and seed, so building the same spec twice yields
// identical media.
kvfmt::MediaBytes PayloadBytes(size_t size, bool compressible, uint32_t seed)
{
    kvfmt::MediaBytes bytes(size);
    // Seed 0 starts the state at 1 rather than 0, which a xorshift step would never leave.
    uint32_t x = seed * 2654435761u + 1;
    static const char kWords[] = "setup engine volume cabinet component transfer payload text ";
    for (size_t i = 0; i < size; ++i) {
        // These three shifts form one 32-bit xorshift step per byte.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Compressible bytes walk kWords by position. When x % 7 is 0, the position is pushed
        // ahead by x % 11 (0 to 10), so the text repeats with small breaks. For example, at i = 3
        // with no push, the byte is kWords[3], 'u'. sizeof kWords - 1 leaves out the terminating
        // NUL.
        bytes[i] = compressible ? static_cast<uint8_t>(kWords[(i + (x % 7 == 0 ? x % 11 : 0)) % (sizeof kWords - 1)])
                                : static_cast<uint8_t>(x);
    }
    return bytes;
}

// gtest calls this before each test, and tests that loop over cases call it again. It resets
// work_, both specs, dataBuilt_, setupDir_ and supportFiles_, but leaves diskFolders_,
// compressSupport_ and shipUninstaller_ as they were.
void SetupRun::SetUp()
{
    // ASSERT ends SetUp here, so no work folder or spec is prepared without a Wine display.
    ASSERT_FALSE(wine_display().empty()) << "no Wine session is up";
    work_ = fresh_work_dir();
    data_ = kvfmt::MediaSpec{};
    dataBuilt_ = kvfmt::MediaBuildResult{};
    setupDir_.clear();
    // Assigning MediaSpec{} cleared the first volume and compressor, so both are set again for
    // data_ and user_.
    data_.firstVolume = "data1.cab";
    data_.compress = ZlibCompressor();
    user_ = kvfmt::MediaSpec{};
    user_.firstVolume = "_user1.cab";
    user_.compress = ZlibCompressor();
    supportFiles_.clear();
}

kvfmt::MediaSpecComponent SetupRun::Component(const std::string& name, const std::string& destination,
                                              const std::vector<std::string>& groups)
{
    kvfmt::MediaSpecComponent c;
    c.name = name;
    c.texts[4] = destination;
    c.groups = groups;
    return c;
}

kvfmt::MediaSpecFile SetupRun::File(const std::string& dir, const std::string& name, const std::string& text)
{
    kvfmt::MediaSpecFile f;
    f.dir = dir;
    f.name = name;
    // The text is copied byte for byte, with no line-ending conversion.
    f.bytes.assign(text.begin(), text.end());
    return f;
}

kvfmt::MediaSpecGroup SetupRun::Group(const std::string& name, std::vector<kvfmt::MediaSpecFile> files)
{
    kvfmt::MediaSpecGroup g;
    g.name = name;
    g.files = std::move(files);
    return g;
}

// Keys are relative to root with '/' separators: root/a/b.txt becomes "a/b.txt". Only regular
// files are entered, so empty folders leave no trace.
std::map<std::string, std::string> SetupRun::Tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = read_file(e.path().string());
    return files;
}

// Declaration order fixes each variable's number, which the engine and the tests depend on.
// Inserting or reordering a line here would shift every later index.
std::string SetupRun::Prologue()
{
    std::string s;
    for (int i = 0; i < 25; ++i) s += ".string 260\n";
    // Numbers 0 to 6 are the engine's own: 0 the result register, 3 restart needed.
    return s + ".string sNum 32\n.string sText 1024\n.string sErrMedia 260\n.string sErrComponent 260\n"
               ".string sErrGroup 260\n.string sErrFile 260\n.number nResult\n.number nCommand\n.number nSpare\n"
               ".number nRestart\n.number nRunMode\n.number nLogHandle\n.number nSelector\n.number nScratch\n"
               ".number nDisk\n";
}

// Only backslash and double quote are escaped, each with a preceding backslash, so C:\App becomes
// "C:\\App". Every other character is copied as it is.
std::string SetupRun::Literal(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The number is first formatted into $sNum because the INI write takes text. The INI path is the
// Wine spelling of work_/results.ini, so the script inside Wine and ReadResults on the host use
// the same file.
std::string SetupRun::ReportNumber(const std::string& key, const std::string& var) const
{
    return "  NumberToString &$sNum, " + var + "\n  IniStringWrite " + Literal(ResultsIni()) + ", \"Results\", \"" +
           key + "\", $sNum\n";
}

// `var` is inserted verbatim, so it can be a named variable or a numbered one such as $8.
std::string SetupRun::ReportText(const std::string& key, const std::string& var) const
{
    return "  IniStringWrite " + Literal(ResultsIni()) + ", \"Results\", \"" + key + "\", " + var + "\n";
}

// Every failure records a non-fatal gtest failure and returns false, so callers wrap Build in
// ASSERT_TRUE to stop the test.
bool SetupRun::Build(const std::string& kvasmSource)
{
    std::vector<uint8_t> script;
    std::string error;
    // The script is assembled first, so a kvasm error stops Build before any media is written.
    if (!kvasm::Assemble(kvasmSource, "setup.kva", &script, &error)) {
        ADD_FAILURE() << "script: " << error;
        return false;
    }

    // The support media: component "Comp" with the engine's resource library.
    kvfmt::MediaSpec support;
    support.firstVolume = "_sys1.cab";
    support.compress = ZlibCompressor();
    kvfmt::MediaSpecGroup supportFiles;
    supportFiles.name = "CompFiles";
    // compressSupport_ decides whether the support group's files are stored compressed.
    supportFiles.compressed = compressSupport_;
    kvfmt::MediaSpecFile res;
    res.name = "_KVRES.DLL";
    std::string resBytes = read_file(bin("_KVRES.DLL"));
    res.bytes.assign(resBytes.begin(), resBytes.end());
    supportFiles.files.push_back(res);
    if (shipUninstaller_) {
        kvfmt::MediaSpecFile un;
        un.name = "KvUninst.exe";
        std::string unBytes = read_file(bin("KvUninst.exe"));
        un.bytes.assign(unBytes.begin(), unBytes.end());
        supportFiles.files.push_back(un);
    }
    // Files a test adds through supportFiles_ follow the resource library and the optional
    // uninstaller in the same group.
    for (const kvfmt::MediaSpecFile& f : supportFiles_) supportFiles.files.push_back(f);
    support.groups.push_back(supportFiles);
    support.components.push_back(Component("Comp", "<SUPPORTDIR>", {"CompFiles"}));

    kvfmt::MediaBuildResult supportBuilt;
    if (!kvfmt::BuildMedia(support, &supportBuilt, &error)) {
        ADD_FAILURE() << "support media: " << error;
        return false;
    }
    // The built media reach WriteMediaFolder in the order support, user, data.
    std::vector<const kvfmt::MediaBuildResult*> all{&supportBuilt};
    kvfmt::MediaBuildResult userBuilt;
    // user_ is built only when it has components, while data_ is built when it has components or
    // groups.
    if (!user_.components.empty()) {
        if (!kvfmt::BuildMedia(user_, &userBuilt, &error)) {
            ADD_FAILURE() << "user support media: " << error;
            return false;
        }
        all.push_back(&userBuilt);
    }
    if (!data_.components.empty() || !data_.groups.empty()) {
        if (!kvfmt::BuildMedia(data_, &dataBuilt_, &error)) {
            ADD_FAILURE() << "data media: " << error;
            return false;
        }
        all.push_back(&dataBuilt_);
    }
    // WriteMediaFolder reports the folder it actually wrote in setupDir_, and the engine files
    // below are copied there.
    if (!kvfmt::WriteMediaFolder(work_ + "/setup", all, diskFolders_, &setupDir_, &error)) {
        ADD_FAILURE() << "setup folder: " << error;
        return false;
    }
    // overwrite_existing lets a test call Build twice on the same work folder, as the merge test
    // does.
    fs::copy_file(bin("engine.exe"), setupDir_ + "/engine.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(bin("VPAK51.DLL"), setupDir_ + "/VPAK51.DLL", fs::copy_options::overwrite_existing);
    fs::copy_file(bin("_PFOLD.DLL"), setupDir_ + "/_PFOLD.DLL", fs::copy_options::overwrite_existing);
    write_file(setupDir_ + "/SETUP.INS", std::string(script.begin(), script.end()));
    return true;
}

// Boxes are handled strictly in the order of `answers`. Each kvdrive call waits up to 30000 ms for
// a standard dialog (#32770) whose title contains the caption and whose program lies under
// setupDir_, then presses the button.
EngineOutcome SetupRun::Run(const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, int>>& answers)
{
    EngineOutcome out;
    std::vector<std::string> argv{setupDir_ + "/engine.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    WineProcess p = WineProcess::start(argv, within(120s));
    for (const auto& [caption, button] : answers) {
        DriveResult box = kvdrive({"dismiss", "--class", "#32770", "--title-contains", caption, "--exe-contains",
                                   to_wine_path(setupDir_) + "\\", "--button", std::to_string(button), "--timeout",
                                   "30000"});
        // EXPECT rather than ASSERT, so a missing box is recorded and the remaining answers and
        // the wait still run.
        EXPECT_TRUE(box.ok()) << "no box with caption " << caption << ": " << box.run.err;
        out.boxes.push_back(box);
    }
    // The wait stays below the 120 s limit given to start.
    p.wait(110s);
    out.run = p.result();
    // Results are read even after a timeout, so a partial [Results] section can still be
    // inspected.
    out.results = ReadResults();
    return out;
}

// A missing file gives an empty map, because the first getline fails. Lines are split at the first
// '=', so "a=b=c" yields key a with value "b=c". A later duplicate key overwrites an earlier one.
std::map<std::string, std::string> SetupRun::ReadResults() const
{
    std::map<std::string, std::string> results;
    std::ifstream ini(work_ + "/results.ini");
    std::string line;
    bool inResults = false;
    while (std::getline(ini, line)) {
        // The INI is written from Windows with CRLF endings, so the CR is dropped before comparing
        // "[Results]".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inResults = line == "[Results]";
            continue;
        }
        size_t eq = line.find('=');
        if (inResults && eq != std::string::npos) results[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return results;
}

}  // namespace kv::e2e

// kvmedia: a manifest builds a setup folder that lists, verifies and
// extracts back to the identical payload; malformed manifests are refused
// with file:field messages; malformed media (truncated, bytes changed,
// volumes missing, unsafe names) are reported as faults and never written
// out as files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "formats/media_format.h"
#include "formats/media_writer.h"
#include "tools/kvmedia_lib.h"

namespace {

namespace fs = std::filesystem;
using namespace kvfmt;
using Bytes = std::vector<uint8_t>;

// Fills the buffer with a multiply-add generator and keeps bits 16 to 23 of each state as a byte,
// so the same seed always gives the same bytes, with little repetition.
Bytes Noise(size_t size, uint32_t seed)
{
    Bytes b(size);
    for (auto& x : b) {
        // The uint32_t arithmetic wraps modulo 2^32; no overflow check is needed.
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// Builds repetitive text by indexing the 31 characters of kWords (sizeof counts the terminating
// NUL, hence the minus one). Each step moves three characters, and i / 61 shifts the pattern every
// 61 bytes. For example, i = 0 and seed = 2 gives index 2, the 'p' of "alpha".
Bytes Text(size_t size, uint32_t seed)
{
    static const char kWords[] = "alpha beta gamma delta epsilon ";
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(kWords[(i * 3 + seed + i / 61) % (sizeof kWords - 1)]);
    return b;
}

// Creates the parent folders first so that nested payload paths such as payload/docs/img can be
// written in one call; an existing file is truncated.
void Write(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Write(const fs::path& path, const std::string& text) { Write(path, Bytes(text.begin(), text.end())); }

// Reads the whole file in binary mode; a file that cannot be opened yields an empty vector.
Bytes Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The exit status of one command-line run, with the text it wrote to standard output and to
// standard error.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool's entry point in the test process with string streams in place of the console, so
// status and messages can be checked without starting a process.
CliRun Cli(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = kvmedia::RunKvmedia(args, out, err);
    return CliRun{status, out.str(), err.str()};
}

class Kvmedia : public ::testing::Test {
protected:
    // Gives each test its own scratch folder under the test temporary directory. The process id
    // and the test name keep concurrent runs apart, and remove_all clears anything left from an
    // earlier run.
    void SetUp() override
    {
        dir_ = fs::path(::testing::TempDir()) /
               ("kvmedia_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removes the scratch folder and everything the test built or extracted in it.
    void TearDown() override { fs::remove_all(dir_); }

    // A product: payload files, a fake engine folder and a manifest using
    // every way of naming files.
    void MakeProduct()
    {
        // The app, the image under docs and the engine files use Noise bytes; the guide and
        // raw.dat use Text, so the payload holds both repetitive and non-repetitive content.
        Write(dir_ / "payload/app.exe", Noise(30000, 1));
        Write(dir_ / "payload/docs/guide.txt", Text(50000, 2));
        Write(dir_ / "payload/docs/img/logo.bin", Noise(3000, 3));
        // A zero-length file, so the round trip also covers an entry with no data.
        Write(dir_ / "payload/docs/empty.txt", Bytes{});
        Write(dir_ / "payload/raw.dat", Text(9000, 4));
        Write(dir_ / "engine/engine.exe", Noise(2000, 5));
        Write(dir_ / "engine/VPAK51.DLL", Noise(1500, 6));
        Write(dir_ / "engine/_KVRES.DLL", Noise(4000, 7));
        // _PFOLD.DLL must be present here because this manifest does not set "pfold": false; see
        // ShellFolderLibraryShippedOrLeftOut.
        Write(dir_ / "engine/_PFOLD.DLL", Noise(2500, 9));
        Write(dir_ / "value.shl", std::string("AppName=Demo\r\n"));
        Write(dir_ / "SETUP.INS.bin", Noise(700, 8));
        // volumeSize 20000 forces the data media across volumes; startVolume 5 places the Raw
        // group in volume 5; the null entry in setupTypes is listed as an empty slot; the per-file
        // date, time, attributes and version are read back further down.
        Write(dir_ / "product.json", std::string(R"({
  "engine": {"dir": "engine", "name": "setup.exe", "support": ["_KVRES.DLL", {"source": "value.shl"}]},
  "script": "SETUP.INS.bin",
  "diskFolders": true,
  "volumeSize": 20000,
  "groups": [
    {"name": "Program", "files": ["payload/app.exe",
       {"text": "hello", "name": "readme.txt", "dir": "doc", "date": "2001-02-03", "time": "04:05:06",
        "attributes": "RA", "version": "1.2.3.4"}]},
    {"name": "Docs", "scrambled": true, "files": [{"folder": "payload/docs", "dir": "help"},
                                                   {"directory": true, "dir": "logs"}]},
    {"name": "Raw", "compressed": false, "scrambled": true, "startVolume": 5, "shared": true,
     "files": [{"source": "payload/raw.dat", "name": "RAW.DAT"}]}
  ],
  "components": [
    {"name": "Program", "displayName": "Program files", "destination": "<TARGETDIR>", "groups": ["Program"]},
    {"name": "Program\\Help", "groups": ["Docs"], "requires": ["Program"], "updateRules": "0x400"},
    {"name": "Raw", "groups": ["Raw"], "selected": false, "destination": "<WINSYSDIR>"}
  ],
  "setupTypes": [{"name": "Typical", "components": ["Program", "Program\\Help"]}, null,
                 {"name": "Full", "components": ["Program", "Program\\Help", "Raw"]}],
  "textSubstitution": [{"name": "<TARGETDIR>", "type": "text", "value": "C:\\Demo"}],
  "shortcuts": {"programs": {"folders": [{"name": "Demo", "shortcuts": [
      {"name": "Demo", "target": "<TARGETDIR>\\app.exe", "show": "maximized", "groups": ["Program"]}]}]}},
  "registry": [{"component": "Program", "HKLM": [{"path": "\\Software\\Demo",
      "values": [{"name": "Path", "type": "text", "data": "<TARGETDIR>"}]}]}]
})"));
    }

    // Per-test scratch root set in SetUp; every path in a test is built under it.
    fs::path dir_;
};

TEST_F(Kvmedia, BuildListVerifyExtractRoundTrip)
{
    MakeProduct();
    const fs::path out = dir_ / "setup";
    // Builds the setup folder from the manifest written by MakeProduct.
    const CliRun build = Cli({"build", (dir_ / "product.json").string(), "-o", out.string()});
    ASSERT_EQ(build.status, 0) << build.err;

    // The setup folder: engine binaries renamed as asked, the script as SETUP.INS, DISKn folders.
    const fs::path disk1 = out / "DISK1";
    // The engine is copied under the name given by "name"; the other engine files keep their own
    // names.
    EXPECT_TRUE(Read(disk1 / "setup.exe") == Read(dir_ / "engine/engine.exe"));
    EXPECT_TRUE(Read(disk1 / "VPAK51.DLL") == Read(dir_ / "engine/VPAK51.DLL"));
    EXPECT_TRUE(Read(disk1 / "_PFOLD.DLL") == Read(dir_ / "engine/_PFOLD.DLL")) << "shipped beside the engine";
    EXPECT_TRUE(Read(disk1 / "SETUP.INS") == Read(dir_ / "SETUP.INS.bin"));
    // The setupsys media is expected in _sys1.cab and the first data volume in data1.cab, both
    // next to layout.bin and os.dat in DISK1.
    for (const char* f : {"_sys1.cab", "data1.cab", "layout.bin", "os.dat"})
        EXPECT_TRUE(fs::is_regular_file(disk1 / f)) << f;
    // With a 20000-byte limit the data spills into a second volume, and startVolume 5 requires a
    // fifth volume in DISK5.
    EXPECT_TRUE(fs::is_regular_file(out / "DISK2/data2.cab"));
    EXPECT_TRUE(fs::is_regular_file(out / "DISK5/data5.cab"));

    const CliRun verify = Cli({"verify", out.string()});
    EXPECT_EQ(verify.status, 0) << verify.err;
    // The program itself gives the same answer through its exit status.
    const std::string command = std::string(KVMEDIA_PATH) + " verify '" + out.string() + "' > /dev/null 2>&1";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, so WIFEXITED and WEXITSTATUS are needed to read the real
    // exit code.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);

    const CliRun list = Cli({"list", out.string()});
    ASSERT_EQ(list.status, 0) << list.err;
    // Substrings the listing must contain. The registry line has two backslashes after the root
    // name because the stored path keeps its leading backslash (checked below). Attributes "RA"
    // appear as 0x21, the DOS read-only bit 0x01 plus the archive bit 0x20.
    for (const char* expected :
         {"disk 2: data2.cab", "[setupsys]", "  Comp  [selected]", "  Program  [selected]", "    Program\\Help  [selected]",
          "requires: Program", "required by: Program\\Help", "update rules: 0x400", "destination: \"<TARGETDIR>\"",
          "  Raw  [not selected]", "Raw: entries", "shared", "2: (empty slot)", "3: Full", "<TARGETDIR> text",
          "shortcut \"Demo\"", "HKEY_LOCAL_MACHINE\\\\Software\\Demo", "help\\img\\logo.bin", "-CS- help\\empty.txt",
          "D--- logs\\", "2001-02-03 04:05:06, attributes 0x21, version 1.2.3.4"})
        EXPECT_NE(list.out.find(expected), std::string::npos) << expected << "\n" << list.out;

    // Every component extracts to the identical payload.
    const fs::path ex = dir_ / "ex";
    // Extracts only the Program component of the default media.
    CliRun extract = Cli({"extract", out.string(), "-c", "Program", "-o", (ex / "program").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(Read(ex / "program/app.exe") == Read(dir_ / "payload/app.exe"));
    EXPECT_TRUE(Read(ex / "program/doc/readme.txt") == Bytes({'h', 'e', 'l', 'l', 'o'}));
    // Selecting the parent takes its subcomponent too.
    EXPECT_TRUE(Read(ex / "program/help/guide.txt") == Read(dir_ / "payload/docs/guide.txt"));
    EXPECT_TRUE(Read(ex / "program/help/img/logo.bin") == Read(dir_ / "payload/docs/img/logo.bin"));
    EXPECT_TRUE(fs::is_regular_file(ex / "program/help/empty.txt"));
    EXPECT_EQ(fs::file_size(ex / "program/help/empty.txt"), 0u);
    EXPECT_TRUE(fs::is_directory(ex / "program/logs"));
    // RAW.DAT belongs to the Raw component, which was not selected, so it must not appear.
    EXPECT_FALSE(fs::exists(ex / "program/RAW.DAT"));
    // -m picks the media named data, and -g picks a single file group instead of a component.
    extract = Cli({"extract", out.string(), "-m", "data", "-g", "Raw", "-o", (ex / "raw").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(Read(ex / "raw/RAW.DAT") == Read(dir_ / "payload/raw.dat"));
    // The support files named in "engine.support" end up in component Comp of the setupsys media.
    extract = Cli({"extract", out.string(), "-m", "setupsys", "-c", "Comp", "-o", (ex / "support").string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(Read(ex / "support/_KVRES.DLL") == Read(dir_ / "engine/_KVRES.DLL"));
    EXPECT_TRUE(Read(ex / "support/value.shl") == Read(dir_ / "value.shl"));

    // What the reader sees: files split across volumes, the late group in volume 5,
    // per-file overrides, the shared flag, a registry path stored as written.
    kvmedia::SetupFolder folder;
    std::string error;
    // Opens the built folder through the library to check the stored records directly.
    ASSERT_TRUE(kvmedia::OpenSetupFolder(out.string(), &folder, &error)) << error;
    // Two media are expected; index 1 holds the data media that the checks below read.
    ASSERT_EQ(folder.media.size(), 2u);
    const kvmedia::MediaImage& data = folder.media[1].second;
    // Five volumes because the Raw group was forced to start in volume 5.
    EXPECT_EQ(data.volumes.size(), 5u);
    EXPECT_EQ(data.FindGroup("Raw")->volume, 5u);
    EXPECT_EQ(data.FindGroup("Raw")->flags, 0x4u);
    bool split = false;
    for (const auto& f : data.files)
        split = split || (f.flags & kFileSplit);
    EXPECT_TRUE(split);
    for (const auto& f : data.files)
        if (f.name == "readme.txt") {
            // DOS date packing: year minus 1980 from bit 9, month from bit 5, day in the low bits.
            // 2001-02-03 gives (21 << 9) | (2 << 5) | 3.
            EXPECT_EQ(f.dosDate, (21u << 9) | (2u << 5) | 3u);
            // DOS time packing: hours from bit 11, minutes from bit 5, seconds halved in the low
            // bits, so 04:05:06 gives (4 << 11) | (5 << 5) | 3.
            EXPECT_EQ(f.dosTime, (4u << 11) | (5u << 5) | 3u);
            EXPECT_EQ(f.attributes, 0x21u);
            EXPECT_EQ(f.versionHigh, 0x00010002u);
            EXPECT_EQ(f.versionLow, 0x00030004u);
        }
    // The registry key path is kept exactly as the manifest wrote it, leading backslash included.
    EXPECT_EQ(data.registry[0].keys[2][0].path, "\\Software\\Demo");

    // A second build into the same folder with fewer volumes leaves no stale volume behind.
    const Bytes manifest = Read(dir_ / "product.json");
    std::string text(manifest.begin(), manifest.end());
    // Both replacements remove exactly the matched text. The trailing spaces only pad the new
    // value, and JSON ignores them. volumeSize 0 means no limit, so the rebuild needs a single
    // volume.
    text.replace(text.find("\"volumeSize\": 20000"), 19, "\"volumeSize\": 0    ");
    text.replace(text.find("\"startVolume\": 5"), 16, "\"startVolume\": 0");
    Write(dir_ / "product.json", text);
    ASSERT_EQ(Cli({"build", (dir_ / "product.json").string(), "-o", out.string()}).status, 0);
    // The earlier build wrote DISK2; the rebuild must not leave its volume behind.
    EXPECT_FALSE(fs::exists(out / "DISK2/data2.cab"));
    EXPECT_EQ(Cli({"verify", out.string()}).status, 0);
}

TEST_F(Kvmedia, ManifestErrorsNameFileAndField)
{
    Write(dir_ / "a.txt", std::string("a"));
    // A minimal valid group with one inline text file, reused by most cases so that each one
    // breaks a single field.
    const std::string group = R"({"name": "G", "files": [{"text": "x", "name": "x.txt"}]})";
    struct Case {
        std::string json;
        std::string error;
    };
    // Each expected message is a prefix of the form file:path: problem, with zero-based array
    // indices in the path; messages that go on with a file path are compared only up to it.
    const Case cases[] = {
        {R"({"groups": [)" + group + R"(], "components": [{"name": "A", "groups": ["G"]}, {"name": "B"},
            {"name": "C", "groups": ["x"]}]})",
         R"(test.json:components[2].groups: unknown group "x")"},
        {R"({"groups": [)" + group + R"(], "components": [{"name": "A", "requires": ["Z"]}]})",
         R"(test.json:components[0].requires: unknown component "Z")"},
        {R"({"groups": [)" + group + R"(], "components": [{"name": "A\\B"}]})",
         R"(test.json:components[0].name: parent component "A" is not listed)"},
        {R"({"groups": [)" + group + "," + group + "]}", R"(test.json:groups[1].name: group "G" is listed twice)"},
        {R"({"groups": [)" + group + R"(], "components": [{"name": "A", "destinaton": "x"}]})",
         "test.json:components[0].destinaton: unknown field"},
        {R"({"groups": [{"name": "G", "files": [{"text": "x", "name": "x.txt", "date": "1979-01-01"}]}]})",
         "test.json:groups[0].files[0].date: \"1979-01-01\" is not a date YYYY-MM-DD from 1980 to 2107"},
        {R"({"groups": [{"name": "G", "files": [{"text": "x", "name": "x.txt", "version": "1.2.3"}]}]})",
         "test.json:groups[0].files[0].version: \"1.2.3\" is not a version a.b.c.d (each up to 65535)"},
        {R"({"groups": [{"name": "G", "files": [{"text": "x", "name": "x.txt", "dir": "..\\up"}]}]})",
         "test.json:groups[0].files[0].dir: \"..\\up\" is not a safe relative name"},
        {R"({"groups": [{"name": "G", "files": [{"source": "missing.bin"}]}]})",
         "test.json:groups[0].files[0].source: cannot read "},
        {R"({"groups": [{"name": "G", "files": [{"source": "a.txt", "text": "x"}]}]})",
         "test.json:groups[0].files[0]: give exactly one of source, text, folder and directory"},
        {R"({"groups": [{"name": "G", "platform": "123"}]})",
         "test.json:groups[0].platform: \"123\" is not a platform code (8 to 16 hex digits)"},
        {R"({"groups": [{"name": "G", "compressed": "yes"}]})", "test.json:groups[0].compressed: expected true or false"},
        {R"({"groups": [{"files": []}]})", "test.json:groups[0].name: missing"},
        {R"({"groups": [)" + group + R"(], "components": [{"name": "A"}], "setupTypes": [{"name": "T", "components": ["B"]}]})",
         R"(test.json:setupTypes[0].components: unknown component "B")"},
        {R"({"groups": [)" + group + R"(], "textSubstitution": [{"name": "TARGETDIR", "value": "x"}]})",
         "test.json:textSubstitution[0].name: \"TARGETDIR\" is not a token in angle brackets such as <TARGETDIR>"},
        {R"({"groups": [)" + group + R"(], "media": {"data": {"groups": []}}})",
         "test.json:media.data: media data is already described at the top level"},
        {R"({"media": {"setuplib": {"groups": [)" + group + R"(], "components": [{"name": "Setup", "groups": ["Y"]}]}}})",
         R"(test.json:media.setuplib.components[0].groups: unknown group "Y")"},
        {R"({"groups": [)" + group + R"(], "volumeSize": 100})",
         "test.json:volumeSize: a volume size limit must be at least 1024 bytes (0: no limit)"},
        {R"({"groups": [)" + group + R"(], "components": [{"name": "A", "selected": 2}]})",
         "test.json:components[0].selected: 2 is larger than 1"},
        {R"({"groups": [)" + group + R"(], "engine": {"dir": "nowhere"}})", "test.json:engine.support[0]: cannot read "},
        {R"({"groups": [)" + group + R"(], "engine": {"pfold": "no"}})", "test.json:engine.pfold: expected true or false"},
        {R"({"groups": [)" + group + R"(], "registry": [{"component": "Q"}]})",
         R"(test.json:registry[0].component: unknown component "Q")"},
        {R"({"groups": [)" + group + R"(],)", "test.json: not valid JSON"},
        {R"([1, 2])", "test.json:(top level): expected an object"},
        {R"({})", "test.json:(top level): describes no media"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        kvmedia::Manifest manifest;
        std::string error;
        // The second argument is the name used at the start of each message; relative sources such
        // as a.txt are looked up under dir_.
        EXPECT_FALSE(kvmedia::ParseManifest(c.json, "test.json", dir_.string(), "", &manifest, &error));
        // Only the prefix is compared, so any detail after the expected text does not fail the
        // case.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
    // The command line reports the same message and fails.
    Write(dir_ / "bad.json", cases[0].json);
    // Through the command line the message starts with the manifest's file name, bad.json, instead
    // of test.json.
    const CliRun run = Cli({"build", (dir_ / "bad.json").string(), "-o", (dir_ / "out").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(R"(bad.json:components[2].groups: unknown group "x")"), std::string::npos) << run.err;
    // A refused manifest writes no cabinet to the output folder.
    EXPECT_FALSE(fs::exists(dir_ / "out/data1.cab"));
}

// The shell-folder library is shipped beside the engine: an engine folder
// without it fails the build with its path named, unless the manifest
// leaves it out.
TEST_F(Kvmedia, ShellFolderLibraryShippedOrLeftOut)
{
    // This engine folder holds everything except _PFOLD.DLL.
    Write(dir_ / "engine/engine.exe", Noise(2000, 5));
    Write(dir_ / "engine/VPAK51.DLL", Noise(1500, 6));
    Write(dir_ / "engine/_KVRES.DLL", Noise(4000, 7));
    // The rest of a manifest object, closing brace included; each file below prepends its own
    // engine field.
    const std::string media = R"("groups": [{"name": "G", "files": [{"text": "x", "name": "x.txt"}]}],
      "components": [{"name": "A", "groups": ["G"]}]})";
    Write(dir_ / "with.json", R"({"engine": {"dir": "engine"}, )" + media);
    Write(dir_ / "without.json", R"({"engine": {"dir": "engine", "pfold": false}, )" + media);
    const CliRun missing = Cli({"build", (dir_ / "with.json").string(), "-o", (dir_ / "a").string()});
    EXPECT_EQ(missing.status, 1);
    // The message names the full path of the missing library.
    EXPECT_NE(missing.err.find("cannot read " + (dir_ / "engine/_PFOLD.DLL").string()), std::string::npos)
        << missing.err;
    const CliRun leftOut = Cli({"build", (dir_ / "without.json").string(), "-o", (dir_ / "b").string()});
    ASSERT_EQ(leftOut.status, 0) << leftOut.err;
    // Without diskFolders or an engine name, the engine keeps its own name at the top of the
    // output folder, and _PFOLD.DLL is not shipped.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "b/engine.exe"));
    EXPECT_FALSE(fs::exists(dir_ / "b/_PFOLD.DLL"));
}

// A data media with compressed and scrambled files, one split over volumes 1 and 2.
MediaBuildResult BuildSample(bool scrambled = true)
{
    // A 9000-byte volume limit with 8000 bytes of Noise in b.bin is expected to split that file
    // over volumes 1 and 2; the malformed-media test asserts that split before using it.
    MediaSpec spec;
    spec.volumeSizeLimit = 9000;
    // Compresses at zlib level 6, so the repetitive Text files shrink while the Noise file stays
    // near its size.
    spec.compress = kvmedia::ZlibCompressor(6);
    MediaSpecGroup g;
    g.name = "G";
    g.scrambled = scrambled;
    g.files.push_back(MediaSpecFile{"", "a.txt", Text(4000, 1)});
    g.files.push_back(MediaSpecFile{"sub", "b.bin", Noise(8000, 2)});
    g.files.push_back(MediaSpecFile{"", "c.txt", Text(900, 3)});
    spec.groups = {g};
    MediaSpecComponent c;
    c.name = "C";
    c.groups = {"G"};
    spec.components = {c};
    MediaBuildResult built;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and so
    // only work in functions returning void.
    EXPECT_TRUE(BuildMedia(spec, &built, &error)) << error;
    return built;
}

kvmedia::MediaImage ReadVolumes(const std::vector<Bytes>& volumes)
{
    // Serves volume n (counted from 1) from memory. Returning false past the last volume is how a
    // missing volume reaches the reader, and the name stored in where shows up in messages such as
    // "lies outside data2.cab".
    return kvmedia::ReadMedia("data1.cab", [&](unsigned n, const std::string&, Bytes* bytes, std::string* where) {
        if (n > volumes.size())
            return false;
        *bytes = volumes[n - 1];
        *where = "data" + std::to_string(n) + ".cab";
        return true;
    });
}

std::string AllFaults(const kvmedia::MediaImage& m)
{
    std::string all;
    // Joins every fault with a newline; an empty result means the media verified with no fault.
    for (const auto& f : kvmedia::VerifyMedia(m))
        all += f + "\n";
    return all;
}

TEST_F(Kvmedia, MalformedMediaIsReportedAndNotExtracted)
{
    const MediaBuildResult built = BuildSample();
    ASSERT_EQ(built.volumes.size(), 2u);
    // The descriptor offset in volume 1; the cases below reach descriptor fields relative to it.
    const uint32_t desc = built.descriptorOffset;
    const auto& files = built.files;
    // The volume 2 cases rely on b.bin (files[1]) continuing into the second volume.
    ASSERT_TRUE(files[1].flags & kFileSplit);

    struct Case {
        const char* label;
        std::function<void(std::vector<Bytes>&)> edit;
        const char* fault;
        // By default a broken case makes extract fail and leaves no a.txt; an empty absent name
        // skips the file check.
        int extractStatus = 1;
        const char* absent = "a.txt";   // the file of the broken entry: never written
    };
    const Case cases[] = {
        {"wrong signature", [](std::vector<Bytes>& v) { v[0][0] = 'X'; }, "not a volume"},
        {"version without accepted bits", [](std::vector<Bytes>& v) { MediaStore32(v[0].data() + kVhVersion, 0x2); },
         "not a volume"},
        {"shorter than a header", [](std::vector<Bytes>& v) { v[0].resize(300); }, "shorter than a volume header"},
        {"descriptor beyond the volume", [](std::vector<Bytes>& v) { MediaStore32(v[0].data() + kVhDescriptorSize, 0x7FFFFFFF); },
         "the descriptor (at"},
        {"component name outside the block",
         [desc](std::vector<Bytes>& v) {
             // Offsets inside the descriptor are relative to its start, so the component record
             // sits at desc plus the stored offset, and its name field is pointed far outside the
             // block.
             const uint32_t comp = MediaLoad32(v[0].data() + desc + kMdComponentList);
             MediaStore32(v[0].data() + desc + comp + kCoName, 0xFFFFFF);
         },
         "the descriptor is malformed"},
        {"file table size beyond the volume",
         [desc](std::vector<Bytes>& v) { MediaStore32(v[0].data() + desc + kMdFileTableSize, 0x10000000); },
         "the file table (at"},
        {"volume 2 missing", [](std::vector<Bytes>& v) { v.pop_back(); }, "next volume is missing", 1, "sub/b.bin"},
        {"volume 2 does not continue",
         [](std::vector<Bytes>& v) { MediaStore32(v[1].data() + kVhFlags, 0); },
         "does not begin with its continuation", 1, "sub/b.bin"},
        {"volume 2 truncated", [](std::vector<Bytes>& v) { v[1].erase(v[1].end() - 10, v[1].end()); }, "lies outside data2.cab", 1, "c.txt"},
        {"compressed data changed",
         [&files](std::vector<Bytes>& v) { v[0][files[0].dataOffset + files[0].storedSize / 2] ^= 0x10; },
         "entry 0 (a.txt)"},
        {"expanded size changed",
         [](std::vector<Bytes>& v) {
             // Adds one to the expanded size recorded in the volume header, so the split entry
             // b.bin no longer matches.
             MediaStore32(v[0].data() + kVhLastPartExpanded, MediaLoad32(v[0].data() + kVhLastPartExpanded) + 1);
         },
         "entry 1 (sub\\b.bin)", 1, "sub/b.bin"},
        {"group size changed",
         [desc](std::vector<Bytes>& v) {
             // The only group: the first non-empty bucket of the group hash.
             for (unsigned b = 0; b < kMediaHashBuckets; ++b) {
                 // Each bucket holds the offset of a hash node relative to the descriptor, or zero
                 // when empty; the node's record field gives the group's offset.
                 const uint32_t node = MediaLoad32(v[0].data() + desc + kMdGroupHash + 4 * b);
                 if (node) {
                     const uint32_t g = MediaLoad32(v[0].data() + desc + node + kHnRecord);
                     MediaStore32(v[0].data() + desc + g + kFgExpandedSize, 1);
                     return;
                 }
             }
         },
         "group G: sizes", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Bytes> volumes;
        for (const auto& v : built.volumes)
            volumes.push_back(v.bytes);
        // Each case edits its own fresh copy of the built volumes.
        c.edit(volumes);
        const std::string faults = AllFaults(ReadVolumes(volumes));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;

        // On disk: verify fails, extract fails and leaves no file for the broken entry.
        const fs::path media = dir_ / c.label;
        for (size_t v = 0; v < volumes.size(); ++v)
            Write(media / ("data" + std::to_string(v + 1) + ".cab"), volumes[v]);
        const CliRun verify = Cli({"verify", (media / "data1.cab").string()});
        EXPECT_EQ(verify.status, 1);
        EXPECT_NE(verify.err.find(c.fault), std::string::npos) << verify.err;
        const CliRun list = Cli({"list", (media / "data1.cab").string()});
        // Even broken media are still listed under their media name.
        EXPECT_NE(list.out.find("media data"), std::string::npos);
        const CliRun extract = Cli({"extract", (media / "data1.cab").string(), "-o", (dir_ / "ex" / c.label).string()});
        EXPECT_EQ(extract.status, c.extractStatus) << extract.err;
        if (*c.absent) {
            EXPECT_FALSE(fs::exists(dir_ / "ex" / c.label / c.absent));
        }
    }
}

TEST_F(Kvmedia, EveryTruncationAndDataChangeIsAFault)
{
    const MediaBuildResult built = BuildSample();
    std::vector<Bytes> sound;
    for (const auto& v : built.volumes)
        sound.push_back(v.bytes);
    ASSERT_EQ(AllFaults(ReadVolumes(sound)), "");
    for (size_t v = 0; v < sound.size(); ++v) {
        // Cuts each volume to every 37th length from zero up to one byte short; every such cut
        // must produce at least one fault.
        for (size_t length = 0; length < sound[v].size(); length += 37) {
            std::vector<Bytes> volumes = sound;
            volumes[v].resize(length);
            EXPECT_NE(AllFaults(ReadVolumes(volumes)), "") << "volume " << v + 1 << " cut to " << length;
        }
    }
    // Any changed byte of stored data: the parts' zlib checks or sizes catch it.
    for (size_t v = 0; v < sound.size(); ++v) {
        // In volume 1 the flips start right after the descriptor; later volumes start at
        // kFileTableBase.
        const size_t start = v == 0 ? built.descriptorOffset + built.descriptorSize : kFileTableBase;
        for (size_t at = start; at < sound[v].size(); at += 11) {
            std::vector<Bytes> volumes = sound;
            // Flips one bit of every 11th byte; each flip must be caught as a fault.
            volumes[v][at] ^= 0x40;
            EXPECT_NE(AllFaults(ReadVolumes(volumes)), "") << "volume " << v + 1 << " byte " << at;
        }
    }
}

TEST_F(Kvmedia, ExtractRefusesNamesThatLeaveTheFolder)
{
    // Names that climb out with .., start with a drive, or start at the root.
    for (const char* bad : {"..\\..\\evil", "C:\\evil", "\\evil"}) {
        SCOPED_TRACE(bad);
        MediaSpec spec;
        // checkNames is turned off so that the builder stores these names at all.
        spec.checkNames = false;
        MediaSpecGroup g;
        g.name = "G";
        g.files.push_back(MediaSpecFile{bad, "x.txt", Text(10, 1)});
        spec.groups = {g};
        MediaBuildResult built;
        std::string error;
        ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
        const fs::path media = dir_ / "media";
        Write(media / "data1.cab", built.volumes[0].bytes);
        // Three levels under dir_, so that "..\..\evil" resolved against out would land in dir_/a;
        // both escape targets are checked below.
        const fs::path out = dir_ / "a" / "b" / "out";
        const CliRun run = Cli({"extract", (media / "data1.cab").string(), "-o", out.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("unsafe name"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "evil"));
        EXPECT_FALSE(fs::exists(dir_ / "a" / "evil"));
        // The output folder is not even created when a name is refused.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(Kvmedia, CommandLineErrors)
{
    // Unscrambled sample; the volumes are written under the names the build gave them.
    const MediaBuildResult built = BuildSample(false);
    for (size_t v = 0; v < built.volumes.size(); ++v)
        Write(dir_ / "m" / built.volumes[v].name, built.volumes[v].bytes);
    const std::string first = (dir_ / "m/data1.cab").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Usage mistakes exit with status 2; failures while doing the work exit with 1.
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"pack", "x"}, 2, "unknown command pack"},
        {{"build", "x.json"}, 2, "build needs -o DIR"},
        {{"extract", first}, 2, "extract needs -o OUT"},
        {{"list", first, "--bogus"}, 2, "unknown option --bogus"},
        {{"list"}, 2, "needs an input"},
        {{"list", (dir_ / "nothing").string()}, 1, "no such file or folder"},
        {{"list", (dir_ / "m").string(), "-m", "setuplib"}, 1, "no media setuplib"},
        {{"extract", first, "-c", "C,Nope", "-o", (dir_ / "o").string()}, 1, "no component \"Nope\" in media data"},
        {{"extract", first, "-g", "Nope", "-o", (dir_ / "o").string()}, 1, "no file group \"Nope\" in media data"},
        {{"verify", (dir_ / "m").string()}, 1, "no layout.bin"},
        {{"build", (dir_ / "none.json").string(), "-o", (dir_ / "o").string()}, 1, "cannot read the manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // None of the failed runs may create the output folder o, even those that named it with -o.
    EXPECT_FALSE(fs::exists(dir_ / "o"));
}

}  // namespace

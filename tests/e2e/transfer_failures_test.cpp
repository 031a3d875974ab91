// Installs that go wrong part way: a volume damaged inside a compressed
// file, the engine killed in the middle of a large file, and a destination
// on a drive too small for the payload.  Whatever happens, no file is left
// partly written where the user would take it for complete.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "setup_run.h"

namespace kv::e2e {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Text(const kvfmt::MediaBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Names of the regular files below `root`, relative to it.
std::set<std::string> FilesBelow(const std::string& root)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) names.insert(fs::relative(it->path(), root).string());
    return names;
}

class TransferFailures : public SetupRun {
protected:
    // Group "G": a.txt, big.bin (`bigSize` bytes, compressed), c.txt, into `target`.
    void Stage(const std::string& target, size_t bigSize, bool compressible)
    {
        kvfmt::MediaSpecGroup g;
        g.name = "G";
        g.files = {File("", "a.txt", "first file\r\n"),
                   File("", "big.bin", Text(PayloadBytes(bigSize, compressible, 11))),
                   File("", "c.txt", "last file\r\n")};
        data_.groups.push_back(g);
        data_.components.push_back(Component("Main", target, {"G"}));
    }

    std::string Script()
    {
        return Prologue() + ".segment main\n  ComponentTransfer \"data\", &%nDisk, 0\n" +
               ReportNumber("transfer", "%nResult") +
               "  MediaLastError &$sErrMedia, &$sErrComponent, &$sErrGroup, &$sErrFile, &%nScratch\n" +
               ReportText("file", "$sErrFile") + "  ScriptExit\n";
    }

    const kvfmt::MediaBuiltFile& Built(const std::string& name) const
    {
        for (const kvfmt::MediaBuiltFile& f : dataBuilt_.files)
            if (f.name == name) return f;
        ADD_FAILURE() << name << " not in the media";
        return dataBuilt_.files.front();
    }

    // Every file in `root` is one of the payload's, complete and correct.
    void ExpectOnlyCompleteFiles(const std::string& root)
    {
        for (const std::string& name : FilesBelow(root)) {
            const kvfmt::MediaSpecFile* wanted = nullptr;
            for (const kvfmt::MediaSpecFile& f : data_.groups[0].files)
                if (f.name == name) wanted = &f;
            ASSERT_NE(wanted, nullptr) << "stray file left behind: " << name;
            EXPECT_TRUE(read_file(root + "/" + name) == Text(wanted->bytes)) << name << " is not complete";
        }
    }
};

// A volume damaged inside the compressed big.bin fails that file, names it,
// and deletes what was written of it; the file before it stays complete.
// Overwritten bytes fail the decompression (-106); a volume cut off there
// interrupts the read (-117).
TEST_F(TransferFailures, DamagedVolumeFailsTheFileAndDeletesItsOutput)
{
    struct Case {
        const char* name;
        bool truncate;
        const char* code;
    } cases[] = {{"corrupted in the middle", false, "-106"}, {"truncated in the middle", true, "-117"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Stage(WineDir("install"), 400000, true);
        ASSERT_TRUE(Build(Script()));
        const kvfmt::MediaBuiltFile& big = Built("big.bin");
        ASSERT_EQ(big.volume, 1u);
        const std::string volume = setupDir_ + "/data1.cab";
        const uint64_t middle = big.dataOffset + big.storedSize / 2;
        if (c.truncate) {
            fs::resize_file(volume, middle);
        } else {
            std::fstream f(volume, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(middle));
            const std::string junk(256, '\xA5');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        EngineOutcome out = Run();
        ASSERT_FALSE(out.run.timed_out);
        EXPECT_EQ(out.results["transfer"], c.code);
        EXPECT_NE(out.results["file"].find("big.bin"), std::string::npos) << out.results["file"];
        EXPECT_FALSE(fs::exists(Dir("install/big.bin"))) << "the partly written file was left";
        EXPECT_EQ(read_file(Dir("install/a.txt")), "first file\r\n");
        ExpectOnlyCompleteFiles(Dir("install"));
    }
}

// The engine killed (no clean-up) while it writes a large file: the next run
// of the same setup completes, replaces the partial file and leaves no stray
// temporary file.  big.bin is split over two volumes and the second one is
// taken away, so the engine stops in the middle of big.bin to ask for it:
// the kill always lands mid-file, however fast the machine.
TEST_F(TransferFailures, KilledMidFileNextRunCompletes)
{
    const size_t bigSize = 3u << 20;
    Stage(WineDir("install"), bigSize, false);
    data_.volumeSizeLimit = 2u << 20;
    ASSERT_TRUE(Build(Script()));
    ASSERT_GE(dataBuilt_.volumes.size(), 2u);
    ASSERT_EQ(Built("big.bin").volume, 1u) << "big.bin must start in the first volume";
    const std::string second = setupDir_ + "/" + dataBuilt_.volumes[1].name;
    const std::string aside = Dir("volume2.aside");
    fs::rename(second, aside);
    const std::string target = Dir("install/big.bin");

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
    ASSERT_TRUE(p.started());
    DriveResult prompt = kvdrive({"wait", "--class", "#32770", "--exe-contains", to_wine_path(setupDir_) + "\\",
                                  "--timeout", "60000"});
    fs::rename(aside, second);
    ASSERT_TRUE(prompt.ok() && !prompt.windows.empty())
        << "the engine never stopped for the second volume: " << prompt.run.err;
    p.kill();
    p.wait(10s);
    ASSERT_TRUE(fs::exists(target)) << "the kill left no partial file to replace";
    ASSERT_GT(fs::file_size(target), 0u) << "nothing of big.bin was written before the prompt";
    ASSERT_LT(fs::file_size(target), bigSize);

    EngineOutcome out = Run();
    ASSERT_FALSE(out.run.timed_out);
    EXPECT_EQ(out.results["transfer"], "0");
    EXPECT_EQ(FilesBelow(Dir("install")), (std::set<std::string>{"a.txt", "big.bin", "c.txt"}));
    ExpectOnlyCompleteFiles(Dir("install"));
}

// A small file system mounted for the test, removed again at the end.
class SmallDrive {
public:
    explicit SmallDrive(const std::string& dir) : dir_(dir)
    {
        fs::create_directories(dir);
        RunResult r = run_host({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", dir}, within(10s));
        mounted_ = r.exit_code == 0;
        why_ = r.err;
    }
    ~SmallDrive()
    {
        if (mounted_) run_host({"umount", dir_}, within(10s));
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string dir_, why_;
    bool mounted_ = false;
};

// The destination lies on a 256 KiB drive and big.bin needs 1 MB: the
// free-space question appears (cancelled here, then setup is left), or the
// transfer fails with -108 or a write error; nothing partial is left.
TEST_F(TransferFailures, FullDiskLeavesNothingPartial)
{
    SmallDrive drive(Dir("small"));
    if (!drive.mounted()) GTEST_SKIP() << "this machine forbids mounting a small file system: " << drive.why();
    Stage(WineDir("small"), 1u << 20, false);
    ASSERT_TRUE(Build(Script()));

    WineProcess p = WineProcess::start({setupDir_ + "/engine.exe"}, within(120s));
    ASSERT_TRUE(p.started());
    const std::string scope = to_wine_path(setupDir_) + "\\";
    std::vector<std::string> captions;
    for (int boxes = 0; boxes < 4 && p.running(); ++boxes) {
        DriveResult box = kvdrive({"wait", "--class", "#32770", "--exe-contains", scope, "--timeout", "10000"});
        if (!box.ok() || box.windows.empty()) continue;
        captions.push_back(box.windows[0].caption);
        // Cancel on the question, then leave setup on the exit confirmation.
        kvdrive({"click", hwnd_arg(box.windows[0].hwnd), "2"});
    }
    ASSERT_TRUE(p.wait(60s).has_value()) << "the run did not end";
    std::map<std::string, std::string> results = ReadResults();
    const bool asked = !captions.empty();
    const std::string code = results.count("transfer") ? results["transfer"] : "(aborted)";
    EXPECT_TRUE(asked || code == "-108" || code == "-121")
        << "neither a question nor a failure: " << code << ", exit " << p.result().exit_code << ", files:"
        << [&] { std::string s; for (const auto& n : FilesBelow(Dir("small"))) s += " " + n; return s; }();
    EXPECT_NE(code, "0");
    EXPECT_FALSE(fs::exists(Dir("small/big.bin"))) << "a partial big.bin was left";
    ExpectOnlyCompleteFiles(Dir("small"));
}

}  // namespace
}  // namespace kv::e2e

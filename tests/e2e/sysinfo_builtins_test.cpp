// System information and multimedia built-ins run by the real engine under
// Wine: SystemInfoGet selectors whose answers Wine fixes (or whose shape is
// fixed), the drive and subdirectory lists, SystemTest on files and folders
// the test makes, and wave play with a short WAV file the test writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "step_table.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// A RIFF WAVE file of `ms` milliseconds of 8 kHz 8-bit mono silence.
std::string ShortWave(int ms)
{
    // At 8 kHz and 8 bits mono each millisecond is 8 one-byte samples, so ShortWave(100) gives 800
    // samples and an 800-byte data chunk.
    uint32_t samples = 8 * static_cast<uint32_t>(ms);
    // Both helpers emit little-endian bytes, low byte first; char(v) keeps only the low 8 bits, so
    // u32(0x00000344) yields the bytes 0x44, 0x03, 0, 0.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The RIFF size counts everything after its own field: 4 for "WAVE", 24 for the fmt chunk and
    // 8 for the data header, hence 36 + samples (836 for 100 ms). The fmt fields are PCM format 1,
    // 1 channel, 8000 Hz, 8000 bytes per second, block align 1 and 8 bits. 0x80 is the midpoint,
    // which is silence for unsigned 8-bit PCM.
    return "RIFF" + u32(36 + samples) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(8000) +
           u16(1) + u16(8) + "data" + u32(samples) + std::string(samples, char(0x80));
}

// True when `text` has the shape of `pattern`, where 9 stands for any digit.
bool Shaped(const std::string& text, const std::string& pattern)
{
    // Widths must match exactly, so a one-digit month fails "99-99-9999"; callers list every width
    // they accept.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '9' in the pattern accepts any digit and every other character must match itself, so
        // "12:05:59" fits "99:99:99" while "12.05.59" does not.
        if (pattern[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST_F(ScriptRun, SystemInfoAnswersAndTests)
{
    // The trailing backslash lets later steps append bare names and get full Windows paths.
    const std::string dir = to_wine_path(work_) + "\\";
    write_file(work_ + "/t.ini", "[sec]\r\nkey=value\r\n");
    write_file(work_ + "/plain.txt", "x");
    write_file(work_ + "/ro.txt", "x");
    // Removing owner write makes ro.txt read-only, so step 41 expects 0 where plain.txt in step 40
    // gives 1.
    fs::permissions(work_ + "/ro.txt", fs::perms::owner_write, fs::perm_options::remove);
    // With flag 0, steps 60–62 expect only a and xy.z1 from sub, leaving out x.y and .git; with
    // 16777216, step 65 expects 3 entries. "empty" has no subdirectories, and step 67 expects -1
    // for it.
    for (const char* d : {"sub/a/deep", "sub/x.y", "sub/.git/inner", "sub/xy.z1", "empty"})
        fs::create_directories(work_ + "/" + d);

    StepScript script;
    // Lists made by ListNew are stored into these through NumberAssign &%hX, {prev}, and later
    // steps address them as %hD, %hS, %hR and %hE.
    script.numbers = {"hD", "hS", "hR", "hE", "h2"};
    // The numbered comments mark step indices, which the checks after the run pass to StepText,
    // StepNumber and StepResult.
    const std::vector<Step> steps = {
        // 0: SystemInfoGet
        {"SystemInfoGet 0, {N}, {S}", 0},
        {"SystemInfoGet 1, {N}, {S}", 0},
        {"SystemInfoGet 10, {N}, {S}", 0, {}, 586},
        {"SystemInfoGet 20, {N}, {S}", 0},
        {"StringAssign {S}, \" c\"\n  SystemInfoGet 30, {N}, {S}", 0, {}, 4},
        {"StringAssign {S}, \"1\"\n  SystemInfoGet 30, {N}, {S}", 0, {}, 0},
        {"StringAssign {S}, \"\"\n  SystemInfoGet 30, {N}, {S}", -1},
        {"StringAssign {S}, \"\"\n  SystemInfoGet 39, {N}, {S}", 0, {}, 0},
        {"SystemInfoGet 80, {N}, {S}", 0},
        {"SystemInfoGet 85, {N}, {S}", 0},
        // 10
        {"StringAssign {S}, \"x\"\n  SystemInfoGet 86, {N}, {S}", -1, "", -1},
        {"SystemInfoGet 96, {N}, {S}", -1, "", -1},
        {"SystemInfoGet 110, {N}, {S}", 0, {}, 1},
        {"SystemInfoGet 150, {N}, {S}", 0, {}, 2},
        {"StringAssign {S}, \"C:\\\\\"\n  SystemInfoGet 141, {N}, {S}", 0},
        {"StringAssign {S}, \"C:\\\\\"\n  SystemInfoGet 140, {N}, {S}", 0},
        {"SystemInfoGet 160, {N}, {S}", 0, "C:", 3},
        {"SystemInfoGet 170, {N}, {S}", 0},
        {"SystemInfoGet 180, {N}, {S}", 0, {}, 640},
        {"SystemInfoGet 185, {N}, {S}", 0},
        // 20
        {"SystemInfoGet 201, {N}, {S}", 0, {}, 0},
        {"SystemInfoGet 211, {N}, {S}", 0, {}, 32},
        {"NumberAssign {N}, 9\n  SystemInfoGet 212, {N}, {S}", 0, {}, 0},
        {"SystemInfoGet 310, {N}, {S}", 0, {}, 1},
        {"NumberAssign {N}, 9\n  SystemInfoGet 31, {N}, {S}", -1, {}, 9},
        {"NumberAssign {N}, 9\n  SystemInfoGet 370, {N}, {S}", -1, {}, 9},
        {"NumberAssign {N}, 9\n  SystemInfoGet 12345, {N}, {S}", -1, {}, 9},
        {"StringAssign {S}, " + Literal(dir + "t.ini sec key") + "\n  SystemInfoGet 1001, {N}, {S}", 0, "value"},
        {"StringAssign {S}, " + Literal(dir + "t.ini sec") + "\n  SystemInfoGet 1001, {N}, {S}", -1,
         dir + "t.ini sec"},
        {"SystemInfoGet 120, {N}, {S}", 0},
        // 30: the smaller queries
        {"DiskFreeGet \"C:\\\\\"", {}},
        {"ConstantMegabyteGet", 1048576},
        {"ConstantTwoGet", 2},
        {"ScreenSizeGet {N}, &%h2", 0},
        {"ListNew 0", {}},
        {"NumberAssign &%hD, {prev}"},
        {"DriveListGet %hD, 2, 0", 0},
        {"ListStringFirst %hD, {S}", 0},
        {"DriveListGet %hD, 0, 0\n  ListSize %hD", {}},
        {"DriveListGet 12345, 2, 0", -1},
        // 40: SystemTest
        {"SystemTest 0, " + Literal(dir + "plain.txt"), 1},
        {"SystemTest 0, " + Literal(dir + "ro.txt"), 0},
        {"SystemTest 0, " + Literal(dir + "none.txt"), -1},
        {"SystemTest 0, \" \\t \"", -1},
        {"SystemTest 1, " + Literal(dir), 1},
        {"SystemTest 1, " + Literal(dir + "nowhere\\"), 0},
        {"SystemTest 2, \"\"", 0},
        {"SystemTest 3, " + Literal(dir + "plain.txt"), 1},
        {"SystemTest 3, " + Literal(dir + "none.txt"), 0},
        {"SystemTest 5, " + Literal(dir + "sub\\"), 1},
        // 50
        {"SystemTest 5, " + Literal(dir + "plain.txt"), 0},
        {"SystemTest 6, \"C:\\\\a\\\\b\"", 1},
        {"SystemTest 6, \"C:\\\\a<b\"", 0},
        {"SystemTest 7, " + Literal(dir + "plain.txt"), 0},
        {"SystemTest 7, \"\"", 0},
        {"SystemTest 8, \"\"", 1},
        {"SystemTest 70, \"C:\"", 0},
        {"SystemTest 99, \"C:\"", -1},
        // 58: SubdirListGet
        {"ListNew 0", {}},
        {"NumberAssign &%hS, {prev}\n  SubdirListGet " + Literal(dir + "sub") + ", 0, %hS", 0},
        // 60
        {"ListSize %hS", 2},
        {"ListStringFirst %hS, {S}", 0},
        {"ListStringNext %hS, {S}", 0},
        {"ListNew 0", {}},
        {"NumberAssign &%hR, {prev}\n  SubdirListGet " + Literal(dir + "sub\\") + ", 16777216, %hR", 0},
        {"ListSize %hR", 3},
        {"ListNew 0", {}},
        {"NumberAssign &%hE, {prev}\n  SubdirListGet " + Literal(dir + "empty") + ", 0, %hE", -1},
        {"SubdirListGet " + Literal(dir + "sub") + ", 0, 4096", -1},
        // 69: sound and video
        {"SoundVideoActive 2048", -1},
        // 70
        {"SoundVideoActive 512", -1},
        {"SoundVideoActive 1024", -1},
        {"SoundVideoPlay 2048, " + Literal(dir + "none.wav") + ", 1, 0", -1},
        {"SoundVideoPlay 4096, " + Literal(dir + "beep.wav") + ", 1, 0", -1},
        {"SoundVideoPlay 2048, " + Literal(dir + "beep.wav") + ", 1, 0", {}},
        {"SoundVideoPlay 2048, " + Literal(dir + "beep.wav") + ", 2, 0", {}},
        {"SoundVideoActive 2048", -1},
        {"SoundVideoPlay 2048, \"\", 0, 0", 0},
        {"SoundVideoPlay 1024, " + Literal(dir + "none.mid") + ", 2, 0", -1},
        {"SoundVideoPlay 512, \"\", 0, 0", 0},
    };
    // The wave is written just before the run; steps 73–75 play it, while none.wav and none.mid
    // are never created.
    write_file(work_ + "/beep.wav", ShortWave(100));
    auto started = std::chrono::steady_clock::now();
    StepRun run = RunSteps(this, script, steps);
    // The elapsed time bounds the whole run, so a wave play that blocks shows up at the 45-second
    // check even if every step result looks right.
    auto took = std::chrono::steady_clock::now() - started;
    CheckSteps(run, steps);
    EXPECT_LT(took, std::chrono::seconds(45));

    EXPECT_TRUE(Shaped(StepText(run, 0), "99:99:99")) << StepText(run, 0);
    const std::string date = StepText(run, 1);
    EXPECT_TRUE(Shaped(date, "9-9-9999") || Shaped(date, "99-9-9999") || Shaped(date, "9-99-9999") ||
                Shaped(date, "99-99-9999")) << date;
    long screen = StepNumber(run, 3);
    EXPECT_TRUE(screen == 1 || screen == 2 || screen == 6 || screen == 7 || screen == 8) << screen;
    // Step 8's text must be its number, a dot, then anything: number 6 with text "6.1" passes.
    // With no dot, find gives npos and npos+1 wraps to 0, so "6" would be compared with "6.6" and
    // fail.
    EXPECT_EQ(StepText(run, 8), std::to_string(StepNumber(run, 8)) + "." + StepText(run, 8).substr(StepText(run, 8).find('.') + 1));
    EXPECT_GE(StepNumber(run, 8), 5);
    // Only the part before the first dot must equal step 9's number; without a dot the whole text
    // is compared.
    EXPECT_EQ(StepText(run, 9).substr(0, StepText(run, 9).find('.')), std::to_string(StepNumber(run, 9)));
    EXPECT_GT(StepNumber(run, 14), 0);
    // Steps 14 and 15 both query "C:\", and the second number may not be smaller than the first.
    EXPECT_GE(StepNumber(run, 15), StepNumber(run, 14));
    EXPECT_GE(StepNumber(run, 17), 256);
    EXPECT_GT(StepNumber(run, 19), 0);
    EXPECT_GT(StepResult(run, 30), 0);
    EXPECT_GT(StepNumber(run, 33), 0);
    // h2 is read back after the run; step 33's ScreenSizeGet wrote it through &%h2.
    EXPECT_GT(run.Number("h2", script), 0);
    EXPECT_EQ(StepText(run, 37), "C");
    // Step 36 already filled the list, so a size of at least 1 shows those entries survived step
    // 38's call.
    EXPECT_GE(StepResult(run, 38), 1);  // kinds 0 added nothing
    // Entries come back as full paths with a trailing backslash, a before xy.z1.
    EXPECT_EQ(StepText(run, 61), dir + "sub\\a\\");
    EXPECT_EQ(StepText(run, 62), dir + "sub\\xy.z1\\");
    // The run must not leave this temporary name behind in the work directory.
    EXPECT_FALSE(fs::exists(work_ + "/_ins901x.tmp"));
    // Wave play either plays or, with no audio device, fails with -1; it never hangs.
    for (size_t i : {74u, 75u}) {
        // The step table leaves steps 74 and 75 unchecked, so their results are bounded only here.
        long r = StepResult(run, i);
        EXPECT_TRUE(r == 0 || r == -1) << "step " << i << ": " << r;
    }
    // The printout records which outcome this Wine produced, since the test accepts both.
    std::printf("wave play under this Wine: foreground %ld, background %ld\n", StepResult(run, 74), StepResult(run, 75));
}

}  // namespace
}  // namespace kv::e2e

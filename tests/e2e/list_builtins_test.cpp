// List built-ins run by the real engine: one script builds, walks, edits,
// saves and loads string and number lists step by step, and hands them
// numbers that are not lists (never made, freed, any value, a list of the
// other kind); each step's result register and variables are checked, and
// the saved line file is read back from the Wine drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "step_table.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ScriptRun, ListBuiltinsWalkEditSaveAndLoad)
{
    const std::string dir = to_wine_path(work_) + "\\";
    // A line file with every line end, an empty line, a line of 1,030 bytes
    // (read as 1,023 + 7), a byte 26 inside a line and no line end at the end.
    const std::string longLine(1030, 'L');
    write_file(work_ + "/in.txt", "one\r\ntwo\nthree\r\rfive\r\n" + longLine + "\r\nsi\x1axx\r\nlast");
    // A line starting with byte 26 ends the reading.
    write_file(work_ + "/eof.txt", "a\r\n\x1a rest\r\nb\r\n");

    StepScript script;
    script.numbers = {"hS", "hM", "hL", "hE", "hR", "hGone", "nKeep"};
    const std::string save = Literal(dir + "saved.txt");
    const std::vector<Step> steps = {
        // 0: making lists
        {"ListNew 0", {}, {}, {}},
        {"NumberAssign &%hS, {prev}"},
        {"ListNew -1", {}, {}, {}},
        {"NumberAssign &%hM, {prev}"},
        {"ListNew -2", -1},
        {"ListNew 12", {}},
        {"NumberAssign &%hR, {prev}"},
        // 7: inserting strings: after, before (front of an empty list), ignored position
        {"ListStringInsert %hS, \"b\", 0", 0},
        {"ListStringInsert %hS, \"a\", 1", 0},
        {"ListStringInsert %hS, \"zz\", 7", kResultUntouched},
        {"ListCursorMove %hS, -301", 0},
        {"ListStringInsert %hS, \"c\", 0", 0},
        {"ListStringInsert %hS, \"x\", 1", 0},  // before c: a b x c
        {"ListStringCurrent %hS, {S}", 0, "x"},
        {"ListSize %hS", 4},
        // 15: walking and seeking
        {"ListStringFirst %hS, {S}", 0, "a"},
        {"ListStringNext %hS, {S}", 0, "b"},
        {"ListStringSeek %hS, \"a\"", 1},  // behind the cursor: not seen
        {"ListStringSeek %hS, \"C\"", 1},  // case counts
        {"ListStringSeek %hS, \"c\"", 0},
        {"ListStringCurrent %hS, {S}", 0, "c"},
        {"StringAssign {S}, \"keep\"\n  ListStringNext %hS, {S}", 1, "keep"},
        // 22: moving the cursor
        {"ListCursorMove %hS, -401", 0},
        {"ListCursorMove %hS, -201", 1},
        {"ListStringCurrent %hS, {S}", 0, "a"},
        {"ListCursorMove %hS, -101", 0},
        {"ListStringCurrent %hS, {S}", 0, "b"},
        {"ListCursorMove %hS, 2", 0},
        {"ListStringCurrent %hS, {S}", 0, "x"},
        {"ListCursorMove %hS, 4", -1},
        {"ListCursorMove %hS, -5", -1},
        {"ListCursorMove %hS, -301", 0},
        {"ListCursorMove %hS, -101", 1},
        // 33: replacing and removing
        {"ListStringReplace %hS, \"C\"", 0},
        {"ListStringFirst %hS, {S}", 0, "a"},
        {"ListStringRemove %hS", 0},
        {"ListStringCurrent %hS, {S}", 0, "b"},  // the next became current
        {"ListCursorMove %hS, -301", 0},
        {"ListStringRemove %hS", 0},
        {"ListStringCurrent %hS, {S}", 0, "x"},  // the last removed: the previous
        // 40: saving (b, x) and loading into an empty list
        {"ListLinesSave %hS, " + save, 0},
        {"ListNew 0", {}},
        {"NumberAssign &%hL, {prev}"},
        {"ListLinesLoad %hL, " + save, 0},
        {"ListSize %hL", 2},
        {"ListStringFirst %hL, {S}", 0, "b"},
        {"ListStringNext %hL, {S}", 0, "x"},
        // 47: line ends, long lines, byte 26, no final line end; inserted after the current element
        {"ListStringFirst %hL, {S}", 0, "b"},
        {"ListLinesLoad %hL, " + Literal(dir + "in.txt"), 0},
        {"ListSize %hL", 11},
        {"ListCursorMove %hL, 1", 0},
        {"ListStringCurrent %hL, {S}", 0, "one"},
        {"ListStringNext %hL, {S}", 0, "two"},
        {"ListStringNext %hL, {S}", 0, "three"},
        {"ListStringNext %hL, {S}", 0, ""},
        {"ListStringNext %hL, {S}", 0, "five"},
        {"ListStringNext %hL, {S}", 0, std::string(1023, 'L')},
        {"ListStringNext %hL, {S}", 0, "LLLLLLL"},
        {"ListStringNext %hL, {S}", 0, "si"},
        {"ListStringNext %hL, {S}", 0, "last"},
        {"ListStringNext %hL, {S}", 0, "x"},
        {"ListNew 0", {}},
        {"NumberAssign &%hE, {prev}"},
        {"ListLinesLoad %hE, " + Literal(dir + "eof.txt"), 0},
        {"ListSize %hE", 1},
        {"ListLinesLoad %hE, " + Literal(dir + "missing.txt"), -1},
        {"ListLinesSave %hE, \"relative.txt\"", -1},
        {"ListResourceLoad %hE, \"_KVRES.DLL\", \"1\"", -1},
        // 69: number lists
        {"ListNumberFirst %hM, {N}", 1},
        {"ListNumberRemove %hM", 1},
        {"ListNumberSeek %hM, 5", 1},
        {"ListNumberInsert %hM, 10, 0", 0},
        {"ListNumberInsert %hM, 30, 0", 0},
        {"ListNumberInsert %hM, 20, 1", 0},  // 10 20 30
        {"ListNumberCurrent %hM, {N}", 0, {}, 20},
        {"ListNumberInsert %hM, -1, 9", kResultUntouched},
        {"ListNumberFirst %hM, {N}", 0, {}, 10},
        {"ListNumberNext %hM, {N}", 0, {}, 20},
        {"ListNumberNext %hM, {N}", 0, {}, 30},
        {"NumberAssign {N}, 5\n  ListNumberNext %hM, {N}", 1, {}, 5},
        {"ListCursorMove %hM, -401", 0},
        {"ListNumberSeek %hM, 30", 0},
        {"ListNumberReplace %hM, -7", 0},
        {"ListNumberCurrent %hM, {N}", 0, {}, -7},
        {"ListNumberSeek %hM, 10", 1},
        {"ListNumberRemove %hM", 0},
        {"ListNumberCurrent %hM, {N}", 0, {}, 20},
        {"ListSize %hM", 2},
        {"ListSize %hR", 0},
        {"ListCursorMove %hR, 0", 1},
        // 91: numbers that are not lists of the kind: the other kind, freed, never made, any value
        {"ListNumberFirst %hS, {N}", -1},
        {"ListStringFirst %hM, {S}", -1},
        {"ListStringInsert %hR, \"r\", 0", -1},
        {"ListNew 0", {}},
        {"NumberAssign &%hGone, {prev}\n  NumberAssign &%nKeep, {prev}"},
        {"ListFree &%hGone", 0},
        {"NumberAssign {N}, %hGone", {}, {}, 0},
        {"ListFree &%nKeep", -1},
        {"ListStringInsert %nKeep, \"a\", 0", -1},
        {"ListSize %nKeep", -1},
        {"ListLinesLoad %nKeep, " + Literal(dir + "in.txt"), -1},
        {"ListSize 0", -1},
        {"ListSize 1", -1},
        {"ListSize -1", -1},
        {"ListSize 4096", -1},
        {"ListSize 305419896", -1},
        {"NumberSum {N}, %hS, 8\n  ListSize {n}", -1},  // inside a live list
        {"NumberSum {N}, %hS, 16\n  ListStringRemove {n}", -1},
        {"ListCursorMove 65536, 0", -1},
        {"ListLinesSave 12345678, " + Literal(dir + "bad.txt"), -1},
        {"ListNumberInsert -559038737, 1, 0", -1},
        {"ListSize %hS", 2},  // the real list is untouched by all of it
        {"ListFree &%hS", 0},
        {"ListFree &%hM", 0},
        {"ListFree &%hR", 0},
    };
    StepRun run = RunSteps(this, script, steps);
    CheckSteps(run, steps);
    EXPECT_NE(run.Number("hL", script), 0);
    EXPECT_EQ(run.Number("hS", script), 0);
    EXPECT_EQ(ReadAll(work_ + "/saved.txt"), "b\r\nx\r\n");
    EXPECT_FALSE(fs::exists(work_ + "/bad.txt"));
    EXPECT_FALSE(fs::exists(work_ + "/relative.txt"));
}

}  // namespace
}  // namespace kv::e2e

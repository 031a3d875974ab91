/*
 * Implements the ScriptRun fixture. SetUp fills `work_` with the runner and the libraries it
 * loads, and Assemble turns kvasm source into script bytes. Run writes those bytes as SETUP.INS,
 * starts the runner under Wine, answers the expected boxes in order through kvdrive, then parses
 * the runner's line-based report into a RunOutcome. Run relies on SetUp having filled `work_`, and
 * an assembly failure reaches it as an empty vector that it skips.
 */
#include "script_run.h"

#include <filesystem>
#include <sstream>

#include "tools/kvasm_lib.h"

namespace kv::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void ScriptRun::SetUp()
{
    // ASSERT_FALSE returns from SetUp on failure, and gtest then skips the test body.
    ASSERT_FALSE(wine_display().empty()) << "no Wine session is up";
    work_ = fresh_work_dir();
    fs::copy_file(bin("script_runner.exe"), work_ + "/script_runner.exe");
    fs::copy_file(bin("_KVRES.DLL"), work_ + "/_KVRES.DLL");
    // The folder layer binds the shell-folder library from the runner's folder.
    fs::copy_file(bin("_PFOLD.DLL"), work_ + "/_PFOLD.DLL");
}

// Worked example: a"b\c becomes "a\"b\\c", with each quote or backslash given one backslash before
// it.
std::string ScriptRun::Literal(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<uint8_t> ScriptRun::Assemble(const std::string& source)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT rather than ASSERT lets the test go on with an empty vector, which Run treats as
    // nothing to run.
    EXPECT_TRUE(kvasm::Assemble(source, "test.kva", &bytes, &error)) << error;
    return bytes;
}

RunOutcome ScriptRun::Run(const std::vector<uint8_t>& script, const std::vector<std::string>& flags,
                           const std::vector<std::pair<std::string, int>>& answers)
{
    if (script.empty()) return RunOutcome{};  // the source did not assemble (already reported)
    write_file(work_ + "/SETUP.INS", std::string(script.begin(), script.end()));
    // The runner receives the script's location in Wine's path form, while the executable is named
    // by its host path.
    std::vector<std::string> argv{work_ + "/script_runner.exe", to_wine_path(work_ + "/SETUP.INS")};
    argv.insert(argv.end(), flags.begin(), flags.end());
    WineProcess p = WineProcess::start(argv, within(90s));
    RunOutcome out;
    // Boxes are answered one at a time after the runner starts. Each waits up to 30 s for a dialog
    // of class #32770 from an executable under this work directory.
    for (const auto& [caption, button] : answers) {
        DriveResult box = kvdrive({"dismiss", "--class", "#32770", "--title-contains", caption, "--exe-contains",
                                   to_wine_path(work_) + "\\", "--button", std::to_string(button), "--timeout",
                                   "30000"});
        EXPECT_TRUE(box.ok()) << "no box with caption " << caption << ": " << box.run.err;
        out.boxes.push_back(box);
    }
    out.exitCode = p.wait(60s);
    out.output = p.result().out;
    std::istringstream lines(out.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The runner's lines end in CRLF, so the trailing CR is dropped before matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "LOADED") out.loaded = true;
        else if (line.rfind("N ", 0) == 0) {
            // Example: "N 7 5" stores numbers[7] = 5.
            std::istringstream f(line.substr(2));
            int i;
            long v;
            f >> i >> v;
            out.numbers[i] = v;
        } else if (line.rfind("S ", 0) == 0) {
            // Example: "S 3 C:\\windows\\" stores the escaped field after the second space into
            // strings[3].
            size_t sp = line.find(' ', 2);
            out.strings[std::stoi(line.substr(2, sp - 2))] = unescape_field(line.substr(sp + 1));
        } else if (line.rfind("T ", 0) == 0) {
            out.traces.push_back(unescape_field(line.substr(2)));
        } else if (line.rfind("STATEMENTS ", 0) == 0) {
            // 11 is the length of "STATEMENTS ", and also of "ELAPSED_US " below.
            out.statements = std::stol(line.substr(11));
        } else if (line.rfind("ELAPSED_US ", 0) == 0) {
            out.elapsedMicros = std::stol(line.substr(11));
        }
    }
    return out;
}

}  // namespace kv::e2e

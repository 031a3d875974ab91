// Running compiled scripts end to end: kvasm source is assembled, run by
// script_runner.exe (the engine's real loader, executor and message loop)
// under Wine, the boxes it shows are answered through kvdrive, and the
// variables it ended with are parsed from its output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wine_session.h"

namespace kv::e2e {

struct RunOutcome {
    bool loaded = false;
    std::optional<int> exitCode;
    std::map<int, long> numbers;
    std::map<int, std::string> strings;
    std::vector<std::string> traces;
    long statements = 0;
    long elapsedMicros = 0;
    std::vector<DriveResult> boxes;  // every box answered, in order
    std::string output;              // everything the runner printed
};

class ScriptRun : public ::testing::Test {
public:
    void SetUp() override;

    // `text` as a kvasm string literal (quotes and backslashes escaped).
    static std::string Literal(const std::string& text);

    // Assembles kvasm source; a source error fails the test.
    std::vector<uint8_t> Assemble(const std::string& source);

    // Runs the script; each entry of `answers` is a button to press on the
    // next box the run shows (its caption must contain the given text).
    RunOutcome Run(const std::vector<uint8_t>& script, const std::vector<std::string>& flags = {},
                   const std::vector<std::pair<std::string, int>>& answers = {});

    std::string work_;
};

}  // namespace kv::e2e

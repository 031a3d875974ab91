// A table of statements run in order by one script: each step has its own
// string variable ({S} writes it, {s} reads it), number variable ({N}, {n})
// and a slot that records the result register after the statement, so a
// sequence of built-ins that share state (a list, a buffer) is checked step
// by step.  Shared variables are declared by name and written as %name or
// $name in the statements; {prev} is the result register the step before left.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "script_run.h"

namespace kv::e2e {

struct Step {
    std::string statement;
    std::optional<long> result = {};        // the result register afterwards
    std::optional<std::string> text = {};   // the step's string variable afterwards
    std::optional<long> number = {};        // the step's number variable afterwards
};

constexpr long kResultUntouched = 777;  // the result register before each step

struct StepScript {
    std::vector<std::string> numbers;  // shared number variables, by name
    std::vector<std::pair<std::string, int>> strings;  // shared string variables and capacities
    std::string structs;               // .struct blocks
    int stepCapacity = 1100;
};

inline std::string StepReplace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Number variable of step i: 8 + shared + 2i, its result 9 + shared + 2i.
// String variable of step i: 25 + shared strings + i.
struct StepRun {
    RunOutcome out;
    int firstNumber = 0;
    int firstString = 0;
    long Number(const std::string& shared, const StepScript& s) const
    {
        for (size_t i = 0; i < s.numbers.size(); ++i)
            if (s.numbers[i] == shared) return out.numbers.count(8 + int(i)) ? out.numbers.at(8 + int(i)) : -12345;
        return -12345;
    }
};

inline StepRun RunSteps(ScriptRun* t, const StepScript& script, const std::vector<Step>& steps,
                        const std::vector<std::pair<std::string, int>>& answers = {},
                        const std::vector<std::string>& flags = {})
{
    std::string src = ".number nResult\n";
    for (int i = 1; i < 8; ++i) src += ".number\n";
    for (const std::string& n : script.numbers) src += ".number " + n + "\n";
    for (size_t i = 0; i < steps.size(); ++i) src += ".number n" + std::to_string(i) + "\n.number r" + std::to_string(i) + "\n";
    for (int i = 0; i < 25; ++i) src += ".string -1\n";
    for (const auto& s : script.strings) src += ".string " + s.first + " " + std::to_string(s.second) + "\n";
    for (size_t i = 0; i < steps.size(); ++i) src += ".string s" + std::to_string(i) + " " + std::to_string(script.stepCapacity) + "\n";
    src += script.structs;
    src += ".segment main\n";
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string k = std::to_string(i);
        std::string s = steps[i].statement;
        s = StepReplace(StepReplace(StepReplace(StepReplace(s, "{S}", "&$s" + k), "{s}", "$s" + k), "{N}", "&%n" + k), "{n}", "%n" + k);
        if (i > 0) s = StepReplace(s, "{prev}", "%r" + std::to_string(i - 1));
        src += "  NumberAssign &%nResult, " + std::to_string(kResultUntouched) + "\n";
        src += "  " + s + "\n  NumberAssign &%r" + k + ", %nResult\n";
    }
    src += "  ScriptExit\n";
    StepRun run;
    run.firstNumber = 8 + static_cast<int>(script.numbers.size());
    run.firstString = 25 + static_cast<int>(script.strings.size());
    run.out = t->Run(t->Assemble(src), flags, answers);
    return run;
}

// The step's number variable, result register and string variable afterwards.
inline long StepNumber(const StepRun& run, size_t i)
{
    auto it = run.out.numbers.find(run.firstNumber + 2 * static_cast<int>(i));
    return it == run.out.numbers.end() ? -12345 : it->second;
}
inline long StepResult(const StepRun& run, size_t i)
{
    auto it = run.out.numbers.find(run.firstNumber + 2 * static_cast<int>(i) + 1);
    return it == run.out.numbers.end() ? -12345 : it->second;
}
inline std::string StepText(const StepRun& run, size_t i)
{
    auto it = run.out.strings.find(run.firstString + static_cast<int>(i));
    return it == run.out.strings.end() ? "<none>" : it->second;
}

inline void CheckSteps(const StepRun& run, const std::vector<Step>& steps)
{
    ASSERT_TRUE(run.out.loaded);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& c = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + c.statement);
        int n = run.firstNumber + 2 * static_cast<int>(i);
        if (c.result) {
            auto it = run.out.numbers.find(n + 1);
            ASSERT_NE(it, run.out.numbers.end());
            EXPECT_EQ(it->second, *c.result);
        }
        if (c.number) {
            auto it = run.out.numbers.find(n);
            ASSERT_NE(it, run.out.numbers.end());
            EXPECT_EQ(it->second, *c.number);
        }
        if (c.text) {
            auto it = run.out.strings.find(run.firstString + static_cast<int>(i));
            ASSERT_NE(it, run.out.strings.end());
            EXPECT_EQ(it->second, *c.text);
        }
    }
}

}  // namespace kv::e2e

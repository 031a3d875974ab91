// Runs an uninstaller plan on this machine (see undo_plan.h): every step is
// done, kept with its reason, or refused, and the outcome says which.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "uninst/undo_plan.h"

namespace kvun {

struct ApplyOptions {
    bool silent = false;                      // -y: nothing is asked; a shared file at zero is kept
    FILETIME installTime{};                   // the log's last write: a file written later was changed
    void (*progress)(void* context, size_t index, size_t total, const char* text) = nullptr;
    bool (*askRemoveShared)(void* context, const char* path) = nullptr;   // true: remove it
    void* context = nullptr;
};

struct Outcome {
    std::vector<std::string> removed;
    std::vector<std::string> kept;      // "path: reason"
    std::vector<std::string> refused;   // "record: reason"
    std::vector<std::string> restart;   // removed when Windows restarts
};

// Exit codes of the uninstaller (docs/uninstaller.md): bits for a finished
// run, fixed values for a run that changed nothing.
constexpr int kExitKept = 1;
constexpr int kExitRestart = 2;
constexpr int kExitRefused = 4;
constexpr int kExitLogRefused = 16;
constexpr int kExitUsage = 17;
constexpr int kExitCancelled = 18;

void ApplyPlan(const Plan& plan, const PlanContext& ctx, const ApplyOptions& options, Outcome* outcome);
int ExitCodeOf(const Outcome& outcome);
// The summary as lines of text (CR LF).
std::string SummaryText(const Plan& plan, const Outcome& outcome);

}  // namespace kvun

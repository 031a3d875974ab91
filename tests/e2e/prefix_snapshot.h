// Snapshots of the parts of the Wine prefix a run touches, for tests that
// undo a run (the uninstaller, a rollback after a cancel) and compare the
// prefix with its state before.  A snapshot maps a name ("file REL",
// "content REL", "dir REL", "reg KEY", or the test's own) to its state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "wine_session.h"

namespace kv::e2e {

using PrefixSnapshot = std::map<std::string, std::string>;

// Adds the tree under `top` (names relative to `base`): every directory,
// every file's size and write time, and every file's content.
inline void SnapshotTree(PrefixSnapshot& s, const std::filesystem::path& top, const std::filesystem::path& base)
{
    namespace fs = std::filesystem;
    if (!fs::exists(top)) return;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), base).string();
        if (it->is_directory()) {
            s["dir " + rel] = "";
            continue;
        }
        s["file " + rel] = std::to_string(it->file_size()) + " " +
                           std::to_string(fs::last_write_time(it->path()).time_since_epoch().count());
        s["content " + rel] = read_file(it->path().string());
    }
}

// Adds registry key `key` as `reg export` writes it ("(absent)" when it is
// not there); `scratch` is a host file the export may use.
inline void SnapshotKey(PrefixSnapshot& s, const std::string& key, const std::string& scratch)
{
    std::filesystem::remove(scratch);
    RunResult r = run_wine({"reg", "export", key, to_wine_path(scratch)}, within(std::chrono::seconds(30)));
    s["reg " + key] = r.exit_code == 0 && std::filesystem::exists(scratch) ? read_file(scratch) : "(absent)";
}

// Every entry of `before` is found unchanged in `after` (unless named in
// `allowed`, with the reason it may differ) and nothing was added.
inline void ExpectSamePrefix(const PrefixSnapshot& before, const PrefixSnapshot& after,
                             const std::map<std::string, const char*>& allowed = {})
{
    for (const auto& [name, value] : before) {
        auto it = after.find(name);
        if (it == after.end()) {
            ADD_FAILURE() << name << " is gone";
            continue;
        }
        if (!allowed.count(name)) {
            EXPECT_EQ(it->second, value) << name;
        }
    }
    for (const auto& [name, value] : after) EXPECT_TRUE(before.count(name)) << name << " was left behind";
}

// Polls `done` every 100 ms until it holds or `limit` passed.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace kv::e2e

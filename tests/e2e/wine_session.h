// Host-side helpers for end-to-end tests: run Windows programs under the
// build tree's Wine prefix (through its wine-run.sh wrapper), drive their
// windows with kvdrive.exe, map paths between Linux and Wine, and give each
// test a fresh work folder.
//
// Programs are started from argv arrays (posix_spawn), never through a shell
// command line, so no argument needs quoting.  The wrapper passes the
// Windows program's exit code through.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::e2e {

using std::chrono::milliseconds;

// ---- Locations ------------------------------------------------------------

// Folder holding the x86_64 Windows binaries (engine.exe, kvdrive.exe, ...).
std::string win64_bin();
// Full Unix path of a Windows binary in win64_bin(), e.g. bin("kvdrive.exe").
std::string bin(const std::string& exe);
// The private Wine prefix ($WINEPREFIX) the wrapper runs programs in.
std::string wine_prefix();
// The virtual display of the running Wine session (":91"), or "" when no
// session is up (wine-session.sh start / the CTest fixture starts one).
std::string wine_display();

// ---- Paths ----------------------------------------------------------------

// "/work/x/y" -> "Z:\work\x\y".  The Unix path must be absolute.
std::string to_wine_path(const std::string& unix_path);
// "Z:\work\x" -> "/work/x"; "C:\Program Files\A" -> "<prefix>/drive_c/Program Files/A".
// Drive letters are case-insensitive; forward slashes are accepted.  Other
// drives give "".
std::string from_wine_path(const std::string& wine_path);
// Unix path of a location on the prefix's C: drive: c_drive("Windows\\win.ini")
// or c_drive("C:\\Windows\\win.ini") -> "<prefix>/drive_c/Windows/win.ini".
std::string c_drive(const std::string& path_on_c);

// ---- Work folders ---------------------------------------------------------

// A fresh folder KV_E2E_WORK/<Suite>.<Test> for the running GoogleTest test
// ('/' of parameterised names becomes '_'); removed first if it exists.
std::string fresh_work_dir();
// Removes a folder tree; missing is fine.
void remove_tree(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// ---- Running programs -----------------------------------------------------

struct RunOptions {
  milliseconds timeout{60000};  // killed (and timed_out set) after this long
  std::string cwd;              // Unix folder to start in; "" = inherit
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
};

// Options with only a timeout set: run_wine(argv, within(seconds(5))).
inline RunOptions within(milliseconds timeout) {
  RunOptions o;
  o.timeout = timeout;
  return o;
}

struct RunResult {
  int exit_code = -1;      // the program's exit code; -1 if killed or not started
  bool timed_out = false;  // we killed it after RunOptions::timeout
  std::string out, err;    // everything it wrote to stdout / stderr
};

// A Windows program running in the background under the wrapper.
// argv[0] is the program (a Unix path such as bin("engine.exe"), or a name
// Wine finds itself such as "reg"); the rest are its arguments.
class WineProcess {
 public:
  WineProcess() = default;
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;
  WineProcess(WineProcess&& other) noexcept;
  WineProcess& operator=(WineProcess&& other) noexcept;
  ~WineProcess();  // kills it if still running

  // Starts the program; started() tells whether the spawn worked.
  static WineProcess start(const std::vector<std::string>& argv, const RunOptions& options = {});
  // Starts a host (Linux) program the same way, without Wine.
  static WineProcess start_host(const std::vector<std::string>& argv, const RunOptions& options = {});
  bool started() const { return pid_ > 0; }
  bool running();
  // Waits for the exit up to `timeout`; on timeout kills the process and
  // returns nullopt.  Once exited, returns the exit code again on each call.
  std::optional<int> wait(milliseconds timeout);
  // Terminates the program and everything it started (its process group).
  void kill();
  // The full result so far (call after wait): exit code, output, timed_out.
  RunResult result() const;

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::optional<int> exit_code_;
  bool killed_ = false;
  void reap(int status);
  void close_fds();
};

// Runs a Windows program to completion and captures its output.
RunResult run_wine(const std::vector<std::string>& argv, const RunOptions& options = {});
// Runs a host program (no Wine), same rules.
RunResult run_host(const std::vector<std::string>& argv, const RunOptions& options = {});

// ---- kvdrive --------------------------------------------------------------

struct WindowRecord {
  std::uint64_t hwnd = 0;
  unsigned pid = 0;  // Windows process id
  bool visible = false;
  std::string cls, exe, caption;  // exe: image path as Windows sees it
};

struct ControlRecord {
  std::uint64_t hwnd = 0;
  int id = 0;
  std::string cls;
  bool enabled = false, visible = false;
  std::string text;
  int check = -1;  // a button's check state (0, 1, 2); -1 for other controls
};

struct DriveResult {
  RunResult run;  // exit code: 0 done, 1 timeout/none, 2 error, 3 still open
  std::vector<WindowRecord> windows;
  std::vector<ControlRecord> controls;
  std::vector<std::pair<std::uint64_t, int>> clicked;  // (window, control id)
  std::vector<std::string> malformed;                  // lines that did not parse

  bool ok() const { return run.exit_code == 0; }
  // First control with this id, or nullptr.
  const ControlRecord* control(int id) const;
  // Every control text joined with '\n' (for "contains" checks).
  std::string all_text() const;
};

// Runs kvdrive.exe with these arguments (e.g. {"dismiss", "--title", "X",
// "--button", "1"}) and parses what it printed.  The Wine-side timeout of
// the command should be below options.timeout.
DriveResult kvdrive(const std::vector<std::string>& args, const RunOptions& options = {});
// Parses kvdrive output (exposed for host tests of the format).
DriveResult parse_kvdrive_output(const std::string& out);
// Reverses kvdrive's field escaping (\\ \t \n \r \xHH).
std::string unescape_field(const std::string& field);
// A window handle as kvdrive takes it: "0x1a2b".
std::string hwnd_arg(std::uint64_t hwnd);

}  // namespace kv::e2e

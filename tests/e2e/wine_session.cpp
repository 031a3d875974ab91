// Running Windows programs under Wine from host-side tests; see wine_session.h.
#include "wine_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs Windows programs under Wine, and host programs, for host-side tests, and reads the output
// of the kvdrive tool. Paths are converted between Unix form and Wine drive form, with Z: mapped
// to the host root and C: to the prefix's drive_c. spawn starts each child in a new process group,
// with stdout and stderr captured in memory files. A WineProcess owns that pid and the two
// descriptors: start or start_host launches it, wait reaps it or kills the group on timeout, and
// result reads the captured output. run_wine and run_host do all three in order.
extern char** environ;

namespace kv::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- Locations ------------------------------------------------------------

std::string win64_bin() { return KV_WIN64_BIN; }
std::string bin(const std::string& exe) { return win64_bin() + "/" + exe; }
std::string wine_prefix() { return KV_WINE_PREFIX; }

// Returns the first line of the file "display" in the prefix's parent directory, or an empty
// string when that file is missing.
std::string wine_display() {
  // The session script records its display beside the prefix.
  std::ifstream in(fs::path(wine_prefix()).parent_path() / "display");
  std::string display;
  std::getline(in, display);
  return display;
}

// ---- Paths ----------------------------------------------------------------

std::string to_wine_path(const std::string& unix_path) {
  // Only absolute Unix paths convert; a relative or empty path gives "". Example: "/tmp/x" becomes
  // "Z:\tmp\x".
  if (unix_path.empty() || unix_path[0] != '/') return "";
  std::string out = "Z:";
  for (char c : unix_path) out += c == '/' ? '\\' : c;
  return out;
}

// Joins `rest` (separators '\' or '/') under `root` with '/' separators.
static std::string join_unix(std::string root, const std::string& rest) {
  // A separator directly after one already at the end of the result is dropped. Example:
  // join_unix("/", "\\a\\\\b") gives "/a/b".
  for (char c : rest) {
    char u = c == '\\' ? '/' : c;
    if (u == '/' && !root.empty() && root.back() == '/') continue;  // collapse repeats
    root += u;
  }
  return root;
}

std::string from_wine_path(const std::string& wine_path) {
  // The drive letter is matched case-insensitively, and only Z: and C: map to host paths. Example:
  // "c:\KvUnE2E\t" becomes "<prefix>/drive_c/KvUnE2E/t".
  if (wine_path.size() < 2 || wine_path[1] != ':') return "";
  std::string rest = wine_path.substr(2);
  switch (std::toupper(static_cast<unsigned char>(wine_path[0]))) {
    case 'Z': return join_unix("/", rest);
    case 'C': return join_unix(wine_prefix() + "/drive_c/", rest);
    default: return "";
  }
}

std::string c_drive(const std::string& path_on_c) {
  // Accepts either a full C: path or a path relative to the drive root; any other drive letter
  // gives "".
  if (path_on_c.size() >= 2 && path_on_c[1] == ':') {
    if (std::toupper(static_cast<unsigned char>(path_on_c[0])) != 'C') return "";
    return from_wine_path(path_on_c);
  }
  return join_unix(wine_prefix() + "/drive_c/", path_on_c);
}

// ---- Work folders ---------------------------------------------------------

void remove_tree(const std::string& path) {
  // The error_code overload keeps a missing path or a failed removal from throwing, so cleanup can
  // run unconditionally.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string fresh_work_dir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the name is "no-test". A '/' or '\' in a suite or test name would make
  // extra directory levels, so each is replaced with '_'.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  std::string dir = std::string(KV_E2E_WORK) + "/" + name;
  // Emptied first so each run starts without leftovers from an earlier run of the same test.
  remove_tree(dir);
  fs::create_directories(dir);
  return dir;
}

void write_file(const std::string& path, const std::string& bytes) {
  // Binary mode writes the bytes exactly as given, so "\r\n" stays two bytes. A file that cannot
  // be opened is skipped silently.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- Running programs -----------------------------------------------------

static std::string read_all(int fd) {
  std::string out;
  if (fd < 0) return out;
  char buf[65536];
  // pread reads from an explicit offset, so the result does not depend on the descriptor's file
  // position, which the child's writes advanced. This also lets result() be called more than once.
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

// The environment for a child: ours, with `extra` added or replacing.
static std::vector<std::string> child_env(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  // Entries whose name matches a key in `extra` are dropped here, and the new pairs are appended
  // below, so each such key appears exactly once, with the new value.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [k, v] : extra)
      if (entry.compare(0, k.size() + 1, k + "=") == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Starts argv in its own process group with stdout and stderr captured in
// anonymous memory files; stdin is /dev/null.
static pid_t spawn(const std::vector<std::string>& argv, const RunOptions& options, int& out_fd,
                   int& err_fd) {
  // If a memory file cannot be created or argv is empty, nothing is spawned and -1 is returned.
  // dup2 clears close-on-exec on descriptors 1 and 2, so the child writes into these files.
  out_fd = memfd_create("kv-stdout", MFD_CLOEXEC);
  err_fd = memfd_create("kv-stderr", MFD_CLOEXEC);
  if (out_fd < 0 || err_fd < 0 || argv.empty()) return -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child gets an empty signal mask and default handling for SIGPIPE, SIGTERM and SIGINT, so
  // whatever the test process blocks or ignores does not carry over to it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child the leader of a new group whose id is its pid. kill(-pid) then also
  // reaches the processes Wine starts under it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = child_env(options.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp looks up args[0] on PATH; any nonzero return code means no child was started.
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// The move goes through move assignment, which leaves `other` with pid -1 and descriptors -1, so
// its destructor neither kills nor closes anything.
WineProcess::WineProcess(WineProcess&& other) noexcept { *this = std::move(other); }

WineProcess& WineProcess::operator=(WineProcess&& other) noexcept {
  if (this != &other) {
    // This object's own process is stopped and its descriptors closed before it takes over the
    // other's.
    kill();
    close_fds();
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    killed_ = std::exchange(other.killed_, false);
  }
  return *this;
}

WineProcess::~WineProcess() {
  kill();
  close_fds();
}

void WineProcess::close_fds() {
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  out_fd_ = err_fd_ = -1;
}

static std::vector<std::string> wrapped(const std::vector<std::string>& argv) {
  std::vector<std::string> full{KV_WINE_RUN};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// The wrapper's own time limit backs up ours: it ends the program even if
// this test process dies without killing it.
static RunOptions with_wrapper_timeout(RunOptions options) {
  // A KV_WINE_TIMEOUT given by the caller wins. Otherwise it is our timeout plus 10 seconds: for
  // 60 s the wrapper gets "70".
  bool set = false;
  for (const auto& kv : options.env) set |= kv.first == "KV_WINE_TIMEOUT";
  if (!set) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count() + 10;
    options.env.emplace_back("KV_WINE_TIMEOUT", std::to_string(seconds));
  }
  return options;
}

WineProcess WineProcess::start(const std::vector<std::string>& argv, const RunOptions& options) {
  WineProcess p;
  p.pid_ = spawn(wrapped(argv), with_wrapper_timeout(options), p.out_fd_, p.err_fd_);
  return p;
}

WineProcess WineProcess::start_host(const std::vector<std::string>& argv, const RunOptions& options) {
  WineProcess p;
  p.pid_ = spawn(argv, options, p.out_fd_, p.err_fd_);
  return p;
}

void WineProcess::reap(int status) {
  // An exit caused by a signal has no exit status and is recorded as -1.
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  else exit_code_ = -1;
  pid_ = -1;
}

bool WineProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs. If it has ended, it is reaped here and
  // its code is stored.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reap(status);
    return false;
  }
  return true;
}

// Waits for `pid` to exit for up to `timeout`; true when it has (not yet reaped).
static bool wait_exit(pid_t pid, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // A pidfd becomes readable when the process exits. The remaining time is recomputed on each
  // EINTR retry, and poll returning 0 means the deadline passed.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd pfd{pidfd, POLLIN, 0};
      int n = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
      if (n < 0 && errno == EINTR) continue;
      close(pidfd);
      return n > 0;
    }
  }
  // Kernels without pidfd: poll the child's state.
  for (;;) {
    siginfo_t info{};
    // WNOWAIT only checks for the exit and leaves the child unreaped, so the caller's waitpid
    // still gets its status.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

std::optional<int> WineProcess::wait(milliseconds timeout) {
  // A process that was already reaped, or never started, returns the stored code at once (nullopt
  // for one that never started). On timeout the process group is killed and nullopt is returned.
  if (exit_code_ || pid_ <= 0) return exit_code_;
  if (!wait_exit(pid_, timeout)) {
    kill();
    return std::nullopt;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reap(status);
  return exit_code_;
}

void WineProcess::kill() {
  // running() may reap a child that has just exited. In that case nothing is killed and its real
  // exit code stays.
  if (pid_ <= 0 || !running()) return;
  killed_ = true;
  ::kill(-pid_, SIGTERM);
  // SIGTERM gives the group 3 seconds to end; after that, SIGKILL.
  if (!wait_exit(pid_, milliseconds(3000))) ::kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  exit_code_ = -1;
}

RunResult WineProcess::result() const {
  RunResult r;
  // A killed process reports exit code -1 and timed_out, whatever status it ended with.
  r.exit_code = killed_ ? -1 : exit_code_.value_or(-1);
  r.timed_out = killed_;
  r.out = read_all(out_fd_);
  r.err = read_all(err_fd_);
  return r;
}

static RunResult run_to_end(WineProcess p, milliseconds timeout) {
  // If the program could not be started, only err explains it; nothing was run.
  if (!p.started()) {
    RunResult r;
    r.err = "could not start the program";
    return r;
  }
  p.wait(timeout);
  return p.result();
}

RunResult run_wine(const std::vector<std::string>& argv, const RunOptions& options) {
  return run_to_end(WineProcess::start(argv, options), options.timeout);
}

RunResult run_host(const std::vector<std::string>& argv, const RunOptions& options) {
  return run_to_end(WineProcess::start_host(argv, options), options.timeout);
}

// ---- kvdrive --------------------------------------------------------------

std::string unescape_field(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 >= field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      case 'x':
        if (i + 2 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(field[i + 2]))) {
          out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
          i += 2;
          break;
        }
        [[fallthrough]];
      default:
        out += '\\';
        out += c;
    }
  }
  return out;
}

std::string hwnd_arg(std::uint64_t hwnd) {
  std::ostringstream s;
  s << "0x" << std::hex << hwnd;
  return s.str();
}

// Always returns at least one field, so f[0] exists for every line. Example: "a\t" gives {"a",
// ""}.
static std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The whole string must be a number in the given base: "12x" fails, and an empty string fails.
static bool parse_number(const std::string& s, int base, std::uint64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoull(s.c_str(), &end, base);
  return errno == 0 && *end == '\0';
}

static bool parse_flag(const std::string& s, bool& v) {
  if (s != "0" && s != "1") return false;
  v = s == "1";
  return true;
}

// Accepted records are: window with 7 fields (hwnd in hex, pid, visible, class, exe, caption);
// control with 7 or 8 fields (hwnd, id, class, enabled, visible, text, optional check or "-"); and
// clicked with 3 fields (hwnd, id). Any other line, or one with a bad number or flag, is added to
// malformed.
DriveResult parse_kvdrive_output(const std::string& out) {
  DriveResult r;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // A trailing "\r" is removed, so Windows line endings parse the same as Unix ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f = split_tabs(line);
    std::uint64_t n = 0, id = 0;
    bool good = false;
    if (f[0] == "window" && f.size() == 7) {
      WindowRecord w;
      good = parse_number(f[1], 16, w.hwnd) && parse_number(f[2], 10, n) && parse_flag(f[3], w.visible);
      w.pid = static_cast<unsigned>(n);
      w.cls = unescape_field(f[4]);
      w.exe = unescape_field(f[5]);
      w.caption = unescape_field(f[6]);
      if (good) r.windows.push_back(w);
    } else if (f[0] == "control" && (f.size() == 7 || f.size() == 8)) {
      ControlRecord c;
      good = parse_number(f[1], 16, c.hwnd) && parse_number(f[2], 10, id) && parse_flag(f[4], c.enabled) &&
             parse_flag(f[5], c.visible);
      c.id = static_cast<int>(id);
      c.cls = unescape_field(f[3]);
      c.text = unescape_field(f[6]);
      if (f.size() == 8 && f[7] != "-") {
        std::uint64_t check = 0;
        good = good && parse_number(f[7], 10, check);
        c.check = static_cast<int>(check);
      }
      if (good) r.controls.push_back(c);
    } else if (f[0] == "clicked" && f.size() == 3) {
      good = parse_number(f[1], 16, n) && parse_number(f[2], 10, id);
      if (good) r.clicked.emplace_back(n, static_cast<int>(id));
    }
    if (!good) r.malformed.push_back(line);
  }
  return r;
}

DriveResult kvdrive(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{bin("kvdrive.exe")};
  argv.insert(argv.end(), args.begin(), args.end());
  // The output is parsed even when the run failed or timed out; r.run keeps the exit code and
  // stderr for callers to check.
  RunResult run = run_wine(argv, options);
  DriveResult r = parse_kvdrive_output(run.out);
  r.run = std::move(run);
  return r;
}

// Returns the first control with this id, or nullptr when none matches.
const ControlRecord* DriveResult::control(int id) const {
  for (const ControlRecord& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

std::string DriveResult::all_text() const {
  std::string s;
  for (const ControlRecord& c : controls) s += c.text + "\n";
  return s;
}

}  // namespace kv::e2e

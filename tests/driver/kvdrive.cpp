// kvdrive: finds and drives windows of other processes in the same Wine
// prefix (or Windows session) so end-to-end tests can read dialogs and press
// their buttons.  Every output line is one record with tab-separated,
// escaped fields; see docs/kvdrive.md or `kvdrive --help`.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Exit codes: the command did what was asked / the awaited window never
// came (or went) / bad usage or a failed operation / dismiss pressed the
// button but the window stayed open.
constexpr int kOk = 0;
constexpr int kTimeout = 1;
constexpr int kError = 2;
constexpr int kStillOpen = 3;

// How long a message to another process may take before that process is
// treated as hung; keeps the driver from hanging with its target.
constexpr UINT kSendTimeoutMs = 2000;
constexpr DWORD kPollMs = 25;
constexpr DWORD kDefaultTimeoutMs = 10000;

const char kHelp[] =
    "usage: kvdrive COMMAND [ARGS]\n"
    "\n"
    "Commands (HWND in hex, e.g. 0x1a2b; ID a decimal control id):\n"
    "  list    [MATCH] [--visible]    top-level windows (hidden ones too unless --visible)\n"
    "  wait    [MATCH] [--hidden] [--timeout MS]\n"
    "                                 poll until a window matches; print it and its controls\n"
    "  texts   HWND                   the window and every child control\n"
    "  click   HWND ID [--force]      press a button (BM_CLICK, or WM_COMMAND if no such child)\n"
    "  settext HWND ID TEXT [--escaped]\n"
    "                                 set a control's text (WM_SETTEXT)\n"
    "  select  HWND ID TEXT           select the first entry of a list or combo box that\n"
    "                                 begins with TEXT (added to the selection of a\n"
    "                                 multiple-selection list) and notify the dialog\n"
    "  close   HWND                   post WM_CLOSE\n"
    "  gone    HWND [--timeout MS]    wait until the window is destroyed or hidden\n"
    "  dismiss [MATCH] --button ID [--hidden] [--timeout MS] [--no-close-wait] [--force]\n"
    "                                 wait, print, press the button, wait for the window to close\n"
    "  rowclick HWND ID ROW [check|name] [double]\n"
    "                                 click row ROW (from the top) of a row-list control that\n"
    "                                 answers LB_GETITEMHEIGHT: in its check area or its name\n"
    "  key     HWND ID KEY            send a key (space up down pgup pgdn home end tab enter, or a\n"
    "                                 decimal virtual-key code) to control ID\n"
    "\n"
    "MATCH (all given conditions must hold):\n"
    "  --class C             window class, exact, case-insensitive (#32770 = dialog)\n"
    "  --title T             caption, exact\n"
    "  --title-contains T    caption contains T\n"
    "  --text-contains T     some child control's text contains T\n"
    "  --pid N               owning process id\n"
    "  --exe-contains T      owning process image path contains T, case-insensitive\n"
    "\n"
    "Output records, one per line, fields separated by tabs, texts escaped\n"
    "(\\\\ \\t \\n \\r, other control bytes as \\xHH):\n"
    "  window   HWND PID VISIBLE CLASS EXE CAPTION\n"
    "  control  HWND ID CLASS ENABLED VISIBLE TEXT CHECK\n"
    "           (CHECK: a button's check state 0, 1 or 2; - for other controls)\n"
    "  clicked  HWND ID\n"
    "\n"
    "Exit codes: 0 done, 1 timeout or nothing matched, 2 usage or operation error,\n"
    "3 dismiss pressed the button but the window stayed open.\n"
    "Default timeout 10000 ms.\n";

// Escapes a text so that it fits in one tab-separated field of one line.
std::string escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Reverses escape() for texts given on the command line with --escaped.
bool unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        if (i + 2 >= s.size()) return false;
        char hex[3] = {s[i + 1], s[i + 2], 0};
        char* end = nullptr;
        unsigned long v = std::strtoul(hex, &end, 16);
        if (end != hex + 2) return false;
        out += static_cast<char>(v);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Lower-cases in the ANSI code page, as Windows compares names.
std::string lower(std::string s) {
  if (!s.empty()) CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

std::string hwnd_text(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
  return buf;
}

bool parse_hwnd(const char* s, HWND& h) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 16);
  if (!*s || *end || v == 0) return false;
  h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(v));
  return true;
}

bool parse_uint(const char* s, unsigned long& v) {
  char* end = nullptr;
  if (!*s || *s == '-') return false;
  v = std::strtoul(s, &end, 10);
  return !*end;
}

std::string class_of(HWND h) {
  char buf[256] = {};
  GetClassNameA(h, buf, sizeof buf);
  return buf;
}

// Caption of a top-level window; GetWindowTextA reads it without sending a
// message to other processes.
std::string caption_of(HWND h) {
  int n = GetWindowTextLengthA(h);
  std::string s(static_cast<size_t>(n > 0 ? n : 0) + 256, '\0');
  int got = GetWindowTextA(h, s.data(), static_cast<int>(s.size()));
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

// Text of a control in another process: asked with a bounded wait so a hung
// target cannot hang the driver.
std::string control_text(HWND h) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutA(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &len))
    return caption_of(h);
  std::string s(static_cast<size_t>(len) + 1, '\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutA(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &got))
    return caption_of(h);
  s.resize(std::strlen(s.c_str()));
  return s;
}

DWORD pid_of(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

// Image path of a process, cached: one window list asks about many windows
// of few processes.
std::string exe_of(DWORD pid) {
  static std::map<DWORD, std::string> cache;
  auto it = cache.find(pid);
  if (it != cache.end()) return it->second;
  std::string path;
  if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    char buf[MAX_PATH * 4] = {};
    DWORD size = sizeof buf;
    if (QueryFullProcessImageNameA(p, 0, buf, &size)) path.assign(buf, size);
    CloseHandle(p);
  }
  cache[pid] = path;
  return path;
}

struct Control {
  HWND hwnd;
  int id;
};

BOOL CALLBACK collect_child(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<Control>*>(lp)->push_back({h, GetDlgCtrlID(h)});
  return TRUE;
}

// Every descendant control, in creation (tab) order.
std::vector<Control> controls_of(HWND top) {
  std::vector<Control> out;
  EnumChildWindows(top, collect_child, reinterpret_cast<LPARAM>(&out));
  return out;
}

BOOL CALLBACK collect_top(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> out;
  EnumWindows(collect_top, reinterpret_cast<LPARAM>(&out));
  return out;
}

// Whether a window still exists.  Under Wine, IsWindow from another process
// can stay true for a destroyed top-level window, while the window is no
// longer enumerated (nor has a parent); so a window without a parent window
// must also be enumerated.
bool exists(HWND h) {
  if (!IsWindow(h)) return false;
  HWND parent = GetAncestor(h, GA_PARENT);
  if (parent && parent != GetDesktopWindow()) return true;
  for (HWND t : top_level_windows())
    if (t == h) return true;
  return false;
}

void print_window(HWND h) {
  DWORD pid = pid_of(h);
  std::printf("window\t%s\t%lu\t%d\t%s\t%s\t%s\n", hwnd_text(h).c_str(), static_cast<unsigned long>(pid),
              IsWindowVisible(h) ? 1 : 0, escape(class_of(h)).c_str(), escape(exe_of(pid)).c_str(),
              escape(caption_of(h)).c_str());
}

// A button's check state (BM_GETCHECK: 0, 1 or 2), "-" for other controls.
std::string check_of(HWND h) {
  if (lstrcmpiA(class_of(h).c_str(), "Button") != 0) return "-";
  return std::to_string(static_cast<int>(SendMessageA(h, BM_GETCHECK, 0, 0)));
}

void print_controls(HWND top) {
  for (const Control& c : controls_of(top)) {
    std::printf("control\t%s\t%d\t%s\t%d\t%d\t%s\t%s\n", hwnd_text(c.hwnd).c_str(), c.id,
                escape(class_of(c.hwnd)).c_str(), IsWindowEnabled(c.hwnd) ? 1 : 0,
                IsWindowVisible(c.hwnd) ? 1 : 0, escape(control_text(c.hwnd)).c_str(), check_of(c.hwnd).c_str());
  }
}

struct Match {
  std::string cls, title, title_contains, text_contains, exe_contains;
  bool has_cls = false, has_title = false, has_pid = false;
  DWORD pid = 0;
  bool visible_only = true;

  bool operator()(HWND h) const {
    if (visible_only && !IsWindowVisible(h)) return false;
    if (has_pid && pid_of(h) != pid) return false;
    if (has_cls && lstrcmpiA(class_of(h).c_str(), cls.c_str()) != 0) return false;
    if (has_title || !title_contains.empty()) {
      std::string cap = caption_of(h);
      if (has_title && cap != title) return false;
      if (!title_contains.empty() && cap.find(title_contains) == std::string::npos) return false;
    }
    if (!exe_contains.empty() && lower(exe_of(pid_of(h))).find(lower(exe_contains)) == std::string::npos)
      return false;
    if (!text_contains.empty()) {
      bool found = false;
      for (const Control& c : controls_of(h)) {
        if (control_text(c.hwnd).find(text_contains) != std::string::npos) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
};

// Options shared by the commands; each command says which it accepts.
struct Options {
  Match match;
  bool any_match_option = false;
  DWORD timeout = kDefaultTimeoutMs;
  bool has_button = false;
  int button = 0;
  bool force = false;
  bool escaped = false;
  bool close_wait = true;
  bool visible_flag = false;
  bool hidden_flag = false;
  std::vector<std::string> positional;
};

int usage_error(const std::string& msg) {
  std::fprintf(stderr, "kvdrive: %s (kvdrive --help for usage)\n", msg.c_str());
  return kError;
}

// Parses ARGS after the command name; returns false with a message on error.
bool parse_options(int argc, char** argv, Options& o, std::string& err) {
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        err = "missing value after " + a;
        return false;
      }
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    unsigned long n = 0;
    if (a == "--class") {
      if (!value(v)) return false;
      o.match.cls = v, o.match.has_cls = true, o.any_match_option = true;
    } else if (a == "--title") {
      if (!value(v)) return false;
      o.match.title = v, o.match.has_title = true, o.any_match_option = true;
    } else if (a == "--title-contains") {
      if (!value(v)) return false;
      o.match.title_contains = v, o.any_match_option = true;
    } else if (a == "--text-contains") {
      if (!value(v)) return false;
      o.match.text_contains = v, o.any_match_option = true;
    } else if (a == "--exe-contains") {
      if (!value(v)) return false;
      o.match.exe_contains = v, o.any_match_option = true;
    } else if (a == "--pid") {
      if (!value(v)) return false;
      if (!parse_uint(v, n)) return err = "bad --pid " + std::string(v), false;
      o.match.pid = static_cast<DWORD>(n), o.match.has_pid = true, o.any_match_option = true;
    } else if (a == "--timeout") {
      if (!value(v)) return false;
      if (!parse_uint(v, n)) return err = "bad --timeout " + std::string(v), false;
      o.timeout = static_cast<DWORD>(n);
    } else if (a == "--button") {
      if (!value(v)) return false;
      if (!parse_uint(v, n)) return err = "bad --button " + std::string(v), false;
      o.button = static_cast<int>(n), o.has_button = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--escaped") {
      o.escaped = true;
    } else if (a == "--no-close-wait") {
      o.close_wait = false;
    } else if (a == "--visible") {
      o.visible_flag = true;
    } else if (a == "--hidden") {
      o.hidden_flag = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.positional.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err = "unknown option " + a;
      return false;
    } else {
      o.positional.push_back(a);
    }
  }
  return true;
}

// Polls the top-level windows until one matches; nullptr on timeout.
HWND wait_for(const Match& m, DWORD timeout) {
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND h : top_level_windows())
      if (m(h)) return h;
    if (GetTickCount() - start >= timeout) return nullptr;
    Sleep(kPollMs);
  }
}

bool wait_gone(HWND h, DWORD timeout) {
  DWORD start = GetTickCount();
  while (IsWindowVisible(h) && exists(h)) {
    if (GetTickCount() - start >= timeout) return false;
    Sleep(kPollMs);
  }
  return true;
}

// Finds a control by id among all descendants; a direct child wins.
HWND find_control(HWND top, int id) {
  if (HWND c = GetDlgItem(top, id)) return c;
  for (const Control& c : controls_of(top))
    if (c.id == id) return c.hwnd;
  return nullptr;
}

// Presses control ID of TOP the way a user would.  The click is posted, not
// sent: a button that opens a modal dialog would otherwise block the driver
// until that dialog closes.  A disabled control is refused unless forced,
// because a user could not press it either.
int press(HWND top, int id, bool force) {
  HWND c = find_control(top, id);
  if (c) {
    if (!force && (!IsWindowEnabled(c) || !IsWindowEnabled(top))) {
      std::fprintf(stderr, "kvdrive: control %d of %s is disabled\n", id, hwnd_text(top).c_str());
      return kError;
    }
    if (!PostMessageA(c, BM_CLICK, 0, 0)) {
      std::fprintf(stderr, "kvdrive: cannot post BM_CLICK to %s (error %lu)\n", hwnd_text(c).c_str(),
                   GetLastError());
      return kError;
    }
  } else if (!PostMessageA(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0)) {
    std::fprintf(stderr, "kvdrive: cannot post WM_COMMAND to %s (error %lu)\n", hwnd_text(top).c_str(),
                 GetLastError());
    return kError;
  }
  std::printf("clicked\t%s\t%d\n", hwnd_text(top).c_str(), id);
  return kOk;
}

bool window_arg(const Options& o, size_t index, HWND& h, int& rc) {
  if (o.positional.size() <= index || !parse_hwnd(o.positional[index].c_str(), h)) {
    rc = usage_error("expected a window handle in hex");
    return false;
  }
  if (!exists(h)) {
    std::fprintf(stderr, "kvdrive: no window %s\n", hwnd_text(h).c_str());
    rc = kError;
    return false;
  }
  return true;
}

bool id_arg(const Options& o, size_t index, int& id, int& rc) {
  unsigned long n = 0;
  if (o.positional.size() <= index || !parse_uint(o.positional[index].c_str(), n)) {
    rc = usage_error("expected a decimal control id");
    return false;
  }
  id = static_cast<int>(n);
  return true;
}

int cmd_list(Options& o) {
  if (!o.positional.empty()) return usage_error("list takes no positional arguments");
  o.match.visible_only = o.visible_flag;
  int found = 0;
  for (HWND h : top_level_windows()) {
    if (!o.match(h)) continue;
    print_window(h);
    ++found;
  }
  return found ? kOk : kTimeout;
}

int cmd_wait(Options& o) {
  if (!o.positional.empty()) return usage_error("wait takes no positional arguments");
  if (!o.any_match_option) return usage_error("wait needs at least one match option");
  o.match.visible_only = !o.hidden_flag;
  HWND h = wait_for(o.match, o.timeout);
  if (!h) {
    std::fprintf(stderr, "kvdrive: no matching window within %lu ms\n", static_cast<unsigned long>(o.timeout));
    return kTimeout;
  }
  print_window(h);
  print_controls(h);
  return kOk;
}

int cmd_texts(Options& o) {
  HWND h;
  int rc = kOk;
  if (o.positional.size() != 1) return usage_error("texts takes one window handle");
  if (!window_arg(o, 0, h, rc)) return rc;
  print_window(h);
  print_controls(h);
  return kOk;
}

int cmd_click(Options& o) {
  HWND h;
  int id = 0, rc = kOk;
  if (o.positional.size() != 2) return usage_error("click takes HWND ID");
  if (!window_arg(o, 0, h, rc) || !id_arg(o, 1, id, rc)) return rc;
  return press(h, id, o.force);
}

int cmd_settext(Options& o) {
  HWND h;
  int id = 0, rc = kOk;
  if (o.positional.size() != 3) return usage_error("settext takes HWND ID TEXT");
  if (!window_arg(o, 0, h, rc) || !id_arg(o, 1, id, rc)) return rc;
  std::string text = o.positional[2];
  if (o.escaped && !unescape(o.positional[2], text)) return usage_error("bad escape in text");
  HWND c = find_control(h, id);
  if (!c) {
    std::fprintf(stderr, "kvdrive: %s has no control %d\n", hwnd_text(h).c_str(), id);
    return kError;
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &result) ||
      !result) {
    std::fprintf(stderr, "kvdrive: WM_SETTEXT to %s failed\n", hwnd_text(c).c_str());
    return kError;
  }
  return kOk;
}

// Selects an entry as a user's click would, including the selection-change
// notification the owning dialog gets.
int cmd_select(Options& o) {
  HWND h;
  int id = 0, rc = kOk;
  if (o.positional.size() != 3) return usage_error("select takes HWND ID TEXT");
  if (!window_arg(o, 0, h, rc) || !id_arg(o, 1, id, rc)) return rc;
  HWND c = find_control(h, id);
  char cls[32] = "";
  if (!c || !GetClassNameA(c, cls, sizeof cls)) {
    std::fprintf(stderr, "kvdrive: %s has no control %d\n", hwnd_text(h).c_str(), id);
    return kError;
  }
  const std::string& text = o.positional[2];
  LPARAM p = reinterpret_cast<LPARAM>(text.c_str());
  DWORD_PTR index = 0;
  bool combo = lstrcmpiA(cls, "ComboBox") == 0;
  bool multi = !combo && (GetWindowLongA(c, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  if (!combo && lstrcmpiA(cls, "ListBox") != 0) {
    std::fprintf(stderr, "kvdrive: control %d is a %s, not a list\n", id, cls);
    return kError;
  }
  UINT find = combo ? CB_SELECTSTRING : multi ? LB_FINDSTRING : LB_SELECTSTRING;
  if (!SendMessageTimeoutA(c, find, static_cast<WPARAM>(-1), p, SMTO_ABORTIFHUNG, kSendTimeoutMs, &index) ||
      static_cast<LRESULT>(index) < 0) {
    std::fprintf(stderr, "kvdrive: no entry of control %d begins with %s\n", id, text.c_str());
    return kError;
  }
  DWORD_PTR ignored = 0;
  if (multi) SendMessageTimeoutA(c, LB_SETSEL, TRUE, index, SMTO_ABORTIFHUNG, kSendTimeoutMs, &ignored);
  PostMessageA(GetParent(c), WM_COMMAND, MAKEWPARAM(id, combo ? CBN_SELCHANGE : LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(c));
  std::printf("selected\t%s\t%d\t%lu\n", hwnd_text(h).c_str(), id, static_cast<unsigned long>(index));
  return kOk;
}

int cmd_close(Options& o) {
  HWND h;
  int rc = kOk;
  if (o.positional.size() != 1) return usage_error("close takes one window handle");
  if (!window_arg(o, 0, h, rc)) return rc;
  if (!PostMessageA(h, WM_CLOSE, 0, 0)) {
    std::fprintf(stderr, "kvdrive: cannot post WM_CLOSE to %s\n", hwnd_text(h).c_str());
    return kError;
  }
  return kOk;
}

int cmd_gone(Options& o) {
  HWND h;
  if (o.positional.size() != 1 || !parse_hwnd(o.positional[0].c_str(), h))
    return usage_error("gone takes one window handle");
  if (!wait_gone(h, o.timeout)) {
    std::fprintf(stderr, "kvdrive: %s still open after %lu ms\n", hwnd_text(h).c_str(),
                 static_cast<unsigned long>(o.timeout));
    return kTimeout;
  }
  return kOk;
}

int cmd_dismiss(Options& o) {
  if (!o.positional.empty()) return usage_error("dismiss takes no positional arguments");
  if (!o.any_match_option) return usage_error("dismiss needs at least one match option");
  if (!o.has_button) return usage_error("dismiss needs --button ID");
  o.match.visible_only = !o.hidden_flag;
  DWORD start = GetTickCount();
  HWND h = wait_for(o.match, o.timeout);
  if (!h) {
    std::fprintf(stderr, "kvdrive: no matching window within %lu ms\n", static_cast<unsigned long>(o.timeout));
    return kTimeout;
  }
  print_window(h);
  print_controls(h);
  int rc = press(h, o.button, o.force);
  std::fflush(stdout);
  if (rc != kOk || !o.close_wait) return rc;
  DWORD spent = GetTickCount() - start;
  if (!wait_gone(h, o.timeout > spent ? o.timeout - spent : 0)) {
    std::fprintf(stderr, "kvdrive: %s still open after pressing %d\n", hwnd_text(h).c_str(), o.button);
    return kStillOpen;
  }
  return kOk;
}

// Clicks a row of a row-list control (the component view) the way the mouse
// would: the row's height comes from the control, the point lies in the
// middle of the row, near the left edge for the check area or well to the
// right for the name.
int cmd_rowclick(Options& o) {
  HWND h;
  int id = 0, rc = kOk;
  unsigned long row = 0;
  if (o.positional.size() < 3 || o.positional.size() > 5) return usage_error("rowclick takes HWND ID ROW [check|name] [double]");
  if (!window_arg(o, 0, h, rc) || !id_arg(o, 1, id, rc)) return rc;
  if (!parse_uint(o.positional[2].c_str(), row)) return usage_error("expected a decimal row");
  bool name = false, twice = false;
  for (size_t i = 3; i < o.positional.size(); ++i) {
    if (o.positional[i] == "name") name = true;
    else if (o.positional[i] == "double") twice = true;
    else if (o.positional[i] != "check") return usage_error("rowclick: check, name or double");
  }
  HWND c = find_control(h, id);
  DWORD_PTR height = 0, top = 0;
  if (!c || !SendMessageTimeoutA(c, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &height) ||
      static_cast<LRESULT>(height) <= 0) {
    std::fprintf(stderr, "kvdrive: control %d of %s has no rows\n", id, hwnd_text(h).c_str());
    return kError;
  }
  SendMessageTimeoutA(c, LB_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &top);
  long visible = static_cast<long>(row) - static_cast<long>(top);
  if (visible < 0) {
    std::fprintf(stderr, "kvdrive: row %lu is scrolled out of view\n", row);
    return kError;
  }
  int x = name ? 60 : 6;
  int y = 2 + static_cast<int>(visible * static_cast<long>(height) + static_cast<long>(height) / 2);
  LPARAM at = MAKELPARAM(x, y);
  PostMessageA(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(c, WM_LBUTTONUP, 0, at);
  if (twice) {
    PostMessageA(c, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(c, WM_LBUTTONUP, 0, at);
  }
  std::printf("rowclicked\t%s\t%d\t%lu\n", hwnd_text(h).c_str(), id, row);
  return kOk;
}

// Sends a key press to a control as the keyboard would (posted, so the
// driver never waits on a dialog the key opens).
int cmd_key(Options& o) {
  HWND h;
  int id = 0, rc = kOk;
  if (o.positional.size() != 3) return usage_error("key takes HWND ID KEY");
  if (!window_arg(o, 0, h, rc) || !id_arg(o, 1, id, rc)) return rc;
  static const struct { const char* name; UINT vk; } keys[] = {
      {"space", VK_SPACE}, {"up", VK_UP}, {"down", VK_DOWN}, {"pgup", VK_PRIOR}, {"pgdn", VK_NEXT},
      {"home", VK_HOME}, {"end", VK_END}, {"tab", VK_TAB}, {"enter", VK_RETURN}};
  UINT vk = 0;
  for (const auto& k : keys)
    if (o.positional[2] == k.name) vk = k.vk;
  unsigned long n = 0;
  if (!vk && parse_uint(o.positional[2].c_str(), n) && n > 0 && n < 256) vk = static_cast<UINT>(n);
  if (!vk) return usage_error("unknown key " + o.positional[2]);
  HWND c = find_control(h, id);
  if (!c) {
    std::fprintf(stderr, "kvdrive: %s has no control %d\n", hwnd_text(h).c_str(), id);
    return kError;
  }
  LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(vk, 0)) << 16;
  PostMessageA(c, WM_KEYDOWN, vk, scan | 1);
  PostMessageA(c, WM_KEYUP, vk, scan | 1 | (3u << 30));
  std::printf("key\t%s\t%d\t%u\n", hwnd_text(h).c_str(), id, vk);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command");
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kHelp, stdout);
    return kOk;
  }
  Options o;
  std::string err;
  if (!parse_options(argc - 2, argv + 2, o, err)) return usage_error(err);
  int rc;
  if (cmd == "list") rc = cmd_list(o);
  else if (cmd == "wait") rc = cmd_wait(o);
  else if (cmd == "texts") rc = cmd_texts(o);
  else if (cmd == "click") rc = cmd_click(o);
  else if (cmd == "settext") rc = cmd_settext(o);
  else if (cmd == "select") rc = cmd_select(o);
  else if (cmd == "close") rc = cmd_close(o);
  else if (cmd == "gone") rc = cmd_gone(o);
  else if (cmd == "dismiss") rc = cmd_dismiss(o);
  else if (cmd == "rowclick") rc = cmd_rowclick(o);
  else if (cmd == "key") rc = cmd_key(o);
  else rc = usage_error("unknown command " + cmd);
  std::fflush(stdout);
  return rc;
}

// msgbox_fixture: a stand-in for the engine's dialogs, used to prove the
// driver and the end-to-end harness.  Shows one error message box and exits
// with the id of the button that closed it (IDOK 1, IDCANCEL 2).
//
//   msgbox_fixture [--window CLASS TITLE] [--delay MS] TEXT CAPTION
//
// --window first creates a visible top-level window of class CLASS with an
// edit control (id 100, empty) and a button (id 101, "Apply"), so tests can
// find windows by class, set texts and press buttons outside a dialog.
// --delay waits before the message box appears.  In TEXT, "\n" stands for a
// line break and "\\" for a backslash.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kEditId = 100;
constexpr int kButtonId = 101;
constexpr int kUsageExit = 100;

std::string unescape_breaks(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (s[0] == '\\' && s[1] == 'n') {
      out += '\n';
      ++s;
    } else if (s[0] == '\\' && s[1] == '\\') {
      out += '\\';
      ++s;
    } else {
      out += *s;
    }
  }
  return out;
}

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The Apply button copies the edit text into the caption, so a test can
  // see that a click reached this window.
  if (msg == WM_COMMAND && LOWORD(wp) == kButtonId && HIWORD(wp) == BN_CLICKED) {
    char text[256] = {};
    GetDlgItemTextA(h, kEditId, text, sizeof text);
    SetWindowTextA(h, text);
    return 0;
  }
  return DefWindowProcA(h, msg, wp, lp);
}

bool create_window(HINSTANCE inst, const char* cls, const char* title) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.lpszClassName = cls;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  if (!RegisterClassA(&wc)) return false;
  HWND w = CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 160, nullptr,
                           nullptr, inst, nullptr);
  if (!w) return false;
  CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 280, 24, w,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), inst, nullptr);
  CreateWindowExA(0, "BUTTON", "Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 44, 80, 24, w,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), inst, nullptr);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
  int argc = __argc;
  char** argv = __argv;
  int i = 1;
  const char* cls = nullptr;
  const char* title = nullptr;
  DWORD delay = 0;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0 && i + 2 < argc) {
      cls = argv[++i];
      title = argv[++i];
    } else if (std::strcmp(argv[i], "--delay") == 0 && i + 1 < argc) {
      delay = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      break;
    }
  }
  if (argc - i != 2) return kUsageExit;
  if (cls && !create_window(inst, cls, title)) return kUsageExit + 1;
  if (delay) Sleep(delay);
  std::string text = unescape_breaks(argv[i]);
  return MessageBoxA(nullptr, text.c_str(), argv[i + 1], MB_OKCANCEL | MB_ICONHAND);
}

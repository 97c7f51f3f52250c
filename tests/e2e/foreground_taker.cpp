// A stand-in for the window that should not get the user's input: a console
// of the test runner, another program in front. For the tests of the e2e
// driver's checks.
//
//   foreground_taker <log file> take [<caption>]
//       shows a window that takes the foreground and takes it back whenever
//       it loses it, as fast as a program can; with a caption, only once
//       the window of that caption has a row selected in its list (the
//       first step of a scenario done, the next one still to come)
//   foreground_taker <log file> cover <left> <top> <width> <height>
//       shows a topmost window over that part of the screen, which never
//       takes the foreground
//   foreground_taker <log file> slow
//       shows a window that is slow to take a press (its first mouse move
//       holds it half a second), as a busy program is; it takes the capture
//       on the press and says whether the button was still held then
//
// Writes "shown <hwnd>" to the log once its window shows, then one line for
// every key, character or mouse button that reaches it, and "menu mode" and
// "menu mode left" as its menu loop starts and ends, at once, so that a
// test can read the log while it runs. Ends on WM_CLOSE.

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/unique_handle.h"

namespace {

constexpr UINT_PTR kRetakeTimer = 1;
constexpr UINT kRetake = WM_APP;

const wchar_t* logPath = nullptr;
bool taking = false;
bool slow = false;
bool movedYet = false;

void note(const std::string& line) {
  const UniqueFile log(::CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  const std::string text = line + "\n";
  if (log) ::WriteFile(log.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void retake(HWND window) {
  if (::GetForegroundWindow() != window) ::SetForegroundWindow(window);
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      note("key " + std::to_string(wParam));
      break;
    case WM_CHAR:
      note("char " + std::to_string(wParam));
      break;
    case WM_MOUSEMOVE:
      if (slow && !movedYet) {
        movedYet = true;
        ::Sleep(500);
      }
      break;
    case WM_LBUTTONDOWN:
      if (slow) {
        // The state of the button now, not as the message was queued.
        note(::GetAsyncKeyState(VK_LBUTTON) & 0x8000 ? "press, the button held"
                                                      : "press, the button already released");
        ::SetCapture(window);
        return 0;
      }
      note("button " + std::to_string(message));
      break;
    case WM_LBUTTONUP:
      if (slow) {
        ::ReleaseCapture();
        note("release");
        return 0;
      }
      break;
    case WM_RBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
      note("button " + std::to_string(message));
      break;
    case WM_ENTERMENULOOP:
      note("menu mode");
      break;
    case WM_EXITMENULOOP:
      note("menu mode left");
      break;
    case WM_MOUSEACTIVATE:
      // A covering window is clicked through to nothing and never activated.
      if (!taking) return MA_NOACTIVATEANDEAT;
      break;
    case WM_ACTIVATEAPP:
      if (taking && !wParam) ::PostMessageW(window, kRetake, 0, 0);
      break;
    case kRetake:
    case WM_TIMER:
      if (taking) retake(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void waitForSelectedRow(const wchar_t* caption) {
  for (;; ::Sleep(10)) {
    const HWND window = ::FindWindowW(nullptr, caption);
    const HWND list = window ? ::FindWindowExW(window, nullptr, L"ListBox", nullptr) : nullptr;
    DWORD_PTR row = static_cast<DWORD_PTR>(LB_ERR);
    if (list && ::SendMessageTimeoutW(list, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 1000, &row) &&
        static_cast<LRESULT>(row) >= 0)
      return;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  logPath = argv[1];
  taking = std::wcscmp(argv[2], L"take") == 0 && argc <= 4;
  const bool covering = std::wcscmp(argv[2], L"cover") == 0 && argc == 7;
  slow = std::wcscmp(argv[2], L"slow") == 0 && argc == 3;
  if (!taking && !covering && !slow) return 2;

  if (taking && argc == 4) waitForSelectedRow(argv[3]);

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = L"ForegroundTaker";
  if (!::RegisterClassExW(&windowClass)) return 1;

  HWND window = nullptr;
  if (taking || slow) {
    // Off the program's window, so that only the foreground stands between.
    window = ::CreateWindowExW(0, windowClass.lpszClassName, L"前面を取る窓",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240, 120, nullptr, nullptr,
                               instance, nullptr);
  } else {
    window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW,
                               windowClass.lpszClassName, L"上に重なる窓", WS_POPUP | WS_BORDER,
                               std::wcstol(argv[3], nullptr, 10), std::wcstol(argv[4], nullptr, 10),
                               std::wcstol(argv[5], nullptr, 10), std::wcstol(argv[6], nullptr, 10),
                               nullptr, nullptr, instance, nullptr);
    if (window) ::ShowWindow(window, SW_SHOWNOACTIVATE);
  }
  if (!window) return 1;
  if (taking) {
    ::SetForegroundWindow(window);
    ::SetTimer(window, kRetakeTimer, 10, nullptr);
  }
  ::UpdateWindow(window);
  note("shown " + std::to_string(reinterpret_cast<std::uintptr_t>(window)));

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

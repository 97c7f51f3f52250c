// The least a window of the program's shape costs: a window class, a
// 368 x 236 client with a fixed border, a list box and three buttons, and no
// file, picture or font. The start-up benchmark measures against it, and the
// clean-folder test runs it as the control: its buttons do what the real
// ones do at the system's level (start the command line given as the
// argument and close, show a stop-icon box, close).
#include <windows.h>
#include <windowsx.h>

#include <string>

#include "platform/unique_handle.h"
#include "tests/helpers/program_shape.h"

namespace {

constexpr int kListId = 100;
constexpr int kEndId = 101;
constexpr int kShutDownId = 102;
constexpr int kCancelId = 103;

struct Bare {
  std::wstring commandLine;
};

void startAndClose(HWND window, Bare& bare) {
  if (!bare.commandLine.empty()) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    std::wstring writable = bare.commandLine;
    if (::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &started)) {
      const UniqueKernelHandle process(started.hProcess);
      const UniqueKernelHandle thread(started.hThread);
    }
  }
  ::DestroyWindow(window);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bare = reinterpret_cast<Bare*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      ::SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_COMMAND:
      switch (GET_WM_COMMAND_ID(wParam, lParam)) {
        case kEndId:
          startAndClose(window, *bare);
          return 0;
        case kShutDownId:
          ::MessageBoxW(window, L"bare", L"bare", MB_OK | MB_ICONSTOP);
          return 0;
        case IDCANCEL:
        case kCancelId:
          ::DestroyWindow(window);
          return 0;
      }
      break;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int show) {
  Bare bare{arguments ? arguments : L""};
  HWND window = createProgramShape(instance, L"BareWindow", L"bare window", windowProcedure, &bare,
                                   {kListId, kEndId, kShutDownId, kCancelId});
  if (!window) return 1;
  ::ShowWindow(window, show);
  ::SetFocus(::GetDlgItem(window, kListId));

  return runProgramShape(window);
}

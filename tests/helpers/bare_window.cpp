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

namespace {

constexpr int kListId = 100;
constexpr int kEndId = 101;
constexpr int kShutDownId = 102;
constexpr int kCancelId = 103;
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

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
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = L"BareWindow";
  if (!::RegisterClassW(&windowClass)) return 1;

  RECT frame{0, 0, 368, 236};
  ::AdjustWindowRectEx(&frame, kFrame, FALSE, 0);
  HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"bare window", kFrame,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, &bare);
  if (!window) return 1;

  constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  struct Control {
    const wchar_t* windowClass;
    const wchar_t* caption;
    DWORD style;
    DWORD extendedStyle;
    int id, x, y, width, height;
  };
  const Control controls[] = {
      {L"LISTBOX", L"", kControl | WS_VSCROLL | LBS_NOTIFY, WS_EX_CLIENTEDGE, kListId, 12, 8, 343,
       124},
      {L"BUTTON", L"終了(&E)", kControl | BS_DEFPUSHBUTTON, 0, kEndId, 11, 200, 109, 21},
      {L"BUTTON", L"シャットダウン(&S)", kControl, 0, kShutDownId, 130, 200, 109, 21},
      {L"BUTTON", L"キャンセル", kControl, 0, kCancelId, 249, 200, 109, 21},
  };
  for (const Control& control : controls) {
    ::CreateWindowExW(control.extendedStyle, control.windowClass, control.caption, control.style,
                      control.x, control.y, control.width, control.height, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
  }
  ::ShowWindow(window, show);
  ::SetFocus(::GetDlgItem(window, kListId));

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

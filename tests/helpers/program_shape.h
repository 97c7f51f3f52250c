// The program's window as the least code makes it: a 368 x 236 client with
// a fixed border, a list box and three buttons in the exe's places. The
// bare window and the benchmark's floor window are both made so.
#pragma once

#include <windows.h>

// The control ids the shape's window is made with.
struct ProgramShapeIds {
  int list, end, shutDown, cancel;
};

inline constexpr DWORD kProgramShapeFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Registers `className` with `procedure` and makes the window, hidden, with
// its controls; nullptr when the system refused.
inline HWND createProgramShape(HINSTANCE instance, const wchar_t* className, const wchar_t* caption,
                               WNDPROC procedure, void* parameter, const ProgramShapeIds& ids) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = className;
  if (!::RegisterClassW(&windowClass)) return nullptr;

  RECT frame{0, 0, 368, 236};
  ::AdjustWindowRectEx(&frame, kProgramShapeFrame, FALSE, 0);
  HWND window = ::CreateWindowExW(0, className, caption, kProgramShapeFrame, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, instance, parameter);
  if (!window) return nullptr;

  constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  struct Control {
    const wchar_t* windowClass;
    const wchar_t* caption;
    DWORD style;
    DWORD extendedStyle;
    int id, x, y, width, height;
  };
  const Control controls[] = {
      {L"LISTBOX", L"", kControl | WS_VSCROLL | LBS_NOTIFY, WS_EX_CLIENTEDGE, ids.list, 12, 8, 343,
       124},
      {L"BUTTON", L"終了(&E)", kControl | BS_DEFPUSHBUTTON, 0, ids.end, 11, 200, 109, 21},
      {L"BUTTON", L"シャットダウン(&S)", kControl, 0, ids.shutDown, 130, 200, 109, 21},
      {L"BUTTON", L"キャンセル", kControl, 0, ids.cancel, 249, 200, 109, 21},
  };
  for (const Control& control : controls) {
    ::CreateWindowExW(control.extendedStyle, control.windowClass, control.caption, control.style,
                      control.x, control.y, control.width, control.height, window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
  }
  return window;
}

// The messages of the shape's window until it quits, the dialog manager
// taking Tab, Enter and Esc as the exe's dialog does.
inline int runProgramShape(HWND window) {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(window, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

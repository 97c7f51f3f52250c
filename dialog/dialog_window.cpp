// The dialog window: its creation from a template, its controls, its message
// loop and window procedure, and the platform services that act on it.
#include "dialog/dialog_window.h"

#include <windowsx.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <span>

#include "dialog/last_resort.h"
#include "platform/wide_text.h"
#include "resources/background_picture.h"
#include "resources/resource_ids.h"

namespace {

constexpr int kClientWidth = 368;
constexpr int kClientHeight = 236;

// A dialog class of our own, so that the icons belong to the class: Wine
// converts window icons for the display on every WM_SETICON (each time both
// of them), which costs more at start-up than the whole picture.
constexpr wchar_t kDialogClassName[] = L"PerontaDialog";

constexpr wchar_t kTitle[] = L"プログラムの強制終了";

// A dialog with no controls in its template: they are made in pixels when it
// initialises, since dialog units depend on a font and are not pixels. The
// title is in it, which costs Wine less than setting it afterwards.
struct EmptyDialogTemplate {
  DLGTEMPLATE dialog;
  WORD menu;
  wchar_t windowClass[std::size(kDialogClassName)];
  wchar_t title[std::size(kTitle)];
};

// Not sizable, no maximize box: a caption with its system menu and close box.
// No WS_CLIPCHILDREN, as the system's dialogs: the picture under the controls
// is see-through or their own drawn likeness, and clipping them out makes
// Wine's first show of the window several milliseconds slower.
constexpr EmptyDialogTemplate makeTemplate() {
  EmptyDialogTemplate made{{WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, 0, 0}, 0, {}, {}};
  std::copy(std::begin(kDialogClassName), std::end(kDialogClassName), made.windowClass);
  std::copy(std::begin(kTitle), std::end(kTitle), made.title);
  return made;
}
alignas(DWORD) constexpr EmptyDialogTemplate kTemplate = makeTemplate();

struct ControlLayout {
  const wchar_t* windowClass;
  const wchar_t* caption;
  DWORD style;
  DWORD extendedStyle;
  int id;
  int left, top, width, height;
};

// In tab order. 終了 stands a pixel lower than the other two, as its drawn
// face under it does.
constexpr DWORD kControl = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr ControlLayout kControls[] = {
    {L"LISTBOX", L"", kControl | WS_GROUP | WS_VSCROLL, WS_EX_CLIENTEDGE, kMenuListId, 12, 8, 343,
     124},
    {L"BUTTON", L"終了(&E)", kControl | WS_GROUP | BS_DEFPUSHBUTTON, 0, kEndButtonId, 11, 200, 109,
     21},
    {L"BUTTON", L"シャットダウン(&S)", kControl | BS_PUSHBUTTON, 0, kShutDownButtonId, 130, 200,
     109, 21},
    {L"BUTTON", L"キャンセル", kControl | BS_PUSHBUTTON, 0, kCancelButtonId, 249, 200, 109, 21},
};

// 9 points at 96 dots per inch, the size the layout's pixels are made for.
HFONT createButtonFont() {
  return ::CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"MS UI Gothic");
}

HICON loadIcon(HINSTANCE instance, int size) {
  return static_cast<HICON>(
      ::LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The system dialog class's styles and procedure, with the window's icons.
WNDCLASSEXW dialogClass(HINSTANCE instance, HICON largeIcon, HICON smallIcon) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS | CS_SAVEBITS;
  windowClass.lpfnWndProc = ::DefDlgProcW;
  windowClass.cbWndExtra = DLGWINDOWEXTRA;
  windowClass.hInstance = instance;
  windowClass.hIcon = largeIcon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kDialogClassName;
  return windowClass;
}

std::span<const unsigned char> backgroundBitmapBytes() {
  return {reinterpret_cast<const unsigned char*>(kBackgroundBitmap), kBackgroundBitmapSize};
}

// Sizes the frame so that the client area is exactly the picture's size, and
// centres it in the work area.
void placeWindow(HWND window) {
  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  int width = frame.right - frame.left;
  int height = frame.bottom - frame.top;
  RECT workArea{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  const int left = workArea.left + (workArea.right - workArea.left - width) / 2;
  const int top = workArea.top + (workArea.bottom - workArea.top - height) / 2;
  ::SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  // Should the frame the system drew differ from the one it computed, make
  // up the difference.
  RECT client{};
  ::GetClientRect(window, &client);
  if (client.right != kClientWidth || client.bottom != kClientHeight) {
    width += kClientWidth - client.right;
    height += kClientHeight - client.bottom;
    ::SetWindowPos(window, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A row that did not land where it was asked to would leave rows and table
// slots out of step, and 終了 would start the wrong entry.
class ListRowRefused : public std::exception {
 public:
  const char* what() const noexcept override { return "list row refused"; }
};

}  // namespace

DialogWindow::DialogWindow(HINSTANCE instance, StartCalls* startCalls)
    : WindowsPlatform(startCalls),
      instance_(instance),
      buttonFont_(createButtonFont()),
      largeIcon_(loadIcon(instance, 32)),
      smallIcon_(loadIcon(instance, 16)),
      picture_(backgroundBitmapBytes()),
      dialogClass_(dialogClass(instance, largeIcon_.get(), smallIcon_.get())) {
  if (dialogClass_)
    ::CreateDialogIndirectParamW(instance_, &kTemplate.dialog, nullptr, dialogProcedure,
                                 reinterpret_cast<LPARAM>(this));
  if (!window_ || !menu_) exitWithFatalMessage(nullptr, L"ウィンドウを作成できません。");
}

DialogWindow::~DialogWindow() {
  // Destroyed from here, the window calls back into no half-destroyed member.
  if (window_) ::SetWindowLongPtrW(window_.get(), DWLP_USER, 0);
}

void DialogWindow::createControls(HWND window) {
  placeWindow(window);

  HWND list = nullptr;
  for (const ControlLayout& layout : kControls) {
    HWND control = ::CreateWindowExW(
        layout.extendedStyle, layout.windowClass, layout.caption, layout.style, layout.left,
        layout.top, layout.width, layout.height, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance_, nullptr);
    if (!control) return;  // menu_ stays null: the window is unusable
    // The list gets the buttons' font too; left alone it would use the
    // System font.
    if (buttonFont_) SetWindowFont(control, buttonFont_.get(), FALSE);
    if (layout.id == kMenuListId) {
      // Sized again with its font: the list trims its height to whole rows.
      ::SetWindowPos(control, nullptr, layout.left, layout.top, layout.width, layout.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      list = control;
    }
  }
  ::SendMessageW(window, DM_SETDEFID, kEndButtonId, 0);
  menu_ = list;
}

void DialogWindow::load() {
  // Each row inserted with redraw on updates the list's scroll bar and asks
  // to repaint a list not yet shown: the first show paints it all once.
  struct RedrawAgain {
    HWND list;
    ~RedrawAgain() { SetWindowRedraw(list, TRUE); }
  };
  SetWindowRedraw(menu_, FALSE);
  const RedrawAgain redrawAgain{menu_};
  form_.Form_Load();
}

void DialogWindow::show() {
  HWND window = window_.get();
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetForegroundWindow(window);
  // Through the dialog manager, so that 終了 stays marked as the default.
  ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(menu_), TRUE);
  ::UpdateWindow(window);
}

int DialogWindow::runMessageLoop() {
  MSG message{};
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    if (window_ && ::IsDialogMessageW(window_.get(), &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void DialogWindow::appendListItem(const std::u16string& text, int index) {
  const int row = ListBox_InsertString(menu_, index, wide(text));
  if (row == LB_ERRSPACE) throw std::bad_alloc();
  if (row != index) throw ListRowRefused();
}

std::int16_t DialogWindow::selectedListIndex() {
  return static_cast<std::int16_t>(ListBox_GetCurSel(menu_));
}

void DialogWindow::closeDialog() { closeRequested_ = true; }

HWND DialogWindow::messageOwner() const {
  return window_ && ::IsWindowVisible(window_.get()) ? window_.get() : nullptr;
}

INT_PTR CALLBACK DialogWindow::dialogProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) noexcept {
  try {
    if (message == WM_INITDIALOG) {
      auto* self = reinterpret_cast<DialogWindow*>(lParam);
      ::SetWindowLongPtrW(window, DWLP_USER, lParam);
      self->window_.reset(window);
      self->createControls(window);
      return FALSE;  // the focus is placed when the window is shown
    }
    auto* self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->handleMessage(message, wParam, lParam) : FALSE;
  } catch (...) {
    // Nothing may unwind into the system's code.
    exitOnCurrentException(nullptr);
  }
}

INT_PTR DialogWindow::handleMessage(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_CTLCOLORDLG:
      // The live face colour: it differs between systems and themes.
      return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_PAINT:
      paint();
      return TRUE;
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      // The window's own close: no handler runs. The dialog manager would
      // turn it into キャンセル. Not while a start is under way: that closes
      // the window when it is done.
      if (!inHandler_) ::DestroyWindow(window_.get());
      return TRUE;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return TRUE;
    case WM_NCDESTROY:
      // The children are gone by now, so nothing uses the font any more.
      ::SetWindowLongPtrW(window_.get(), DWLP_USER, 0);
      window_.release();
      menu_ = nullptr;
      buttonFont_.reset();
      picture_ = Picture();
      return FALSE;
    default:
      return FALSE;
  }
}

void DialogWindow::paint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window_.get(), &paint);
  if (dc) picture_.draw(dc);
  ::EndPaint(window_.get(), &paint);
}

template <typename Handler>
void DialogWindow::deliver(Handler handler) noexcept {
  // One start per click: while the shell works on a line (a SmartScreen
  // check, a slow association), COM's wait lets messages through, and a
  // second 終了, Enter or キャンセル would start the line again or close the
  // window under the running start.
  if (inHandler_) return;
  inHandler_ = true;
  try {
    handler();
  } catch (const DialogFailure& failure) {
    reportFatal(failure);
  } catch (...) {
    exitOnCurrentException(messageOwner());
  }
  inHandler_ = false;
  if (closeRequested_ && window_) ::DestroyWindow(window_.get());
}

void DialogWindow::onCommand(int id, int notification) {
  if (notification != BN_CLICKED) return;
  switch (id) {
    case kEndButtonId:
      deliver([this] { form_.終了ボタン_Click(); });
      break;
    case kShutDownButtonId:
      deliver([this] { form_.シャットダウン_Click(); });
      break;
    case kCancelButtonId:
      deliver([this] { form_.キャンセル_Click(); });
      break;
    default:
      break;
  }
}

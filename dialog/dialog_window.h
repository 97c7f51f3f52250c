// The program's one window, frmMain on a real dialog, and the three platform
// services that act on it (the list and the close).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "dialog/gdi_handles.h"
#include "dialog/picture.h"
#include "launcher/dialog_behaviour.h"
#include "platform/windows_platform.h"

// Control ids. The dialog manager gives Enter to IDOK and Esc to IDCANCEL.
inline constexpr int kMenuListId = 100;
inline constexpr int kEndButtonId = IDOK;
inline constexpr int kShutDownButtonId = 101;
inline constexpr int kCancelButtonId = IDCANCEL;

// The program's one window: a system dialog (so the dialog manager does Tab,
// Enter, Esc, access keys and the default button) that owns frmMain and
// serves it the three operations that act on the window.
class DialogWindow final : public WindowsPlatform {
 public:
  // Creates the window hidden, its controls in tab order. Without a window
  // there is no program: that ends the process with a fatal message. A test
  // may give `startCalls` to start programs with.
  explicit DialogWindow(HINSTANCE instance, StartCalls* startCalls = nullptr);
  ~DialogWindow() override;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  frmMain& form() noexcept { return form_; }
  HWND window() const noexcept { return window_.get(); }

  // Shows the window with the list focused and no row selected.
  void show();
  // Delivers events until the window is destroyed; the program's exit code.
  int runMessageLoop();

  void appendListItem(const std::u16string& text, int index) override;
  std::int16_t selectedListIndex() override;
  // The window goes once the running handler has returned.
  void closeDialog() override;

 protected:
  // None while the window is hidden: a box owned by a hidden window would
  // hide with it.
  HWND messageOwner() const override;

 private:
  static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept;
  INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Caption, size, then the controls in tab order; menu_ stays null
  // unless every control was made.
  void createControls(HWND window);
  void paint();
  void onCommand(int id, int notification);
  // Runs a handler; every failure that leaves it ends the program here.
  template <typename Handler>
  void deliver(Handler handler) noexcept;

  HINSTANCE instance_;  // not owned
  UniqueFont buttonFont_;
  // The class's icons: they live until the class is gone.
  UniqueIcon largeIcon_;
  UniqueIcon smallIcon_;
  Picture picture_;
  RegisteredClass dialogClass_;
  // Declared after what the window uses, so it goes first.
  UniqueWindow window_;
  HWND menu_ = nullptr;  // children: the window owns them
  bool closeRequested_ = false;
  // While a handler runs: the shell's COM wait may deliver another click.
  bool inHandler_ = false;
  frmMain form_{*this};
};

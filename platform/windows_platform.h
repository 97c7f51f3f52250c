// The Windows services that do not act on the window.
#pragma once

#include <windows.h>

#include "platform/dialog_platform.h"
#include "platform/program_start.h"

// The services of Windows that do not act on the dialog window. The dialog
// derives from this and adds the three that do.
class WindowsPlatform : public DialogPlatform {
 public:
  // Programs are started through `startCalls` (a test's stand-in) when
  // given, else through Windows.
  explicit WindowsPlatform(StartCalls* startCalls = nullptr)
      : startCalls_(startCalls ? *startCalls : windowsStartCalls_) {}
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  std::u16string programFolder() override;
  std::unique_ptr<TextInput> openTextInput(const std::u16string& path,
                                           std::size_t linesToRead) override;
  bool atEndOfFile(TextInput& file) override;
  std::u16string readLine(TextInput& file) override;
  void closeFile(TextInput& file) override;
  void showMessage(const std::u16string& text, const std::u16string& title, MessageIcon icon,
                   MessageButtons buttons) override;
  void startProgram(const std::u16string& commandLine, WindowStyle style,
                    const EntryLines& lines) override;
  // Shows the failure in a message box, then ends the process with exit code 1.
  [[noreturn]] void reportFatal(const DialogFailure& failure) override;

 protected:
  // The window that message boxes are modal to; none until a window exists.
  virtual HWND messageOwner() const { return nullptr; }

 private:
  WindowsStartCalls windowsStartCalls_;
  StartCalls& startCalls_;  // one of the two; not owned
};

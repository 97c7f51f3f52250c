// DialogPlatform: every service of the system that the launcher calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dialog_failure.h"

// An open text file. Closing it again, or destroying it, is harmless; a file
// that was never closed is closed when it is destroyed.
class TextInput {
 public:
  virtual ~TextInput() = default;
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
};

enum class MessageIcon { Stop };
enum class MessageButtons { OkOnly };
enum class WindowStyle { NormalWithFocus };

// Every service of the system that the launcher uses. Each operation raises a
// DialogFailure when it cannot do its work.
class DialogPlatform {
 public:
  virtual ~DialogPlatform() = default;

  // The folder of the running executable; no trailing backslash unless it is
  // a drive root.
  virtual std::u16string programFolder() = 0;

  // Opens a text file for sequential reading (FileNotFound, FileAccessRefused).
  // At most `linesToRead` lines will be read: the file's encoding is told
  // from them.
  virtual std::unique_ptr<TextInput> openTextInput(const std::u16string& path,
                                                   std::size_t linesToRead) = 0;
  virtual bool atEndOfFile(TextInput& file) = 0;
  // The next line as UTF-16, from whichever encoding Notepad saved the file
  // in: UTF-8 or UTF-16 with a byte-order mark, UTF-8 without one, or the
  // system's ANSI code page. A line ends at CR; an LF right after that CR is
  // dropped with it, any other LF is text; but when the lines to be read hold
  // no CR at all, a line ends at LF. ReadPastEndOfFile when no byte is left.
  virtual std::u16string readLine(TextInput& file) = 0;
  virtual void closeFile(TextInput& file) = 0;

  // The text becomes row `index` of the list.
  virtual void appendListItem(const std::u16string& text, int index) = 0;
  // The selected row of the list, -1 when none is selected.
  virtual std::int16_t selectedListIndex() = 0;

  // A modal message box; returns when the user has closed it.
  virtual void showMessage(const std::u16string& text, const std::u16string& title,
                           MessageIcon icon, MessageButtons buttons) = 0;

  // Starts the command line as a new process without waiting for it
  // (ProgramStartFailed when it is empty or cannot be started).
  virtual void startProgram(const std::u16string& commandLine, WindowStyle style) = 0;

  // Unloads the dialog; the program ends once the current handler returns.
  virtual void closeDialog() = 0;

  // Shows the failure and ends the program.
  virtual void reportFatal(const DialogFailure& failure) = 0;
};

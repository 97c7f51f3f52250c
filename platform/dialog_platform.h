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

// What the reader saw of an entry's two lines in the data file, for the
// start to refuse a line the file did not ask for, or for its failure to
// say where the file went wrong. Lines are numbered as Notepad shows them,
// from 1; 0 is none. "Empty" is blanks only too, as for a command line.
struct EntryLines {
  std::size_t nameLine = 0;  // the entry's first line
  // Its name or command line holds an LF that Notepad shows as a line end
  // but the reader took as text: what it would start is no line of the file.
  bool loneLineFeed = false;
  // Where the pairs went a line off before the entry's command line: the
  // first empty line of the first run of them that shifted the pairs
  // (PairShift).
  std::size_t shiftedFrom = 0;
  // When the entry is made of the empty lines at the file's end: the first
  // and the last of those lines.
  std::size_t emptyAtEndFrom = 0;
  std::size_t emptyAtEndTo = 0;
  bool operator==(const EntryLines&) const = default;
};

// Empty to the eye, as a command line of blanks is: spaces, tabs and the
// full-width space. The reader and the launcher count such lines alike.
// Inlined: in the exe, a function of its own costs more.
[[gnu::always_inline]] inline bool looksEmpty(const std::u16string& line) {
  for (const char16_t c : line)
    if (c != u' ' && c != u'\t' && c != u'\u3000') return false;
  return true;
}

// Where empty lines put the pairs after them a line off, fed the lines one
// by one from the file's first, name lines at odd places: a run of empty
// lines that ends on a name line gives that empty name the next line, which
// was meant as a name, for its command line. Two empty lines between pairs
// make an empty row and shift nothing; an empty line after a name is that
// entry's empty command line. The run is named from its first empty name
// line, the one to delete.
class PairShift {
 public:
  // The next line, by its number as Notepad counts, and whether it is empty.
  void add(std::size_t lineNumber, bool empty) {
    const bool nameLine = lines_++ % 2 == 0;
    if (empty) {
      if (nameLine && runFrom_ == 0) runFrom_ = lineNumber;
      return;
    }
    if (!nameLine && runFrom_ != 0 && shiftedFrom_ == 0) shiftedFrom_ = runFrom_;
    runFrom_ = 0;
  }
  // The first empty line of the first run that shifted the pairs; 0 none.
  std::size_t shiftedFrom() const { return shiftedFrom_; }

 private:
  std::size_t lines_ = 0;
  std::size_t runFrom_ = 0;  // the current run's first empty name line
  std::size_t shiftedFrom_ = 0;
};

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
  // (ProgramStartFailed when it is empty or cannot be started). `lines` is
  // what the reader saw of the entry: one with a lone LF, or made of the
  // empty lines at the end, is not started but fails saying so; a failure
  // names the first empty line before it.
  virtual void startProgram(const std::u16string& commandLine, WindowStyle style,
                            const EntryLines& lines) = 0;

  // Unloads the dialog; the program ends once the current handler returns.
  virtual void closeDialog() = 0;

  // Shows the failure and ends the program.
  virtual void reportFatal(const DialogFailure& failure) = 0;
};

// The report: test-report.txt beside the runner, and the lines the console
// sees; with the text conversions and wording the other parts share.
#pragma once

#include <windows.h>

#include <string>

#include "tests/bundle/part.h"

namespace runner {

// "N passed, N failed, N skipped".
std::wstring countsText(const Counts& counts);

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& bytes);

// "error N", for a system call that failed with N.
std::wstring errorText(DWORD error);

// A console shows the text as it is; a pipe or a file gets UTF-8.
void say(const std::wstring& line);

// The report, which the console sees a line at a time as well where asked.
class Report {
 public:
  void line(const std::wstring& text) { text_ += text + L"\r\n"; }
  void shown(const std::wstring& text) {
    line(text);
    say(text);
  }
  // With a byte-order mark, so that older Notepads read it as UTF-8.
  bool writeTo(const std::wstring& path) const;

 private:
  std::wstring text_;
};

}  // namespace runner

#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The longest command line CreateProcessW takes, its terminating null not
// counted. A longer one is refused before the system tries every prefix that
// ends at a space as the program's name, which can take minutes.
constexpr std::size_t kLongestCommandLine = 32766;
// How much of a command line a failure message quotes: enough to recognise
// it, little enough for a message box to show at once.
constexpr std::size_t kQuotedCommandLineLength = 300;

// The system calls that starting a program makes. WindowsStartCalls makes
// them; a test puts a stand-in in their place to answer as Windows would
// where Wine cannot.
class StartCalls {
 public:
  virtual ~StartCalls() = default;
  // CreateProcessW with no application name; the new process' handles are
  // closed. True with the process' id, or false with the error.
  virtual bool createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                             DWORD& error) = 0;
  virtual void allowSetForegroundWindow(DWORD processId) = 0;
};

class WindowsStartCalls final : public StartCalls {
 public:
  bool createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                     DWORD& error) override;
  void allowSetForegroundWindow(DWORD processId) override;
};

// Starts the command line as a new process, without waiting for it. A
// DialogFailure (ProgramStartFailed) when the line is empty, too long or
// cannot be started.
void startCommandLine(const std::u16string& commandLine, StartCalls& calls);

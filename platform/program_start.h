// Starting a command line as the Run box does, and the system calls it makes.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstddef>
#include <optional>
#include <string>

// The toolchain's winerror.h lacks it.
#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif

// The longest command line CreateProcessW takes, its terminating null not
// counted. A longer one is refused before the system tries every prefix that
// ends at a space as the program's name, which can take minutes.
constexpr std::size_t kLongestCommandLine = 32766;
// Whether this build may run under WOW64, as a 32-bit program on a 64-bit
// Windows does, where the system shows it other folders and registry keys
// than the user sees. A 64-bit build never does, and has no code for it.
#ifdef _WIN64
inline constexpr bool kMayRunUnderWow64 = false;
#else
inline constexpr bool kMayRunUnderWow64 = true;
#endif

// How much of a command line a failure message quotes: enough to recognise
// it, little enough for a message box to show at once.
constexpr std::size_t kQuotedCommandLineLength = 300;

// The system calls that starting a program makes. WindowsStartCalls makes
// them; a test puts a stand-in in their place to answer as Windows would
// where Wine cannot (UAC above all).
class StartCalls {
 public:
  virtual ~StartCalls() = default;
  // The value of an environment variable of this process; nothing when it
  // is not set.
  virtual std::optional<std::u16string> environmentVariable(const std::u16string& name) = 0;
  // Whether this 32-bit program runs on a 64-bit Windows; asked only where
  // kMayRunUnderWow64.
  virtual bool underWow64() = 0;
  // The full path of a program named without a folder, found as
  // CreateProcessW finds it (".exe" added, the real System32 under WOW64);
  // nothing when it is nowhere.
  virtual std::optional<std::u16string> findProgram(const std::u16string& name) = 0;
  // CreateProcessW with no application name, seeing the real System32 under
  // WOW64; the new process' handles are closed. True with the process' id,
  // or false with the error.
  virtual bool createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                             DWORD& error) = 0;
  // SetCurrentDirectoryW: false when the folder cannot be entered, as on
  // Windows one of MAX_PATH characters or more.
  virtual bool enterFolder(const std::u16string& folder) = 0;
  virtual void allowSetForegroundWindow(DWORD processId) = 0;
  // ShellExecuteExW, with COM set up for it: what it returned, and the error
  // it left. hInstApp is as the shell set it.
  virtual bool shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) = 0;
};

class WindowsStartCalls final : public StartCalls {
 public:
  std::optional<std::u16string> environmentVariable(const std::u16string& name) override;
  bool underWow64() override;
  std::optional<std::u16string> findProgram(const std::u16string& name) override;
  bool createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                     DWORD& error) override;
  bool enterFolder(const std::u16string& folder) override;
  void allowSetForegroundWindow(DWORD processId) override;
  bool shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) override;
};

// Starts the command line as the Run box would: its environment variables
// expanded, relative paths taken from `folder` (the program's own), as a new
// process; when CreateProcessW cannot start it as a program, or only with
// elevation, it goes to the shell. Returns without waiting for the program,
// and also when the user declines the elevation prompt. A DialogFailure
// (ProgramStartFailed) when the line is empty or blank, too long, or neither
// can start it. `owner` is the window that the shell's prompts belong to;
// `note` ends the failure's message, when given.
void startCommandLine(const std::u16string& commandLine, const std::u16string& folder, HWND owner,
                      StartCalls& calls, const std::u16string& note = {});

// Starting a command line as the Run box does, and the system calls it makes.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <optional>
#include <string>

#include "platform/command_line.h"

// The toolchain's winerror.h lacks it.
#ifndef ERROR_ELEVATION_REQUIRED
#define ERROR_ELEVATION_REQUIRED 740L
#endif

// The system calls that starting a program makes, with what reading its
// line asks. WindowsStartCalls makes them; a test puts a stand-in in their
// place to answer as Windows would where Wine cannot (UAC above all).
class StartCalls : public CommandLineInputs {
 public:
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
  // SHOpenWithDialog with OAIF_EXEC: Windows' choice of a program for the
  // file, which then opens it.
  virtual HRESULT openWith(HWND owner, const std::u16string& file) = 0;
};

class WindowsStartCalls final : public StartCalls {
 public:
  std::optional<std::u16string> environmentVariable(const std::u16string& name) override;
  bool underWow64() override;
  PathKind pathKind(const std::u16string& path) override;
  std::u16string reachablePath(const std::u16string& path) override;
  std::size_t messageBoxLines() override;
  std::optional<std::u16string> findProgram(const std::u16string& name) override;
  bool createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                     DWORD& error) override;
  bool enterFolder(const std::u16string& folder) override;
  void allowSetForegroundWindow(DWORD processId) override;
  bool shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) override;
  HRESULT openWith(HWND owner, const std::u16string& file) override;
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

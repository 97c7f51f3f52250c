#include "platform/program_start.h"

#include <string>
#include <vector>

#include "platform/dialog_failure.h"
#include "platform/system_error.h"
#include "platform/text_head.h"
#include "platform/unique_handle.h"

namespace {

// A count as Windows shows sizes: "200,000".
std::u16string grouped(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::u16string text(digits.begin(), digits.end());
  for (std::size_t end = text.size(); end > 3; end -= 3) text.insert(end - 3, 1, u',');
  return text;
}

// Why a command line did not start, quoting the head of it.
[[noreturn]] void failStarting(const std::u16string& commandLine, const std::u16string& reason) {
  throw DialogFailure(FailureKind::ProgramStartFailed,
                      u"プログラムを起動できません。\r\rコマンドライン: " +
                          textHead(commandLine, kQuotedCommandLineLength) + u"\r\r" + reason);
}

}  // namespace

void startCommandLine(const std::u16string& commandLine, StartCalls& calls) {
  if (commandLine.empty()) {
    throw DialogFailure(FailureKind::ProgramStartFailed,
                        u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。");
  }
  if (commandLine.size() > kLongestCommandLine) {
    failStarting(commandLine, u"コマンドラインが長すぎます (" + grouped(commandLine.size()) +
                                  u" 文字)。\r起動できるのは " + grouped(kLongestCommandLine) +
                                  u" 文字までです。");
  }
  // CreateProcessW may write into the command line, so it gets a copy.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  DWORD processId = 0;
  DWORD error = ERROR_SUCCESS;
  if (!calls.createProcess(writable.data(), startup, processId, error))
    failStarting(commandLine, describeSystemError(error));
  // The started program's window is to take the focus from ours.
  calls.allowSetForegroundWindow(processId);
}

bool WindowsStartCalls::createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                                      DWORD& error) {
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    error = ::GetLastError();
    return false;
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  processId = started.dwProcessId;
  return true;
}

void WindowsStartCalls::allowSetForegroundWindow(DWORD processId) {
  ::AllowSetForegroundWindow(processId);
}

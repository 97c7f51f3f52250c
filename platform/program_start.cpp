#include "platform/program_start.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "platform/dialog_failure.h"
#include "platform/system_error.h"
#include "platform/text_head.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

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

// CreateProcessW's answers that say the line names no program it can start,
// where the shell may still find something to open: no such file (a URL, an
// App Paths name, a name mistyped), a name no file can have (what Windows
// may answer for a URL), or a file that is no program (a document). Others,
// such as access denied, out of memory or a program for another machine, the
// shell would only meet again.
bool namesNoProgram(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_EXE_FORMAT:
      return true;
    default:
      return false;
  }
}

bool exists(const std::u16string& path) {
  return ::GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// What the shell is asked to open, and with what.
struct ShellTarget {
  std::u16string file;
  std::u16string parameters;
};

// The whole line when it names an existing file or folder (a document path
// with spaces needs no quotes); otherwise the quoted first part or the first
// word, the rest its parameters. One name for the shell to try, however many
// spaces the line holds.
ShellTarget shellTarget(const std::u16string& line) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  // Blanks alone name nothing, though a path of them may stand for the
  // current folder.
  if (at == line.size()) return {};
  if (exists(line)) return {line, {}};
  std::size_t end = at;
  std::u16string file;
  if (at < line.size() && line[at] == u'"') {
    const std::size_t close = line.find(u'"', at + 1);
    end = close == std::u16string::npos ? line.size() : close + 1;
    file = line.substr(at + 1, (close == std::u16string::npos ? line.size() : close) - at - 1);
  } else {
    while (end < line.size() && !isBlank(line[end])) ++end;
    file = line.substr(at, end - at);
  }
  while (end < line.size() && isBlank(line[end])) ++end;
  return {file, line.substr(end)};
}

// Whether a line that CreateProcessW refused with `error` goes to the shell.
bool forTheShell(DWORD error, const ShellTarget& target) {
  // The shell would open the current folder for an empty name.
  if (target.file.empty()) return false;
  if (error == ERROR_ELEVATION_REQUIRED || namesNoProgram(error)) return true;
  // Windows may answer a folder or a document with access denied.
  return target.parameters.empty() && exists(target.file);
}

// The Win32 error that an SE_ERR code of the shell stands for.
DWORD errorOfShellResult(INT_PTR code) {
  switch (code) {
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      // SE_ERR_FNF, _PNF, _ACCESSDENIED and _OOM are the Win32 codes.
      return static_cast<DWORD>(code);
  }
}

// Why ShellExecuteExW failed, from the error it left and its SE_ERR code.
DWORD shellFailure(DWORD error, HINSTANCE result) {
  const DWORD meant = errorOfShellResult(reinterpret_cast<INT_PTR>(result));
  // Wine leaves "file not found" where it found nothing to open the name
  // with.
  if (meant == ERROR_NO_ASSOCIATION || error == ERROR_SUCCESS) return meant;
  return error;
}

void openWithShell(const std::u16string& commandLine, const ShellTarget& target, HWND owner,
                   StartCalls& calls) {
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // No box of the shell's own, ours reports a failure; and the shell is done
  // before the dialog closes and the program ends.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.hwnd = owner;
  request.lpVerb = nullptr;  // the default verb, as a double click
  request.lpFile = wide(target.file);
  request.lpParameters = target.parameters.empty() ? nullptr : wide(target.parameters);
  request.nShow = SW_SHOWNORMAL;
  // Whatever takes the line may take the focus: a program the system starts
  // for us after the elevation prompt, or one already running (a browser)
  // that opens it, and none of them known beforehand. Ours ends in a moment.
  calls.allowSetForegroundWindow(ASFW_ANY);
  DWORD error = ERROR_SUCCESS;
  if (calls.shellExecute(request, error)) return;
  error = shellFailure(error, request.hInstApp);
  // The user said no to the elevation prompt (or another of the system's
  // own questions): their answer, not a failure.
  if (error == ERROR_CANCELLED) return;
  failStarting(commandLine, u"「ファイル名を指定して実行」と同じ方法でも開けませんでした。\r" +
                                describeSystemError(error));
}

// Turns WOW64's redirection of System32 to SysWOW64 off for this thread
// while it lives; nothing where there is no WOW64. Whatever this thread does
// meanwhile sees the 64-bit System32: a DLL loaded then would be a 64-bit
// one and fail, so nothing but CreateProcessW may run inside.
class Wow64RedirectionOff {
 public:
  Wow64RedirectionOff() : off_(::Wow64DisableWow64FsRedirection(&previous_)) {}
  ~Wow64RedirectionOff() {
    if (off_) ::Wow64RevertWow64FsRedirection(previous_);
  }
  Wow64RedirectionOff(const Wow64RedirectionOff&) = delete;
  Wow64RedirectionOff& operator=(const Wow64RedirectionOff&) = delete;

 private:
  void* previous_ = nullptr;
  bool off_;
};

// A function of a module that is loaded.
template <typename Function>
Function systemFunction(HMODULE module, const char* name) {
  // Through void (*)(), which converts to any function pointer without a
  // warning.
  using Any = void (*)();
  return module ? reinterpret_cast<Function>(reinterpret_cast<Any>(::GetProcAddress(module, name)))
                : nullptr;
}

// COM on this thread, single-threaded as the shell wants it, while it lives.
class ComApartment {
 public:
  ComApartment(decltype(&::CoInitializeEx) initialize, decltype(&::CoUninitialize) uninitialize)
      : uninitialize_(uninitialize),
        initialized_(
            SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialized_) uninitialize_();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  decltype(&::CoUninitialize) uninitialize_;
  bool initialized_;
};

}  // namespace

void startCommandLine(const std::u16string& commandLine, HWND owner, StartCalls& calls) {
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
  if (calls.createProcess(writable.data(), startup, processId, error)) {
    // The started program's window is to take the focus from ours.
    calls.allowSetForegroundWindow(processId);
    return;
  }
  const ShellTarget target = shellTarget(commandLine);
  if (!forTheShell(error, target)) failStarting(commandLine, describeSystemError(error));
  openWithShell(commandLine, target, owner, calls);
}

bool WindowsStartCalls::createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                                      DWORD& error) {
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  {
    // A 32-bit program sees SysWOW64 where the user sees System32; a program
    // that is only in the real one (64-bit only) would not be found, by full
    // path or by name.
    const Wow64RedirectionOff redirection;
    created = ::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started);
    error = created ? ERROR_SUCCESS : ::GetLastError();
  }
  if (!created) return false;
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  processId = started.dwProcessId;
  return true;
}

void WindowsStartCalls::allowSetForegroundWindow(DWORD processId) {
  ::AllowSetForegroundWindow(processId);
}

bool WindowsStartCalls::shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) {
  // Loaded only now that a line needs them, from System32 alone, and never
  // freed: what the shell opens may leave threads of its own running in
  // them (shell extensions, COM), and the program ends right after anyway.
  const HMODULE shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const HMODULE com = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const auto shellExecuteEx =
      systemFunction<decltype(&::ShellExecuteExW)>(shell, "ShellExecuteExW");
  const auto initialize = systemFunction<decltype(&::CoInitializeEx)>(com, "CoInitializeEx");
  const auto uninitialize = systemFunction<decltype(&::CoUninitialize)>(com, "CoUninitialize");
  if (!shellExecuteEx || !initialize || !uninitialize) {
    error = ::GetLastError();
    return false;
  }
  const ComApartment apartment(initialize, uninitialize);
  if (shellExecuteEx(&request)) return true;
  error = ::GetLastError();
  return false;
}

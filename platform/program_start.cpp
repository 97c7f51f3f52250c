// Starting a command line as the Run box does: CreateProcessW, then the shell.
#include "platform/program_start.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialog_failure.h"
#include "platform/extended_length_path.h"
#include "platform/message_layout.h"
#include "platform/system_error.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace {

// The text a system call writes into a buffer: `call(buffer, size)` returns
// the text's length when it fits, the size it needs (its null counted) when
// it does not, and 0 when it fails, which gives nothing.
template <typename Call>
std::optional<std::u16string> systemText(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return fromWide(buffer.data(), length);
    buffer.resize(length);
  }
}

// The current folder set to the program's own while it lives, the previous
// one back afterwards. CreateProcessW takes a relative program path from the
// caller's current folder (not from lpCurrentDirectory), and so do the check
// for an existing file, the search of a bare name and the shell.
class InFolder {
 public:
  InFolder(const std::u16string& folder, StartCalls& calls)
      : calls_(calls), previous_(systemText([](wchar_t* buffer, DWORD size) {
          return ::GetCurrentDirectoryW(size, buffer);
        })) {
    entered_ = previous_ && !folder.empty() && calls.enterFolder(folder);
  }
  ~InFolder() {
    if (entered_) calls_.enterFolder(*previous_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  bool entered() const { return entered_; }

 private:
  StartCalls& calls_;
  std::optional<std::u16string> previous_;
  bool entered_ = false;
};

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

// Whether a line that CreateProcessW refused with `error` goes to the shell.
bool forTheShell(DWORD error, const StartPlan& plan, StartCalls& calls) {
  // The shell would open the current folder for an empty name.
  if (plan.shellFile.empty()) return false;
  if (error == ERROR_ELEVATION_REQUIRED || namesNoProgram(error)) return true;
  // Windows may answer a folder or a document with access denied.
  return plan.shellParameters.empty() && calls.pathKind(plan.shellFile) != PathKind::Missing;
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

void openWithShell(const StartPlan& plan, const std::u16string& folder, HWND owner,
                   StartCalls& calls) {
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // No box of the shell's own, ours reports a failure; and the shell is done
  // before the dialog closes and the program ends.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.hwnd = owner;
  request.lpVerb = nullptr;  // the default verb, as a double click
  request.lpFile = wide(plan.shellFile);
  request.lpParameters = plan.shellParameters.empty() ? nullptr : wide(plan.shellParameters);
  request.lpDirectory = folder.empty() ? nullptr : wide(folder);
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
  StartAttempt attempt = StartAttempt::Shell;
  // A document of a type that no program opens: the Run box offers Windows'
  // choice of one. A shortcut that did not open is no document to offer a
  // program for. Where the choice cannot be shown, the box says why the
  // document did not open.
  if (error == ERROR_NO_ASSOCIATION && plan.shellParameters.empty() &&
      calls.pathKind(plan.shellFile) == PathKind::File && !isShortcut(plan.shellFile)) {
    const HRESULT chosen = calls.openWith(owner, plan.shellFile);
    if (SUCCEEDED(chosen) || chosen == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return;
    attempt = StartAttempt::ChoiceOfProgram;
  }
  failStarting(plan.line, error, describeSystemError(error), attempt, calls);
}

// Turns WOW64's redirection of System32 to SysWOW64 off for this thread
// while it lives; nothing where there is no WOW64, and nothing at all in a
// 64-bit build. Whatever this thread does meanwhile sees the 64-bit
// System32: a DLL loaded then would be a 64-bit one and fail, so nothing but
// CreateProcessW or SearchPathW may run inside.
class Wow64RedirectionOff {
 public:
  Wow64RedirectionOff() {
    if constexpr (kMayRunUnderWow64) off_ = ::Wow64DisableWow64FsRedirection(&previous_);
  }
  ~Wow64RedirectionOff() {
    // kMayRunUnderWow64 too, so that a 64-bit exe links no call of it.
    if (kMayRunUnderWow64 && off_) ::Wow64RevertWow64FsRedirection(previous_);
  }
  Wow64RedirectionOff(const Wow64RedirectionOff&) = delete;
  Wow64RedirectionOff& operator=(const Wow64RedirectionOff&) = delete;

 private:
  void* previous_ = nullptr;
  bool off_ = false;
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

// Calls `use` with the shell's function `name`, with COM set up for it on
// this thread; false when the shell cannot be loaded. The shell's DLLs are
// loaded only once a line needs them, from System32 alone, and never freed:
// what the shell opens may leave threads of its own running in them (shell
// extensions, COM), and the program ends right after anyway.
template <typename Function, typename Use>
bool withTheShell(const char* name, Use use) {
  const HMODULE shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const HMODULE com = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const auto function = systemFunction<Function>(shell, name);
  const auto initialize = systemFunction<decltype(&::CoInitializeEx)>(com, "CoInitializeEx");
  const auto uninitialize = systemFunction<decltype(&::CoUninitialize)>(com, "CoUninitialize");
  if (!function || !initialize || !uninitialize) return false;
  const ComApartment apartment(initialize, uninitialize);
  use(function);
  return true;
}

// However small the screen, a box says at least this much.
constexpr std::size_t kFewestMessageBoxLines = 16;

}  // namespace

void startCommandLine(const std::u16string& commandLine, const std::u16string& folder, HWND owner,
                      StartCalls& calls, const std::u16string& note) {
  refuseBlankLine(commandLine, note);
  const InFolder inFolder(folder, calls);
  // Everything after this sees the line as the Run box would.
  StartPlan plan = planStart(commandLine, note, folder, inFolder.entered(), calls);
  if (plan.program.empty()) {
    openWithShell(plan, folder, owner, calls);
    return;
  }
  // CreateProcessW may write into the command line, so it gets a copy.
  std::vector<wchar_t> writable(plan.program.begin(), plan.program.end());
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
  if (!forTheShell(error, plan, calls)) {
    failStarting(plan.line, error, describeSystemError(error), StartAttempt::Program, calls);
  }
  // The shell would search a bare name again in SysWOW64, and what it starts
  // after the prompt is the 64-bit view's file of that path: so it gets the
  // program CreateProcessW found.
  if (error == ERROR_ELEVATION_REQUIRED && isBareName(plan.shellFile)) {
    if (std::optional<std::u16string> found = calls.findProgram(plan.shellFile))
      plan.shellFile = *found;
  }
  openWithShell(plan, folder, owner, calls);
}

std::optional<std::u16string> WindowsStartCalls::environmentVariable(const std::u16string& name) {
  ::SetLastError(ERROR_SUCCESS);
  std::optional<std::u16string> value = systemText([&](wchar_t* buffer, DWORD size) {
    return ::GetEnvironmentVariableW(wide(name), buffer, size);
  });
  // A variable that is set may be empty.
  if (!value && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) value.emplace();
  return value;
}

PathKind WindowsStartCalls::pathKind(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Folder : PathKind::File;
}

std::u16string WindowsStartCalls::reachablePath(const std::u16string& path) {
  return extendedLengthPath(path);
}

std::size_t WindowsStartCalls::messageBoxLines() {
  RECT workArea{};
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0) ||
      !::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return kFewestMessageBoxLines;
  }
  // A line of the box's font is about 4/3 of its em, and the box's caption,
  // margins, icon row and button row take about seven lines more.
  const long em = metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight
                                                     : metrics.lfMessageFont.lfHeight;
  const long line = (em > 0 ? em : 12) * 4 / 3 + 1;
  const long lines = (workArea.bottom - workArea.top - ::GetSystemMetrics(SM_CYCAPTION)) / line - 7;
  return lines > static_cast<long>(kFewestMessageBoxLines) ? static_cast<std::size_t>(lines)
                                                           : kFewestMessageBoxLines;
}

bool WindowsStartCalls::underWow64() {
  BOOL wow64 = FALSE;
  return kMayRunUnderWow64 && ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::u16string> WindowsStartCalls::findProgram(const std::u16string& name) {
  return systemText([&](wchar_t* buffer, DWORD size) {
    // Where CreateProcessW looked, as it looked.
    const Wow64RedirectionOff asCreateProcessSees;
    return ::SearchPathW(nullptr, wide(name), L".exe", size, buffer, nullptr);
  });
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

bool WindowsStartCalls::enterFolder(const std::u16string& folder) {
  return ::SetCurrentDirectoryW(wide(folder));
}

void WindowsStartCalls::allowSetForegroundWindow(DWORD processId) {
  ::AllowSetForegroundWindow(processId);
}

bool WindowsStartCalls::shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) {
  bool opened = false;
  if (!withTheShell<decltype(&::ShellExecuteExW)>(
          "ShellExecuteExW", [&](auto shellExecuteEx) { opened = shellExecuteEx(&request); })) {
    error = ::GetLastError();
    return false;
  }
  error = opened ? ERROR_SUCCESS : ::GetLastError();
  return opened;
}

HRESULT WindowsStartCalls::openWith(HWND owner, const std::u16string& file) {
  // Windows 10 and 11 show the choice in a process of their own, which opens
  // the file once the user has chosen, after this has returned.
  const OPENASINFO choice{wide(file), nullptr, OAIF_EXEC};
  HRESULT result = E_FAIL;
  if (!withTheShell<decltype(&::SHOpenWithDialog)>("SHOpenWithDialog", [&](auto openWithDialog) {
        result = openWithDialog(owner, &choice);
      })) {
    result = HRESULT_FROM_WIN32(::GetLastError());
  }
  return result;
}

// window_probe --image <exe path or file name> [--wait window|message-box|no-message-box|any]
//              [--caption <text>] [--timeout-ms <n>] [--out <file>]
//
// Finds the running program by its executable, waits for the condition, then
// has window_probe_hook.dll read each of its top-level windows from inside the
// program's UI thread and prints one JSON report:
//   {"met": true, "processIds": [...], "windows": [...]}
// "any" waits only for the program to run.
// Exit code 0 when the condition was met, 3 when it timed out (the report is
// printed all the same), 2 for a usage error.
//
// With an action as its first argument (--keys, --click, --foreground,
// --windows, --close, --screenshot, --display) it acts as the user instead:
// see window_driver.cpp.

#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/extended_length_path.h"
#include "platform/wide_text.h"
#include "tests/helpers/json_writer.h"
#include "tests/e2e/probe_protocol.h"
#include "tests/e2e/window_driver.h"

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
struct ViewCloser {
  void operator()(void* view) const noexcept { ::UnmapViewOfFile(view); }
};
struct HookCloser {
  void operator()(HHOOK hook) const noexcept { ::UnhookWindowsHookEx(hook); }
};
struct LibraryCloser {
  void operator()(HMODULE library) const noexcept { ::FreeLibrary(library); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
using UniqueView = std::unique_ptr<void, ViewCloser>;
using UniqueHook = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookCloser>;
using UniqueLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser>;

enum class Condition { Any, Window, MessageBox, NoMessageBox };

struct Options {
  std::wstring image;
  std::wstring caption = L"プログラムの強制終了";
  Condition condition = Condition::Any;
  DWORD timeoutMs = 10000;
  std::wstring out;
};

bool parse(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    const std::wstring value = argv[i + 1];
    if (name == L"--image") {
      options.image = value;
    } else if (name == L"--caption") {
      options.caption = value;
    } else if (name == L"--timeout-ms") {
      options.timeoutMs = std::wcstoul(value.c_str(), nullptr, 10);
    } else if (name == L"--out") {
      options.out = value;
    } else if (name == L"--wait") {
      if (value == L"any") {
        options.condition = Condition::Any;
      } else if (value == L"window") {
        options.condition = Condition::Window;
      } else if (value == L"message-box") {
        options.condition = Condition::MessageBox;
      } else if (value == L"no-message-box") {
        options.condition = Condition::NoMessageBox;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.image.empty();
}

std::wstring fileName(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// The file a path reaches, as its volume knows it: one file however it is
// named (an 8.3 name, a junction, a subst or mapped drive).
struct FileIdentity {
  DWORD volume;
  DWORD high;
  DWORD low;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::wstring& path) {
  // A program in a folder past MAX_PATH is opened in the "\\?\" form.
  const std::u16string openable = extendedLengthPath(fromWide(path.data(), path.size()));
  const HANDLE raw =
      ::CreateFileW(wide(openable), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return std::nullopt;
  const UniqueHandle file(raw);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                      information.nFileIndexLow};
}

// A path's long form (its 8.3 names expanded), or the path where it has none.
std::wstring longForm(const std::wstring& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      ::GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  return length == 0 || length >= buffer.size() ? path : std::wstring(buffer.data(), length);
}

// A bare file name matches any folder; a path must name the program's file,
// however the system names it.
std::vector<DWORD> findProcesses(const std::wstring& image) {
  std::vector<DWORD> found;
  const bool wholePath = image.find_first_of(L"\\/") != std::wstring::npos;
  const std::wstring name = fileName(image);
  const std::wstring longName = fileName(longForm(image));
  const std::optional<FileIdentity> wanted = wholePath ? identityOf(image) : std::nullopt;
  HANDLE raw = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (raw == INVALID_HANDLE_VALUE) return found;
  const UniqueHandle snapshot(raw);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (::lstrcmpiW(entry.szExeFile, name.c_str()) != 0 &&
        ::lstrcmpiW(entry.szExeFile, longName.c_str()) != 0)
      continue;
    if (wholePath) {
      const UniqueHandle process(
          ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
      if (!process) continue;
      std::vector<wchar_t> path(32768);
      DWORD length = static_cast<DWORD>(path.size());
      if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) continue;
      const std::wstring started(path.data(), length);
      // A file gone meanwhile has no identity: then its name alone.
      if (wanted ? identityOf(started) != wanted : ::lstrcmpiW(started.c_str(), image.c_str()) != 0)
        continue;
    }
    found.push_back(entry.th32ProcessID);
  }
  return found;
}

struct TopLevel {
  HWND window;
  DWORD threadId;
};

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

struct WindowSearch {
  const std::vector<DWORD>* processIds;
  std::vector<TopLevel> found;
};

BOOL CALLBACK collectTopLevel(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD processId = 0;
  const DWORD threadId = ::GetWindowThreadProcessId(window, &processId);
  for (DWORD wanted : *search.processIds) {
    if (wanted != processId) continue;
    // Hidden windows without a caption are Wine's helpers, and so is the IME's.
    if ((::IsWindowVisible(window) || ::GetWindowTextLengthW(window) > 0) &&
        className(window) != L"IME")
      search.found.push_back({window, threadId});
  }
  return TRUE;
}

std::vector<TopLevel> topLevelWindows(const std::vector<DWORD>& processIds) {
  WindowSearch search{&processIds, {}};
  ::EnumWindows(collectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring caption(HWND window) {
  wchar_t text[512] = {};
  const int length = ::GetWindowTextW(window, text, 512);
  return std::wstring(text, length > 0 ? length : 0);
}

// A message box: a visible dialog with the text Static that MessageBox makes.
bool isMessageBox(HWND window) {
  return ::IsWindowVisible(window) && className(window) == L"#32770" &&
         ::GetDlgItem(window, 0xFFFF) != nullptr;
}

bool met(Condition condition, const Options& options, const std::vector<DWORD>& processIds,
         const std::vector<TopLevel>& windows) {
  bool window = false;
  bool messageBox = false;
  for (const TopLevel& top : windows) {
    if (::IsWindowVisible(top.window) && caption(top.window) == options.caption) window = true;
    if (isMessageBox(top.window)) messageBox = true;
  }
  switch (condition) {
    case Condition::Any:
      return !processIds.empty();
    case Condition::Window:
      return window;
    case Condition::MessageBox:
      return messageBox;
    case Condition::NoMessageBox:
      return !processIds.empty() && !messageBox;
  }
  return false;
}

class Inspector {
 public:
  bool ready() const { return hookProc_ && view_; }
  const wchar_t* problem() const { return problem_; }

  Inspector() {
    wchar_t self[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring path(self, length);
    path.resize(path.find_last_of(L'\\') + 1);
    path += L"window_probe_hook.dll";
    library_.reset(::LoadLibraryW(path.c_str()));
    if (!library_) {
      problem_ = L"window_probe_hook.dll not found beside the probe";
      return;
    }
    hookProc_ = reinterpret_cast<HOOKPROC>(
        reinterpret_cast<void*>(::GetProcAddress(library_.get(), "probeCallWndProc")));
    if (!hookProc_) {
      problem_ = L"window_probe_hook.dll exports no probeCallWndProc";
      return;
    }
    mapping_.reset(::CreateFileMappingW(
        INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, probe_protocol::kReportCapacity,
        probe_protocol::mappingName(::GetCurrentProcessId()).c_str()));
    if (mapping_) {
      view_.reset(
          ::MapViewOfFile(mapping_.get(), FILE_MAP_WRITE, 0, 0, probe_protocol::kReportCapacity));
    }
    if (!view_) problem_ = L"no shared memory for the report";
  }

  // The window's report as JSON, or null when its thread did not answer.
  std::string inspect(const TopLevel& top) {
    if (!hooked(top.threadId)) return "null";
    auto* header = static_cast<probe_protocol::ReportHeader*>(view_.get());
    header->length = 0;
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(top.window, inspectMessage_, 0, ::GetCurrentProcessId(),
                          SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &ignored);
    if (header->length == 0) return "null";
    return std::string(reinterpret_cast<const char*>(header + 1), header->length);
  }

 private:
  bool hooked(DWORD threadId) {
    for (const auto& [thread, hook] : hooks_)
      if (thread == threadId) return true;
    UniqueHook hook(::SetWindowsHookExW(WH_CALLWNDPROC, hookProc_, library_.get(), threadId));
    if (!hook) return false;
    hooks_.emplace_back(threadId, std::move(hook));
    return true;
  }

  UniqueLibrary library_;
  HOOKPROC hookProc_ = nullptr;
  UniqueHandle mapping_;
  UniqueView view_;
  const UINT inspectMessage_ = ::RegisterWindowMessageW(probe_protocol::kInspectMessage);
  std::vector<std::pair<DWORD, UniqueHook>> hooks_;
  const wchar_t* problem_ = nullptr;
};

bool writeOut(const std::wstring& out, const std::string& text) {
  HANDLE target = ::GetStdHandle(STD_OUTPUT_HANDLE);
  UniqueHandle file;
  if (!out.empty()) {
    HANDLE raw = ::CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) return false;
    file.reset(raw);
    target = raw;
  }
  DWORD written = 0;
  return ::WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

void fail(const wchar_t* message) {
  JsonWriter json;
  json.raw("{").key("error").string(message).raw("}\n");
  writeOut({}, json.text());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && window_driver::isAction(argv[1])) {
    const int code = window_driver::run(argc, argv, writeOut);
    if (code == window_driver::kUsage) fail(L"usage: see window_driver.cpp");
    return code;
  }
  Options options;
  if (!parse(argc, argv, options)) {
    fail(
        L"usage: window_probe --image <exe> [--wait window|message-box|no-message-box|any] "
        L"[--caption <text>] [--timeout-ms <n>] [--out <file>]");
    return 2;
  }
  Inspector inspector;
  if (!inspector.ready()) {
    fail(inspector.problem());
    return 2;
  }

  const ULONGLONG deadline = ::GetTickCount64() + options.timeoutMs;
  std::vector<DWORD> processIds;
  std::vector<TopLevel> windows;
  bool conditionMet = false;
  for (;;) {
    processIds = findProcesses(options.image);
    windows = topLevelWindows(processIds);
    conditionMet = met(options.condition, options, processIds, windows);
    if (conditionMet || ::GetTickCount64() >= deadline) break;
    ::Sleep(25);
  }

  JsonWriter json;
  json.raw("{").key("met").boolean(conditionMet);
  json.raw(",").key("processIds").raw("[");
  for (std::size_t i = 0; i < processIds.size(); ++i) {
    if (i) json.raw(",");
    json.number(processIds[i]);
  }
  json.raw("],").key("windows").raw("[");
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (i) json.raw(",");
    json.raw(inspector.inspect(windows[i]));
  }
  json.raw("]}\n");
  if (!writeOut(options.out, json.text())) return 2;
  return conditionMet ? 0 : 3;
}

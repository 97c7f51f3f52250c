// Starts a window program, waits for what it shows, presses its buttons
// (BM_CLICK, as a click would) and prints one JSON object per line about each
// thing seen:
//
//   watch_program.exe [--cwd DIR] [--arguments TEXT] [--timeout-ms N]
//                     PROGRAM STEP...
//   watch_program.exe --code-page
//
// The second form prints {"code_page": N}, the ANSI code page that programs
// started here get (under Wine it follows the locale), and exits with 0.
//
// Steps, in order:
//   window     wait for the main window (the one with a list box); report its
//              caption, rows (length, hash and start of each) and selection
//   box        wait for a message box; report its title, text and buttons,
//              then press its OK button
//   version    press シャットダウン, then as "box", then wait for the main
//              window to be enabled again
//   select=N   select row N of the list
//   end        press 終了
//   cancel     press キャンセル
//   close      send the main window WM_CLOSE
//   exit       wait for the program to end; report its exit code
//
// Any visible top-level window of another process that appears meanwhile (a
// crash dialog, say) is reported as "foreign"; a window of the program other
// than the one a step waits for (the main window while "box" waits for a
// failure's box, say) as "also_shown". Exit code 0 when every step
// was done, 2 when one timed out (the program is then ended), 3 on bad usage
// or when the program could not be started.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace {

std::string json(const std::wstring& text) {
  std::string out = "\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out + "\"";
}

void emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// FNV-1a over the UTF-16 units, so long rows can be compared without
// printing them.
std::uint64_t fingerprint(const std::wstring& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const wchar_t c : text) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  }
  return hash;
}

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// The window's text through WM_GETTEXT, which is marshalled between processes.
std::wstring windowText(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return {};
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

LRESULT sendTo(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

BOOL CALLBACK collect(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> topLevelWindows() {
  std::vector<HWND> windows;
  ::EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> found;
  ::EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND childOfClass(HWND parent, const wchar_t* wanted) {
  for (HWND child : children(parent)) {
    if (::lstrcmpiW(className(child).c_str(), wanted) == 0) return child;
  }
  return nullptr;
}

HWND buttonCaptioned(HWND parent, const wchar_t* caption) {
  for (HWND child : children(parent)) {
    if (::lstrcmpiW(className(child).c_str(), L"Button") == 0 && windowText(child) == caption) {
      return child;
    }
  }
  return nullptr;
}

enum class Kind { Main, Box, Other };

// The main window holds the list; a message box holds its text in the
// static with id 65535. Both may be of class #32770.
Kind kindOf(HWND window) {
  if (childOfClass(window, L"ListBox")) return Kind::Main;
  if (::GetDlgItem(window, 0xFFFF)) return Kind::Box;
  return Kind::Other;
}

class Watcher {
 public:
  Watcher(DWORD processId, HANDLE process, DWORD timeoutMs)
      : processId_(processId), process_(process), timeoutMs_(timeoutMs) {
    for (HWND window : topLevelWindows()) known_.insert(window);
  }

  // Polls until a visible top-level window of the program of that kind
  // shows. Any other window of the program seen meanwhile is reported once.
  HWND waitFor(Kind kind) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs_;
    while (::GetTickCount64() < deadline) {
      HWND found = nullptr;
      for (HWND window : topLevelWindows()) {
        if (!::IsWindowVisible(window)) continue;
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != processId_) {
          noteForeign(window, owner);
        } else if (kindOf(window) == kind) {
          if (!found) found = window;
        } else if (known_.insert(window).second) {
          emit("{\"also_shown\": {\"class\": " + json(className(window)) +
               ", \"title\": " + json(windowText(window)) + "}}");
        }
      }
      if (found) return found;
      if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return nullptr;
      ::Sleep(10);
    }
    return nullptr;
  }

  bool waitUntilEnabled(HWND window) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs_;
    while (::GetTickCount64() < deadline) {
      if (!::IsWindow(window)) return false;
      if (::IsWindowEnabled(window)) return true;
      ::Sleep(10);
    }
    return false;
  }

  // Looks once more for foreign windows, e.g. right after the program ended.
  void sweep() {
    for (HWND window : topLevelWindows()) {
      if (!::IsWindowVisible(window)) continue;
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner != processId_) noteForeign(window, owner);
    }
  }

  // A window already reported is not reported again as "also_shown".
  void know(HWND window) { known_.insert(window); }

  DWORD timeoutMs() const { return timeoutMs_; }

 private:
  void noteForeign(HWND window, DWORD owner) {
    if (!known_.insert(window).second) return;
    emit("{\"foreign\": {\"pid\": " + std::to_string(owner) + ", \"class\": " +
         json(className(window)) + ", \"title\": " + json(windowText(window)) + "}}");
  }

  DWORD processId_;
  HANDLE process_;  // owned by main
  DWORD timeoutMs_;
  std::set<HWND> known_;
};

void reportMain(HWND window) {
  HWND list = childOfClass(window, L"ListBox");
  const LRESULT count = sendTo(list, LB_GETCOUNT);
  std::string rows = "[";
  for (LRESULT row = 0; row < count; ++row) {
    const LRESULT length = sendTo(list, LB_GETTEXTLEN, row);
    std::wstring text(length > 0 ? length + 1 : 1, L'\0');
    // LB_GETTEXT is marshalled between processes like WM_GETTEXT.
    const LRESULT copied =
        length > 0 ? sendTo(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data())) : 0;
    text.resize(copied > 0 ? copied : 0);
    if (row) rows += ", ";
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fingerprint(text)));
    rows += "{\"length\": " + std::to_string(text.size()) + ", \"hash\": \"" + hash +
            "\", \"start\": " + json(text.substr(0, 64)) + "}";
  }
  rows += "]";
  emit("{\"window\": {\"class\": " + json(className(window)) +
       ", \"caption\": " + json(windowText(window)) + ", \"rows\": " + rows +
       ", \"selected\": " + std::to_string(sendTo(list, LB_GETCURSEL)) + "}}");
}

bool pressOk(HWND box) {
  HWND ok = ::GetDlgItem(box, IDOK);
  if (!ok) return false;
  return ::PostMessageW(ok, BM_CLICK, 0, 0);
}

void reportBox(HWND box) {
  std::string buttons = "[";
  bool first = true;
  for (HWND child : children(box)) {
    if (::lstrcmpiW(className(child).c_str(), L"Button") != 0) continue;
    if (!first) buttons += ", ";
    first = false;
    buttons += "{\"id\": " + std::to_string(::GetDlgCtrlID(child)) +
               ", \"text\": " + json(windowText(child)) + "}";
  }
  buttons += "]";
  emit("{\"box\": {\"title\": " + json(windowText(box)) +
       ", \"text\": " + json(windowText(::GetDlgItem(box, 0xFFFF))) + ", \"icon\": " +
       (::GetDlgItem(box, 1088) ? "true" : "false") + ", \"buttons\": " + buttons + "}}");
}

// Posted, not sent: a click may open a modal box, and sending would wait
// until the user closed it.
bool press(HWND window, const wchar_t* caption) {
  HWND button = buttonCaptioned(window, caption);
  if (!button) return false;
  return ::PostMessageW(button, BM_CLICK, 0, 0);
}

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

int usage() {
  std::fputs(
      "usage: watch_program [--cwd DIR] [--arguments TEXT] [--timeout-ms N] PROGRAM STEP...\n",
      stderr);
  return 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring workingFolder;
  std::wstring arguments;
  DWORD timeoutMs = 30000;
  if (argc == 2 && std::wstring(argv[1]) == L"--code-page") {
    emit("{\"code_page\": " + std::to_string(::GetACP()) + "}");
    return 0;
  }
  int next = 1;
  for (; next + 1 < argc; next += 2) {
    const std::wstring option = argv[next];
    if (option == L"--cwd") {
      workingFolder = argv[next + 1];
    } else if (option == L"--arguments") {
      arguments = argv[next + 1];
    } else if (option == L"--timeout-ms") {
      timeoutMs = static_cast<DWORD>(std::wcstoul(argv[next + 1], nullptr, 10));
    } else {
      break;
    }
  }
  if (next >= argc) return usage();
  const std::wstring program = argv[next++];

  std::wstring commandLine = quoted(program);
  if (!arguments.empty()) commandLine += L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                        &started)) {
    emit("{\"start_failed\": " + std::to_string(::GetLastError()) + "}");
    return 3;
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  emit("{\"started\": " + std::to_string(started.dwProcessId) + "}");

  Watcher watcher(started.dwProcessId, process.get(), timeoutMs);
  HWND mainWindow = nullptr;
  auto fail = [&](const std::wstring& step) {
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0 &&
                       ::GetExitCodeProcess(process.get(), &code);
    emit("{\"failed\": " + json(step) + ", \"ended\": " + (ended ? "true" : "false") +
         (ended ? ", \"exit\": " + std::to_string(code) : std::string()) + "}");
    watcher.sweep();
    if (!ended) ::TerminateProcess(process.get(), 99);
    return 2;
  };

  for (; next < argc; ++next) {
    const std::wstring step = argv[next];
    if (step == L"window") {
      mainWindow = watcher.waitFor(Kind::Main);
      if (!mainWindow) return fail(step);
      watcher.know(mainWindow);
      reportMain(mainWindow);
    } else if (step == L"box") {
      HWND box = watcher.waitFor(Kind::Box);
      if (!box) return fail(step);
      watcher.know(box);
      reportBox(box);
      if (!pressOk(box)) return fail(step);
    } else if (step == L"version") {
      if (!mainWindow || !press(mainWindow, L"シャットダウン(&S)")) return fail(step);
      HWND box = watcher.waitFor(Kind::Box);
      if (!box) return fail(step);
      watcher.know(box);
      reportBox(box);
      if (!pressOk(box) || !watcher.waitUntilEnabled(mainWindow)) return fail(step);
    } else if (step.rfind(L"select=", 0) == 0) {
      const WPARAM row = std::wcstoul(step.c_str() + 7, nullptr, 10);
      HWND list = mainWindow ? childOfClass(mainWindow, L"ListBox") : nullptr;
      if (!list || sendTo(list, LB_SETCURSEL, row) == LB_ERR) return fail(step);
    } else if (step == L"end") {
      if (!mainWindow || !press(mainWindow, L"終了(&E)")) return fail(step);
    } else if (step == L"cancel") {
      if (!mainWindow || !press(mainWindow, L"キャンセル")) return fail(step);
    } else if (step == L"close") {
      if (!mainWindow || !::PostMessageW(mainWindow, WM_CLOSE, 0, 0)) return fail(step);
    } else if (step == L"exit") {
      if (::WaitForSingleObject(process.get(), watcher.timeoutMs()) != WAIT_OBJECT_0) {
        return fail(step);
      }
      DWORD code = 0;
      ::GetExitCodeProcess(process.get(), &code);
      watcher.sweep();
      emit("{\"exit\": " + std::to_string(code) + "}");
    } else {
      return usage();
    }
  }
  return 0;
}

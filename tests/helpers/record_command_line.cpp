// A program for tests of whatever starts programs. Each start appends one
// line to "<own path without .exe>.show.log", how it was asked to show its
// window (GetStartupInfoW), and then one line to "<...>.log", its own command
// line as UTF-8; so once a line is in .log, its .show.log line is there too.
// When RECORD_COMMAND_LINE_GATE names an event, it first waits for that event
// (10 s at most), so that a test can tell whether its starter waited for it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace {

std::wstring ownPathWithoutExe() {
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = 0;
  while ((length = ::GetModuleFileNameW(nullptr, buffer.data(),
                                        static_cast<DWORD>(buffer.size()))) == buffer.size()) {
    buffer.resize(buffer.size() * 2);
  }
  std::wstring path(buffer.data(), length);
  if (path.size() > 4 && ::lstrcmpiW(path.c_str() + path.size() - 4, L".exe") == 0)
    path.resize(path.size() - 4);
  return path;
}

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the terminating NUL
  return bytes;
}

// One write per line, so a reader never sees half of one.
void appendLine(const std::wstring& path, const std::string& line) {
  const UniqueFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void waitForGate() {
  wchar_t name[MAX_PATH];
  const DWORD length = ::GetEnvironmentVariableW(L"RECORD_COMMAND_LINE_GATE", name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const UniqueKernelHandle gate(::OpenEventW(SYNCHRONIZE, FALSE, name));
  if (gate) ::WaitForSingleObject(gate.get(), 10000);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  waitForGate();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoW(&startup);
  char show[64];
  std::snprintf(show, sizeof show, "wShowWindow=%u dwFlags=0x%08lX",
                static_cast<unsigned>(startup.wShowWindow), startup.dwFlags);

  const std::wstring stem = ownPathWithoutExe();
  appendLine(stem + L".show.log", show);
  appendLine(stem + L".log", utf8(::GetCommandLineW()));
  return 0;
}

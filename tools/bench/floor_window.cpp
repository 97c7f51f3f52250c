// The least that the exe's job costs: the bare window's shape, with Data.txt
// beside it read in one ReadFile, cut into lines at CR LF, each name and
// command line converted from the ANSI code page and kept, and the names
// inserted with the list's redraw off before the window shows. No encoding
// is told, no icon, picture or font is loaded. A name without its command
// line ends in a stop-icon box, as the exe's would. The start-up benchmark
// measures each case against it as well as against the bare window.
#include <windows.h>
#include <windowsx.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_handle.h"
#include "tests/helpers/program_shape.h"

namespace {

constexpr int kListId = 100;

struct Entries {
  std::vector<std::wstring> names;
  std::vector<std::wstring> commands;
  bool nameWithoutCommand = false;
};

std::wstring fromAnsi(std::string_view bytes) {
  std::wstring text(bytes.size(), L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                           text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Data.txt of the program's folder, up to 100 entries; none without the file.
Entries readEntries() {
  Entries entries;
  wchar_t path[MAX_PATH + 16];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  while (length != 0 && path[length - 1] != L'\\') --length;
  lstrcpyW(path + length, L"Data.txt");
  const UniqueFile file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return entries;
  LARGE_INTEGER size{};
  ::GetFileSizeEx(file.get(), &size);
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  bytes.resize(got);

  std::string_view rest(bytes);
  bool name = true;
  while (!rest.empty() && entries.commands.size() < 100) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    (name ? entries.names : entries.commands).push_back(fromAnsi(line));
    name = !name;
  }
  entries.nameWithoutCommand = entries.names.size() > entries.commands.size();
  return entries;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (GET_WM_COMMAND_ID(wParam, lParam) == IDCANCEL) ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  HWND window = createProgramShape(instance, L"FloorWindow", L"floor window", windowProcedure,
                                   nullptr, {kListId, IDOK, 101, IDCANCEL});
  if (!window) return 1;

  const Entries entries = readEntries();
  if (entries.nameWithoutCommand) {
    ::MessageBoxW(nullptr, L"floor", L"floor", MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
    return 1;
  }
  HWND list = ::GetDlgItem(window, kListId);
  SetWindowRedraw(list, FALSE);
  for (const std::wstring& name : entries.names) ListBox_AddString(list, name.c_str());
  SetWindowRedraw(list, TRUE);

  ::ShowWindow(window, show);
  ::SetFocus(list);

  return runProgramShape(window);
}

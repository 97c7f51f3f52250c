// The user's side of the end-to-end tests: keys, clicks, the foreground,
// the windows on the desktop and a picture of the screen, all through the
// system's own calls, so the same driver runs on Windows and under Wine.
//
//   --foreground <hwnd>              makes the window the foreground window
//   --keys <hwnd> <key>...           brings <hwnd> to the foreground, then
//                                    types each key ("Return", "alt+F4", "e")
//   --click <x> <y> [--double]       a left click at a point of the screen
//   --windows [--out <file>]         the visible top-level windows, any process
//   --close <hwnd>                   asks a window to close (WM_CLOSE)
//   --screenshot <file.bmp> [--out <file>]
//                                    the whole screen as a 24-bit BMP; the
//                                    report gives the screen's origin
// Each may end with --timeout-ms <n> (how long to wait for the foreground or
// the pointer, 10 s by default).

#include "dialog/tests/window_driver.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "dialog/gdi_handles.h"
#include "dialog/tests/json_writer.h"
#include "platform/unique_handle.h"

namespace window_driver {
namespace {

// The screen's DC, given back to the system rather than deleted.
using UniqueScreenDc =
    UniqueHandle<NullHandleTraits<HDC, [](HDC dc) { return ::ReleaseDC(nullptr, dc); }>>;

HWND parseWindow(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

bool waitFor(DWORD timeoutMs, bool (*done)(void*), void* context) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (done(context)) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(20);
  }
}

void sendKey(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
      input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
      break;
    default:
      break;
  }
  ::SendInput(1, &input, sizeof input);
}

// Windows lets a process take the foreground only in some cases (it had the
// last input, or the foreground process allows it). Joining the foreground
// thread's input state, then a tap of Alt (which counts as our input), are
// the usual ways round; Wine needs neither, Windows may.
bool bringToFront(HWND target, DWORD timeoutMs) {
  if (!::IsWindow(target)) return false;
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (int attempt = 0;; ++attempt) {
    const HWND foreground = ::GetForegroundWindow();
    if (foreground == target) return true;
    if (attempt > 0 && (::GetTickCount64() >= deadline || !::IsWindow(target))) return false;
    const DWORD self = ::GetCurrentThreadId();
    const DWORD other = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    const bool attached = other && other != self && ::AttachThreadInput(self, other, TRUE);
    if (attempt % 2 == 1) {
      sendKey(VK_MENU, false);
      sendKey(VK_MENU, true);
    }
    ::SetForegroundWindow(target);
    ::BringWindowToTop(target);
    if (attached) ::AttachThreadInput(self, other, FALSE);
    for (int i = 0; i < 10 && ::GetForegroundWindow() != target; ++i) ::Sleep(20);
  }
}

struct Named {
  const wchar_t* name;
  WORD key;
};
constexpr Named kKeys[] = {
    {L"Return", VK_RETURN},  {L"Escape", VK_ESCAPE}, {L"Tab", VK_TAB},     {L"space", VK_SPACE},
    {L"Up", VK_UP},          {L"Down", VK_DOWN},     {L"Left", VK_LEFT},   {L"Right", VK_RIGHT},
    {L"Home", VK_HOME},      {L"End", VK_END},       {L"Prior", VK_PRIOR}, {L"Next", VK_NEXT},
    {L"BackSpace", VK_BACK}, {L"Delete", VK_DELETE},
};
constexpr Named kModifiers[] = {{L"alt", VK_MENU}, {L"ctrl", VK_CONTROL}, {L"shift", VK_SHIFT}};

// One key, in xdotool's spelling: a name, a letter or digit, or F1 to F12.
WORD keyCode(const std::wstring& name) {
  for (const Named& named : kKeys)
    if (name == named.name) return named.key;
  if (name.size() == 1 && std::iswalnum(name[0])) return static_cast<WORD>(std::towupper(name[0]));
  if (name.size() >= 2 && name[0] == L'F') {
    const unsigned long number = std::wcstoul(name.c_str() + 1, nullptr, 10);
    if (number >= 1 && number <= 12) return static_cast<WORD>(VK_F1 + number - 1);
  }
  return 0;
}

// "alt+F4" as the modifiers and the key; false for a name we do not know.
bool chord(const std::wstring& text, std::vector<WORD>& keys) {
  keys.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find(L'+', start);
    const std::wstring part = text.substr(start, plus == std::wstring::npos ? plus : plus - start);
    if (plus == std::wstring::npos) {
      const WORD key = keyCode(part);
      if (!key) return false;
      keys.push_back(key);
      return true;
    }
    WORD modifier = 0;
    for (const Named& named : kModifiers)
      if (part == named.name) modifier = named.key;
    if (!modifier) return false;
    keys.push_back(modifier);
    start = plus + 1;
  }
}

int typeKeys(HWND target, int count, wchar_t** names, DWORD timeoutMs) {
  std::vector<std::vector<WORD>> chords(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    if (!chord(names[i], chords[static_cast<std::size_t>(i)])) return kUsage;
  if (!bringToFront(target, timeoutMs)) return kNotDone;
  for (const std::vector<WORD>& keys : chords) {
    for (WORD key : keys) sendKey(key, false);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) sendKey(*key, true);
    // As a typist's pace: each key is handled before the next arrives.
    ::Sleep(40);
  }
  return kDone;
}

struct Point {
  int x;
  int y;
};

bool pointerAt(void* context) {
  const auto& wanted = *static_cast<Point*>(context);
  POINT now{};
  return ::GetCursorPos(&now) && now.x == wanted.x && now.y == wanted.y;
}

// A mouse event at a point of the screen. The position goes with every event:
// under Wine the pointer's own moves come back from the X server a moment
// later, and one of those from before SetCursorPos would move a bare button
// press elsewhere.
void sendMouse(const Point& point, DWORD flags) {
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const LONGLONG width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const LONGLONG height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  // In 1/65536ths of the screen, which the system turns back into pixels
  // rounding down: so rounded up here, to land on the pixel itself.
  input.mi.dx = static_cast<LONG>(((point.x - left) * 65536LL + width - 1) / width);
  input.mi.dy = static_cast<LONG>(((point.y - top) * 65536LL + height - 1) / height);
  input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
  ::SendInput(1, &input, sizeof input);
}

int click(int x, int y, bool twice, DWORD timeoutMs) {
  Point wanted{x, y};
  ::SetCursorPos(x, y);
  sendMouse(wanted, 0);
  if (!waitFor(timeoutMs, pointerAt, &wanted)) return kNotDone;
  for (int press = 0; press < (twice ? 2 : 1); ++press) {
    if (press) ::Sleep(80);
    sendMouse(wanted, MOUSEEVENTF_LEFTDOWN);
    sendMouse(wanted, MOUSEEVENTF_LEFTUP);
  }
  return kDone;
}

std::wstring windowText(HWND window) {
  wchar_t text[1024] = {};
  const int length = ::GetWindowTextW(window, text, 1024);
  return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring imagePath(HANDLE process) {
  wchar_t path[MAX_PATH * 4] = {};
  DWORD length = MAX_PATH * 4;
  if (!process || !::QueryFullProcessImageNameW(process, 0, path, &length)) return {};
  return std::wstring(path, length);
}

// The process's command line: asked of the system where it says (Windows
// 8.1 and later), else read from the process's own parameters, which the
// probe can do for a process of its own bitness (under Wine, the explorer
// that the program's shell call starts). Empty when neither works.
std::wstring commandLine(DWORD processId) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  if (!process || !query) return {};
  struct Counted {
    USHORT length;  // bytes
    USHORT capacity;
    const wchar_t* text;
  };
  constexpr int kProcessCommandLineInformation = 60;
  std::vector<unsigned char> buffer(64 * 1024);
  ULONG needed = 0;
  if (query(process.get(), kProcessCommandLineInformation, buffer.data(),
            static_cast<ULONG>(buffer.size()), &needed) == 0) {
    const auto* line = reinterpret_cast<const Counted*>(buffer.data());
    return std::wstring(line->text, line->length / sizeof(wchar_t));
  }
  BOOL selfWow64 = FALSE;
  BOOL otherWow64 = FALSE;
  if (!::IsWow64Process(::GetCurrentProcess(), &selfWow64) ||
      !::IsWow64Process(process.get(), &otherWow64) || selfWow64 != otherWow64)
    return {};
  struct BasicInformation {
    LONG exitStatus;
    const unsigned char* peb;
    ULONG_PTR rest[4];
  } basic{};
  constexpr int kProcessBasicInformation = 0;
  if (query(process.get(), kProcessBasicInformation, &basic, sizeof basic, &needed) != 0) return {};
  // PEB.ProcessParameters, then RTL_USER_PROCESS_PARAMETERS.CommandLine, as
  // laid out in a process of the probe's own bitness.
#ifdef _WIN64
  constexpr std::size_t kParametersInPeb = 0x20;
  constexpr std::size_t kCommandLineInParameters = 0x70;
#else
  constexpr std::size_t kParametersInPeb = 0x10;
  constexpr std::size_t kCommandLineInParameters = 0x40;
#endif
  const unsigned char* parameters = nullptr;
  Counted line{};
  SIZE_T read = 0;
  if (!::ReadProcessMemory(process.get(), basic.peb + kParametersInPeb, &parameters,
                           sizeof parameters, &read) ||
      !::ReadProcessMemory(process.get(), parameters + kCommandLineInParameters, &line,
                           sizeof line, &read))
    return {};
  std::wstring text(line.length / sizeof(wchar_t), L'\0');
  if (!::ReadProcessMemory(process.get(), line.text, text.data(), line.length, &read)) return {};
  return text;
}

BOOL CALLBACK describeWindow(HWND window, LPARAM context) {
  if (!::IsWindowVisible(window)) return TRUE;
  auto& json = *reinterpret_cast<JsonWriter*>(context);
  if (json.text().back() != '[') json.raw(",");
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  wchar_t kind[256] = {};
  const int kindLength = ::GetClassNameW(window, kind, 256);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  const UniqueKernelHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  json.raw("{").key("hwnd").handle(window);
  json.raw(",").key("class").string(std::wstring(kind, kindLength > 0 ? kindLength : 0));
  json.raw(",").key("caption").string(windowText(window));
  json.raw(",").key("processId").number(processId);
  json.raw(",").key("image").string(imagePath(process.get()));
  json.raw(",").key("commandLine").string(commandLine(processId));
  json.raw(",").key("windowRect").raw("{").key("left").number(rect.left);
  json.raw(",").key("top").number(rect.top).raw(",").key("width").number(rect.right - rect.left);
  json.raw(",").key("height").number(rect.bottom - rect.top).raw("}}");
  return TRUE;
}

std::string windows() {
  JsonWriter json;
  json.raw("{").key("foreground").handle(::GetForegroundWindow());
  json.raw(",").key("windows").raw("[");
  ::EnumWindows(describeWindow, reinterpret_cast<LPARAM>(&json));
  json.raw("]}\n");
  return json.text();
}

// The screen as the user sees it, bottom-up 24-bit rows as a BMP holds them.
bool screenshot(const std::wstring& path, std::string& report) {
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const UniqueScreenDc screen(::GetDC(nullptr));
  const UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const UniqueBitmap bitmap(
      ::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!screen || !memory || !bitmap) return false;
  {
    const ScopedSelection selected(memory.get(), bitmap.get());
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), left, top,
                  SRCCOPY | CAPTUREBLT))
      return false;
  }
  ::GdiFlush();
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageBytes;
  info.bmiHeader.biSizeImage = imageBytes;
  const UniqueFile out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(out.get(), &file, sizeof file, &written, nullptr) &&
      ::WriteFile(out.get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
      ::WriteFile(out.get(), bits, imageBytes, &written, nullptr) && written == imageBytes;
  JsonWriter json;
  json.raw("{").key("origin").raw("[").number(left).raw(",").number(top).raw("]");
  json.raw(",").key("width").number(width).raw(",").key("height").number(height).raw("}\n");
  report = json.text();
  return ok;
}

}  // namespace

bool isAction(const wchar_t* name) {
  for (const wchar_t* action :
       {L"--foreground", L"--keys", L"--click", L"--windows", L"--close", L"--screenshot"})
    if (std::wcscmp(name, action) == 0) return true;
  return false;
}

int run(int argc, wchar_t** argv, bool (*writeOut)(const std::wstring&, const std::string&)) {
  // Trailing options, then the action's own arguments.
  DWORD timeoutMs = 10000;
  std::wstring out;
  bool twice = false;
  int end = argc;
  for (bool more = true; more;) {
    more = false;
    if (end >= 4 && std::wcscmp(argv[end - 2], L"--timeout-ms") == 0) {
      timeoutMs = std::wcstoul(argv[end - 1], nullptr, 10);
      end -= 2;
      more = true;
    } else if (end >= 4 && std::wcscmp(argv[end - 2], L"--out") == 0) {
      out = argv[end - 1];
      end -= 2;
      more = true;
    } else if (end >= 3 && std::wcscmp(argv[end - 1], L"--double") == 0) {
      twice = true;
      end -= 1;
      more = true;
    }
  }
  const std::wstring action = argc > 1 ? argv[1] : L"";
  const int given = end - 2;
  if (action == L"--foreground" && given == 1)
    return bringToFront(parseWindow(argv[2]), timeoutMs) ? kDone : kNotDone;
  if (action == L"--keys" && given >= 2)
    return typeKeys(parseWindow(argv[2]), given - 1, argv + 3, timeoutMs);
  if (action == L"--click" && given == 2)
    return click(static_cast<int>(std::wcstol(argv[2], nullptr, 10)),
                 static_cast<int>(std::wcstol(argv[3], nullptr, 10)), twice, timeoutMs);
  if (action == L"--windows" && given == 0) return writeOut(out, windows()) ? kDone : kNotDone;
  if (action == L"--close" && given == 1)
    return ::PostMessageW(parseWindow(argv[2]), WM_CLOSE, 0, 0) ? kDone : kNotDone;
  if (action == L"--screenshot" && given == 1) {
    std::string report;
    if (!screenshot(argv[2], report)) return kNotDone;
    return writeOut(out, report) ? kDone : kNotDone;
  }
  return kUsage;
}

}  // namespace window_driver

// The user's side of the end-to-end tests: keys, clicks, the foreground,
// the windows on the desktop and a picture of the screen, all through the
// system's own calls, so the same driver runs on Windows and under Wine.
//
//   --foreground <hwnd>              makes the window the foreground window
//   --keys <hwnd> <key>...           brings <hwnd> to the foreground, then
//                                    types each key ("Return", "alt+F4", "e")
//   --click <hwnd> <x> <y> [--double]
//                                    brings <hwnd>'s top-level window to the
//                                    foreground, then a left click at a point
//                                    of the screen, which must be on <hwnd>
//   --windows [--out <file>]         the visible top-level windows, any process,
//                                    with each one's integrity level and the
//                                    probe's own
//   --close <hwnd>                   asks a window to close (WM_CLOSE)
//   --screenshot <hwnd> <file.bmp> [--out <file>]
//                                    brings <hwnd> to the foreground (0: the
//                                    screen as it is), then the whole screen
//                                    as a 24-bit BMP; the report gives the
//                                    screen's origin and the display's scaling
//   --display [--out <file>]         the display's scaling
//   --code-pages [--out <file>]      the ANSI and OEM code pages programs
//                                    started here get
// Each may end with --timeout-ms <n> (how long to wait for the foreground or
// the pointer, 10 s by default).
//
// Nothing is typed or clicked into a window other than the one named: before
// each key, each press and each screenshot the target must be the foreground
// window. When it is not, the action ends with kNotDone and prints
// {"error": "<why>", "refused": <whether Windows refused the foreground>}.

#include "tests/e2e/window_driver.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "dialog/gdi_handles.h"
#include "tests/helpers/integrity_level.h"
#include "tests/helpers/json_writer.h"
#include "platform/unique_handle.h"

namespace window_driver {
namespace {

// The screen's DC, given back to the system rather than deleted.
using UniqueScreenDc =
    UniqueHandle<NullHandleTraits<HDC, [](HDC dc) { return ::ReleaseDC(nullptr, dc); }>>;

HWND parseWindow(const wchar_t* text) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

template <typename Done>
bool waitFor(DWORD timeoutMs, Done done) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(10);
  }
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

// A window as a reason names it: its handle (as the reports give it), class,
// caption and program.
std::wstring describe(HWND window) {
  if (!window) return L"no window";
  if (!::IsWindow(window))
    return L"window " + std::to_wstring(reinterpret_cast<std::uintptr_t>(window)) + L" (gone)";
  wchar_t kind[256] = {};
  const int kindLength = ::GetClassNameW(window, kind, 256);
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  const std::wstring image = imagePath(process.get());
  return L"window " + std::to_wstring(reinterpret_cast<std::uintptr_t>(window)) + L" (" +
         std::wstring(kind, kindLength > 0 ? kindLength : 0) + L" \"" + windowText(window) +
         L"\" of process " + std::to_wstring(processId) + L" " +
         image.substr(image.find_last_of(L'\\') + 1) + L")";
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

// ---------------------------------------------------------------- foreground

// Why `target` is not the foreground window, or empty when it is.
std::wstring notInFront(HWND target) {
  const HWND foreground = ::GetForegroundWindow();
  if (foreground == target) return {};
  std::wstring why =
      L"the foreground window is " + describe(foreground) + L", not " + describe(target);
  DWORD lockMs = 0;
  if (::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lockMs, 0))
    why += L" (foreground lock timeout " + std::to_wstring(lockMs) + L" ms)";
  return why;
}

// A window that had the foreground may take it back at once (from its own
// activation message): the target must keep it a moment.
bool keepsForeground(HWND target) {
  constexpr DWORD kHeldMs = 150;
  const ULONGLONG until = ::GetTickCount64() + kHeldMs;
  while (::GetTickCount64() < until) {
    if (::GetForegroundWindow() != target) return false;
    ::Sleep(10);
  }
  return ::GetForegroundWindow() == target;
}

// SetForegroundWindow, or its refusal when PERONTA_TEST_REFUSE_FOREGROUND
// is set: Wine grants every request, so the tests stand in for a Windows
// that refuses one this way.
bool setForeground(HWND target) {
  static const bool refuseAll =
      ::GetEnvironmentVariableW(L"PERONTA_TEST_REFUSE_FOREGROUND", nullptr, 0) != 0;
  if (refuseAll) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return ::SetForegroundWindow(target) != FALSE;
}

// The Alt key's release can put the window that received it into menu
// mode; WM_CANCELMODE ends a menu's tracking (DefWindowProc), so none is
// left there to take the next key.
void leaveNoMenuMode() {
  const auto inMenu = [](GUITHREADINFO& thread) {
    thread = GUITHREADINFO{};
    thread.cbSize = sizeof thread;
    return ::GetGUIThreadInfo(0, &thread) &&
           (thread.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE)) != 0;
  };
  GUITHREADINFO thread{};
  // The window handles the release a moment after it is sent.
  if (!waitFor(300, [&] { return inMenu(thread); })) return;
  const HWND owner = thread.hwndMenuOwner ? thread.hwndMenuOwner : thread.hwndActive;
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(owner, WM_CANCELMODE, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
  waitFor(1000, [&] { return !inMenu(thread); });
}

// Windows lets a process take the foreground only in some cases: the
// foreground lock timeout has passed (the bundle's runner sets it to 0 for
// its run), the caller is or was started by the foreground process, or it
// received the last input event. Where SetForegroundWindow was refused, one
// more try holds Alt down around it (the press is input of ours, though no
// documentation names it a means); the release comes after, and no window
// is left in menu mode. Refused again, nothing more is sent: `refused` says
// so, and the scenario is skipped. Wine grants every request.
bool bringToFront(HWND target, DWORD timeoutMs, std::wstring& whyNot, bool& refused) {
  refused = false;
  if (!::IsWindow(target) || !::IsWindowVisible(target)) {
    whyNot = describe(target) + L" cannot take the foreground: it is not shown";
    return false;
  }
  if (::GetForegroundWindow() == target) return true;
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  bool altTried = false;
  for (;;) {
    const bool withAlt = refused && !altTried;
    if (withAlt) sendKey(VK_MENU, false);
    refused = !setForeground(target);
    const DWORD error = ::GetLastError();
    if (withAlt) {
      altTried = true;
      sendKey(VK_MENU, true);
      leaveNoMenuMode();
    }
    if (!refused && waitFor(200, [&] { return ::GetForegroundWindow() == target; }) &&
        keepsForeground(target))
      return true;
    if ((refused && altTried) || ::GetTickCount64() >= deadline || !::IsWindow(target)) {
      whyNot = L"could not bring " + describe(target) + L" to the foreground: " +
               notInFront(target) +
               (refused ? L"; Windows refused SetForegroundWindow (" +
                              std::to_wstring(error) + L"), also with the Alt key held"
                        : L"; it was taken back");
      return false;
    }
    ::Sleep(50);
  }
}

// Whether the action ended on a refused foreground: its report says so.
bool foregroundRefused = false;

bool bringToFront(HWND target, DWORD timeoutMs, std::wstring& whyNot) {
  return bringToFront(target, timeoutMs, whyNot, foregroundRefused);
}

// ---------------------------------------------------------------- keys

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

int typeKeys(HWND target, int count, wchar_t** names, DWORD timeoutMs, std::wstring& whyNot) {
  std::vector<std::vector<WORD>> chords(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    if (!chord(names[i], chords[static_cast<std::size_t>(i)])) return kUsage;
  if (!bringToFront(target, timeoutMs, whyNot)) return kNotDone;
  for (int i = 0; i < count; ++i) {
    // A key before this one may have given the foreground to another window.
    if (const std::wstring away = notInFront(target); !away.empty()) {
      whyNot = L"before the key " + std::wstring(names[i]) + L": " + away;
      return kNotDone;
    }
    const std::vector<WORD>& keys = chords[static_cast<std::size_t>(i)];
    for (WORD key : keys) sendKey(key, false);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) sendKey(*key, true);
    // As a typist's pace: each key is handled before the next arrives.
    ::Sleep(40);
  }
  return kDone;
}

// ---------------------------------------------------------------- mouse

// A mouse event at a point of the screen. The position goes with every event:
// under Wine the pointer's own moves come back from the X server a moment
// later, and one of those from before SetCursorPos would move a bare button
// press elsewhere.
void sendMouse(POINT point, DWORD flags) {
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

bool pointerAt(POINT wanted) {
  POINT now{};
  return ::GetCursorPos(&now) && now.x == wanted.x && now.y == wanted.y;
}

// The window that has the mouse captured in `window`'s thread: a button, a
// list or a caption button takes the capture on the press and gives it up
// on the release.
HWND captureOf(HWND window) {
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread)) return nullptr;
  return thread.hwndCapture;
}

int click(HWND target, POINT at, bool twice, DWORD timeoutMs, std::wstring& whyNot) {
  const HWND topLevel = ::GetAncestor(target, GA_ROOT);
  if (!bringToFront(topLevel ? topLevel : target, timeoutMs, whyNot)) return kNotDone;
  ::SetCursorPos(at.x, at.y);
  sendMouse(at, 0);
  if (!waitFor(timeoutMs, [&] { return pointerAt(at); })) {
    whyNot = L"the pointer did not reach (" + std::to_wstring(at.x) + L", " +
             std::to_wstring(at.y) + L")";
    return kNotDone;
  }
  // What the system would click there: not the target when another window
  // covers it, or when the target's coordinates are not the screen's.
  const HWND under = ::WindowFromPoint(at);
  if (under != target) {
    whyNot = L"at (" + std::to_wstring(at.x) + L", " + std::to_wstring(at.y) + L") is " +
             describe(under) + L", not " + describe(target);
    return kNotDone;
  }
  // As a hand does it: the release follows once the press has been taken,
  // while the window still has the foreground (losing it in between
  // cancels a button's click). What the click does may then move the
  // foreground: a box shows, the window closes.
  const auto release = [&] { sendMouse(at, MOUSEEVENTF_LEFTUP); };
  for (int press = 0; press < (twice ? 2 : 1); ++press) {
    if (press) ::Sleep(80);
    if (const std::wstring away = notInFront(topLevel); !away.empty()) {
      whyNot = L"before the press: " + away;
      return kNotDone;
    }
    sendMouse(at, MOUSEEVENTF_LEFTDOWN);
    // The second press of a double click takes no capture.
    if (press == 0 && !waitFor(timeoutMs, [&] { return captureOf(target) == target; })) {
      release();
      whyNot = L"the press was not taken by " + describe(target) + L": the capture is with " +
               describe(captureOf(target)) + L"; " + notInFront(topLevel);
      return kNotDone;
    }
    if (const std::wstring away = notInFront(topLevel); !away.empty()) {
      release();
      whyNot = L"the foreground moved while the button was held: " + away;
      return kNotDone;
    }
    release();
    if (press == 0 && !waitFor(timeoutMs, [&] { return captureOf(target) != target; })) {
      whyNot = L"the release was not taken by " + describe(target);
      return kNotDone;
    }
  }
  return kDone;
}

// ---------------------------------------------------------------- windows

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
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  json.raw("{").key("hwnd").handle(window);
  json.raw(",").key("class").string(std::wstring(kind, kindLength > 0 ? kindLength : 0));
  json.raw(",").key("caption").string(windowText(window));
  json.raw(",").key("processId").number(processId);
  json.raw(",").key("image").string(imagePath(process.get()));
  json.raw(",").key("commandLine").string(commandLine(processId));
  json.raw(",").key("integrity").string(process ? integrityLevelOf(process.get()) : L"unknown");
  json.raw(",").key("windowRect").raw("{").key("left").number(rect.left);
  json.raw(",").key("top").number(rect.top).raw(",").key("width").number(rect.right - rect.left);
  json.raw(",").key("height").number(rect.bottom - rect.top).raw("}}");
  return TRUE;
}

std::string windows() {
  JsonWriter json;
  json.raw("{").key("foreground").handle(::GetForegroundWindow());
  json.raw(",").key("probeIntegrity").string(integrityLevelOf(::GetCurrentProcess()));
  json.raw(",").key("windows").raw("[");
  ::EnumWindows(describeWindow, reinterpret_cast<LPARAM>(&json));
  json.raw("]}\n");
  return json.text();
}

// ---------------------------------------------------------------- display

// The display's scaling, and whether the system stretches the windows of a
// program that declares no DPI awareness (the probe, like the program, is
// one): then the program's pixels are not the screen's. The probe's own
// coordinates are the program's (the system maps both alike), so a click
// still lands; a screenshot shows the stretched picture.
struct Display {
  UINT dpi = 96;          // the display's, as a DPI-aware program sees it
  UINT programDpi = 96;   // what a program without DPI awareness is told
  SIZE screen{};          // the screen in the program's coordinates
  SIZE physicalScreen{};  // the screen in the display's pixels
  bool stretched() const {
    return screen.cx != physicalScreen.cx || screen.cy != physicalScreen.cy;
  }
};

// A function of a system DLL that older systems lack.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
  HMODULE loaded = ::GetModuleHandleW(module);
  if (!loaded) loaded = ::LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return loaded ? reinterpret_cast<Function>(
                      reinterpret_cast<void (*)()>(::GetProcAddress(loaded, name)))
                : nullptr;
}

Display readDisplay() {
  Display display;
  {
    const UniqueScreenDc screen(::GetDC(nullptr));
    display.programDpi = static_cast<UINT>(::GetDeviceCaps(screen.get(), LOGPIXELSX));
  }
  display.dpi = display.programDpi;
  display.screen = {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  display.physicalScreen = display.screen;
  // Windows 10 1607 and later: the same questions asked as a per-monitor
  // DPI-aware thread get the display's own answers.
  using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  const auto setContext = systemFunction<SetContext>(L"user32.dll", "SetThreadDpiAwarenessContext");
  const auto dpiForMonitor = systemFunction<DpiForMonitor>(L"shcore.dll", "GetDpiForMonitor");
  if (!setContext) return display;
  const DPI_AWARENESS_CONTEXT previous = setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  if (!previous) return display;
  display.physicalScreen = {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  UINT x = 0;
  UINT y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  if (dpiForMonitor && dpiForMonitor(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                     kEffectiveDpi, &x, &y) == S_OK)
    display.dpi = x;
  setContext(previous);
  return display;
}

void writeDisplay(JsonWriter& json, const Display& display) {
  json.raw("{").key("dpi").number(display.dpi);
  json.raw(",").key("scalePercent").number(display.dpi * 100 / 96);
  json.raw(",").key("programDpi").number(display.programDpi);
  json.raw(",").key("screen").raw("[").number(display.screen.cx).raw(",");
  json.number(display.screen.cy).raw("]");
  json.raw(",").key("physicalScreen").raw("[").number(display.physicalScreen.cx).raw(",");
  json.number(display.physicalScreen.cy).raw("]");
  json.raw(",").key("stretched").boolean(display.stretched()).raw("}");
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
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), left, top, SRCCOPY | CAPTUREBLT))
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
  json.raw(",").key("width").number(width).raw(",").key("height").number(height);
  json.raw(",").key("display");
  writeDisplay(json, readDisplay());
  json.raw("}\n");
  report = json.text();
  return ok;
}

std::string errorReport(const std::wstring& why) {
  JsonWriter json;
  json.raw("{").key("error").string(why);
  json.raw(",").key("refused").boolean(foregroundRefused).raw("}\n");
  return json.text();
}

}  // namespace

bool isAction(const wchar_t* name) {
  for (const wchar_t* action : {L"--foreground", L"--keys", L"--click", L"--windows", L"--close",
                                L"--screenshot", L"--display", L"--code-pages"})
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
  std::wstring whyNot;
  int code = kUsage;
  if (action == L"--foreground" && given == 1) {
    code = bringToFront(parseWindow(argv[2]), timeoutMs, whyNot) ? kDone : kNotDone;
  } else if (action == L"--keys" && given >= 2) {
    code = typeKeys(parseWindow(argv[2]), given - 1, argv + 3, timeoutMs, whyNot);
  } else if (action == L"--click" && given == 3) {
    const POINT at{static_cast<LONG>(std::wcstol(argv[3], nullptr, 10)),
                   static_cast<LONG>(std::wcstol(argv[4], nullptr, 10))};
    code = click(parseWindow(argv[2]), at, twice, timeoutMs, whyNot);
  } else if (action == L"--windows" && given == 0) {
    code = writeOut(out, windows()) ? kDone : kNotDone;
  } else if (action == L"--close" && given == 1) {
    code = ::PostMessageW(parseWindow(argv[2]), WM_CLOSE, 0, 0) ? kDone : kNotDone;
  } else if (action == L"--screenshot" && given == 2) {
    const HWND target = parseWindow(argv[2]);
    std::string report;
    if (target && !bringToFront(target, timeoutMs, whyNot)) {
      code = kNotDone;
    } else if (target && !(whyNot = notInFront(target)).empty()) {
      code = kNotDone;
    } else if (!screenshot(argv[3], report)) {
      whyNot = L"the screen could not be copied into " + std::wstring(argv[3]);
      code = kNotDone;
    } else {
      code = writeOut(out, report) ? kDone : kNotDone;
    }
  } else if (action == L"--display" && given == 0) {
    JsonWriter json;
    writeDisplay(json, readDisplay());
    json.raw("\n");
    code = writeOut(out, json.text()) ? kDone : kNotDone;
  } else if (action == L"--code-pages" && given == 0) {
    JsonWriter json;
    json.raw("{").key("ansi").number(::GetACP());
    json.raw(",").key("oem").number(::GetOEMCP()).raw("}\n");
    code = writeOut(out, json.text()) ? kDone : kNotDone;
  }
  if (code == kNotDone && !whyNot.empty()) writeOut({}, errorReport(whyNot));
  return code;
}

}  // namespace window_driver

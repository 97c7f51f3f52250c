// Loaded into the inspected program by window_probe's WH_CALLWNDPROC hook.
// When the probe's message arrives, reads the window and its children from
// inside the program's UI thread and leaves a JSON report in the probe's
// mapping.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/helpers/json_writer.h"
#include "tests/e2e/probe_protocol.h"

namespace {

struct MappingCloser {
  void operator()(void* view) const noexcept { ::UnmapViewOfFile(view); }
};
struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using UniqueView = std::unique_ptr<void, MappingCloser>;
using UniqueMapping = std::unique_ptr<void, HandleCloser>;

std::wstring windowText(HWND window) {
  const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::vector<wchar_t> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
  const LRESULT got =
      ::SendMessageW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  return std::wstring(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
}

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

void writeRect(JsonWriter& json, const RECT& rect) {
  json.raw("{").key("left").number(rect.left).raw(",").key("top").number(rect.top);
  json.raw(",").key("width").number(rect.right - rect.left);
  json.raw(",").key("height").number(rect.bottom - rect.top).raw("}");
}

void writeColour(JsonWriter& json, COLORREF colour) {
  json.raw("[").number(GetRValue(colour)).raw(",").number(GetGValue(colour));
  json.raw(",").number(GetBValue(colour)).raw("]");
}

void writeFont(JsonWriter& json, HWND window) {
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  if (!font || ::GetObjectW(font, sizeof logFont, &logFont) != sizeof logFont) {
    json.null();
    return;
  }
  json.raw("{").key("face").string(logFont.lfFaceName);
  json.raw(",").key("height").number(logFont.lfHeight);
  json.raw(",").key("width").number(logFont.lfWidth);
  json.raw(",").key("weight").number(logFont.lfWeight);
  json.raw(",").key("italic").boolean(logFont.lfItalic);
  json.raw(",").key("underline").boolean(logFont.lfUnderline);
  json.raw(",").key("strikeOut").boolean(logFont.lfStrikeOut);
  json.raw(",").key("charSet").number(logFont.lfCharSet).raw("}");
}

void writeScrollBar(JsonWriter& json, HWND window, LONG object) {
  SCROLLBARINFO info{};
  info.cbSize = sizeof info;
  if (!::GetScrollBarInfo(window, object, &info)) {
    json.null();
    return;
  }
  json.raw("{").key("visible").boolean(!(info.rgstate[0] & STATE_SYSTEM_INVISIBLE));
  json.raw(",").key("unavailable").boolean(info.rgstate[0] & STATE_SYSTEM_UNAVAILABLE).raw("}");
}

void writeListBox(JsonWriter& json, HWND list) {
  const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  json.raw("{").key("rows").raw("[");
  for (LRESULT row = 0; row < count; ++row) {
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, row, 0);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    const LRESULT got =
        ::SendMessageW(list, LB_GETTEXT, row, reinterpret_cast<LPARAM>(buffer.data()));
    if (row) json.raw(",");
    json.string(std::wstring(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0));
  }
  json.raw("]");
  json.raw(",").key("selection").number(::SendMessageW(list, LB_GETCURSEL, 0, 0));
  json.raw(",").key("caret").number(::SendMessageW(list, LB_GETCARETINDEX, 0, 0));
  json.raw(",").key("topIndex").number(::SendMessageW(list, LB_GETTOPINDEX, 0, 0));
  json.raw(",").key("itemHeight").number(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  RECT client{};
  ::GetClientRect(list, &client);
  json.raw(",").key("clientHeight").number(client.bottom);
  json.raw(",").key("verticalScrollBar");
  writeScrollBar(json, list, OBJID_VSCROLL);
  json.raw("}");
}

// Which of the system's stock icons a Static shows, if any.
void writeIcon(JsonWriter& json, HWND staticControl) {
  const auto icon = reinterpret_cast<HICON>(::SendMessageW(staticControl, STM_GETICON, 0, 0));
  if (!icon) {
    json.null();
    return;
  }
  struct Stock {
    LPCWSTR id;
    const wchar_t* name;
  };
  const Stock stock[] = {{IDI_HAND, L"hand"},
                         {IDI_QUESTION, L"question"},
                         {IDI_EXCLAMATION, L"exclamation"},
                         {IDI_ASTERISK, L"asterisk"},
                         {IDI_APPLICATION, L"application"}};
  for (const Stock& candidate : stock) {
    if (::LoadIconW(nullptr, candidate.id) == icon) {
      json.string(candidate.name);
      return;
    }
  }
  json.string(L"other");
}

void writeChild(JsonWriter& json, HWND parent, HWND child) {
  const std::wstring kind = className(child);
  const LONG style = ::GetWindowLongW(child, GWL_STYLE);
  RECT rect{};
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);

  json.raw("{").key("hwnd").handle(child);
  json.raw(",").key("class").string(kind);
  json.raw(",").key("id").number(::GetDlgCtrlID(child));
  json.raw(",").key("style").number(static_cast<unsigned long>(style));
  json.raw(",").key("exStyle").number(
      static_cast<unsigned long>(::GetWindowLongW(child, GWL_EXSTYLE)));
  json.raw(",").key("rect");
  writeRect(json, rect);
  json.raw(",").key("text").string(windowText(child));
  json.raw(",").key("visible").boolean(::IsWindowVisible(child));
  json.raw(",").key("enabled").boolean(::IsWindowEnabled(child));
  json.raw(",").key("font");
  writeFont(json, child);
  if (::lstrcmpiW(kind.c_str(), L"ListBox") == 0) {
    json.raw(",").key("list");
    writeListBox(json, child);
  } else if (::lstrcmpiW(kind.c_str(), L"Button") == 0) {
    json.raw(",").key("buttonState").number(::SendMessageW(child, BM_GETSTATE, 0, 0));
  } else if (::lstrcmpiW(kind.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
    json.raw(",").key("icon");
    writeIcon(json, child);
  }
  json.raw("}");
}

void writeWindow(JsonWriter& json, HWND window) {
  RECT windowRect{};
  ::GetWindowRect(window, &windowRect);
  RECT client{};
  ::GetClientRect(window, &client);
  POINT clientOrigin{0, 0};
  ::ClientToScreen(window, &clientOrigin);
  DWORD processId = 0;
  const DWORD threadId = ::GetWindowThreadProcessId(window, &processId);
  // DM_GETDEFID answers DC_HASDEFID in the high word when there is a default.
  const LRESULT defId = ::SendMessageW(window, DM_GETDEFID, 0, 0);

  json.raw("{").key("hwnd").handle(window);
  json.raw(",").key("class").string(className(window));
  json.raw(",").key("caption").string(windowText(window));
  json.raw(",").key("style").number(
      static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)));
  json.raw(",").key("exStyle").number(
      static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)));
  json.raw(",").key("visible").boolean(::IsWindowVisible(window));
  json.raw(",").key("enabled").boolean(::IsWindowEnabled(window));
  json.raw(",").key("owner").handle(::GetWindow(window, GW_OWNER));
  json.raw(",").key("processId").number(processId);
  json.raw(",").key("threadId").number(threadId);
  json.raw(",").key("windowRect");
  writeRect(json, windowRect);
  json.raw(",").key("clientWidth").number(client.right);
  json.raw(",").key("clientHeight").number(client.bottom);
  json.raw(",").key("clientOrigin").raw("[").number(clientOrigin.x).raw(",");
  json.number(clientOrigin.y).raw("]");
  json.raw(",").key("focus").handle(::GetFocus());
  json.raw(",").key("active").handle(::GetActiveWindow());
  json.raw(",").key("foreground").handle(::GetForegroundWindow());
  json.raw(",").key("defId");
  if (HIWORD(defId) == DC_HASDEFID) {
    json.number(LOWORD(defId));
  } else {
    json.null();
  }
  json.raw(",").key("bigIcon").boolean(::SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0 ||
                                       ::GetClassLongPtrW(window, GCLP_HICON) != 0);
  json.raw(",")
      .key("smallIcon")
      .boolean(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0 ||
               ::GetClassLongPtrW(window, GCLP_HICONSM) != 0);
  json.raw(",").key("buttonFace");
  writeColour(json, ::GetSysColor(COLOR_BTNFACE));
  json.raw(",").key("metrics").raw("{");
  json.key("captionHeight").number(::GetSystemMetrics(SM_CYCAPTION));
  json.raw(",").key("captionButtonWidth").number(::GetSystemMetrics(SM_CXSIZE));
  json.raw(",").key("captionButtonHeight").number(::GetSystemMetrics(SM_CYSIZE));
  json.raw(",").key("fixedFrameWidth").number(::GetSystemMetrics(SM_CXFIXEDFRAME));
  json.raw(",").key("fixedFrameHeight").number(::GetSystemMetrics(SM_CYFIXEDFRAME));
  json.raw("}");
  // Where the system puts the close box (Windows answers; Wine 8 does not).
  TITLEBARINFOEX titleBar{};
  titleBar.cbSize = sizeof titleBar;
  ::SendMessageW(window, WM_GETTITLEBARINFOEX, 0, reinterpret_cast<LPARAM>(&titleBar));
  json.raw(",").key("closeBox");
  if (::IsRectEmpty(&titleBar.rgrect[5])) {
    json.null();
  } else {
    writeRect(json, titleBar.rgrect[5]);
  }

  json.raw(",").key("children").raw("[");
  bool first = true;
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!first) json.raw(",");
    first = false;
    writeChild(json, window, child);
  }
  json.raw("]}");
}

void report(HWND window, DWORD probeProcessId) {
  const UniqueMapping mapping(::OpenFileMappingW(
      FILE_MAP_WRITE, FALSE, probe_protocol::mappingName(probeProcessId).c_str()));
  if (!mapping) return;
  const UniqueView view(
      ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, probe_protocol::kReportCapacity));
  if (!view) return;

  JsonWriter json;
  writeWindow(json, window);
  const std::string& text = json.text();
  auto* header = static_cast<probe_protocol::ReportHeader*>(view.get());
  const std::size_t room = probe_protocol::kReportCapacity - sizeof *header;
  if (text.size() > room) return;
  ::CopyMemory(header + 1, text.data(), text.size());
  header->length = static_cast<std::uint32_t>(text.size());
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    probeCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT inspect = ::RegisterWindowMessageW(probe_protocol::kInspectMessage);
  if (code == HC_ACTION) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (call->message == inspect) {
      // Nothing may unwind into the program's message dispatch.
      try {
        report(call->hwnd, static_cast<DWORD>(call->lParam));
      } catch (...) {
      }
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

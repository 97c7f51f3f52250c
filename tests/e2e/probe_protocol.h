// How window_probe asks its hook, running inside the inspected program's UI
// thread, for a report. The probe sends kInspectMessage to a window with its
// own process id as lParam; the hook writes the window's report as UTF-8 JSON
// into the named mapping of that process id: a 32-bit byte count, then the
// bytes. From another process Wine answers WM_GETFONT and the like with
// nothing, so the reading has to happen in the program's own thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace probe_protocol {

inline constexpr wchar_t kInspectMessage[] = L"window-probe-inspect";
inline constexpr wchar_t kHookProcName[] = L"probeCallWndProc";
inline constexpr DWORD kReportCapacity = 4 * 1024 * 1024;

inline std::wstring mappingName(DWORD probeProcessId) {
  return L"window-probe-report-" + std::to_wstring(probeProcessId);
}

struct ReportHeader {
  std::uint32_t length;  // bytes of JSON that follow
};

}  // namespace probe_protocol

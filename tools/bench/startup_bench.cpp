// Start-up benchmark: starts each program with CreateProcessW, polls about
// every millisecond for a visible top-level window of that process (its main
// window, or the message box of a failure), and then reads the process's
// peak working set before closing that window with WM_CLOSE. The programs
// take turns within each round, and the order rotates from round to round,
// so slow drifts of the machine fall on all of them alike. A pause after each
// start lets the system finish tearing the last process down.
//
//   startup_bench.exe [--runs N] [--timeout-ms T] [--pause-ms P] LABEL=PROGRAM...
//
// Prints one tab-separated line per start:
//   LABEL  ROUND  MILLISECONDS  PEAK_WORKING_SET_BYTES  OUTCOME  EXIT_CODE
// OUTCOME is "window", "timeout" (no window in time; the process is ended)
// or "ended" (it ended without showing a window).
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

namespace {

struct Program {
  std::wstring label;
  std::wstring path;
};

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK findVisible(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && ::IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

double elapsedMs(const LARGE_INTEGER& from, const LARGE_INTEGER& to,
                 const LARGE_INTEGER& frequency) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

void measure(const Program& program, int round, DWORD timeoutMs) {
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);

  std::wstring commandLine = L"\"" + program.path + L"\"";
  std::wstring folder = program.path.substr(0, program.path.find_last_of(L'\\'));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(program.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, folder.c_str(), &startup, &started)) {
    std::printf("%ls\t%d\t0\t0\tstart-failed\t%lu\n", program.label.c_str(), round,
                ::GetLastError());
    return;
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);

  Search search{started.dwProcessId, nullptr};
  const char* outcome = "timeout";
  for (;;) {
    ::EnumWindows(findVisible, reinterpret_cast<LPARAM>(&search));
    ::QueryPerformanceCounter(&now);
    if (search.found) {
      outcome = "window";
      break;
    }
    if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
      outcome = "ended";
      break;
    }
    if (elapsedMs(start, now, frequency) > timeoutMs) break;
    ::Sleep(1);
  }
  const double ms = elapsedMs(start, now, frequency);

  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(process.get(), &memory, sizeof memory);

  if (search.found) ::PostMessageW(search.found, WM_CLOSE, 0, 0);
  if (::WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 99);
    ::WaitForSingleObject(process.get(), 10000);
    if (search.found) outcome = "no-exit";
  }
  DWORD exitCode = 0;
  ::GetExitCodeProcess(process.get(), &exitCode);
  std::printf("%ls\t%d\t%.3f\t%lu\t%s\t%lu\n", program.label.c_str(), round, ms,
              static_cast<unsigned long>(memory.PeakWorkingSetSize), outcome, exitCode);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 15;
  DWORD timeoutMs = 60000;
  DWORD pauseMs = 100;
  std::vector<Program> programs;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"--runs" && i + 1 < argc) {
      runs = std::wcstol(argv[++i], nullptr, 10);
    } else if (argument == L"--timeout-ms" && i + 1 < argc) {
      timeoutMs = std::wcstoul(argv[++i], nullptr, 10);
    } else if (argument == L"--pause-ms" && i + 1 < argc) {
      pauseMs = std::wcstoul(argv[++i], nullptr, 10);
    } else if (const std::size_t equals = argument.find(L'='); equals != std::wstring::npos) {
      programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    } else {
      std::fputs(
          "usage: startup_bench [--runs N] [--timeout-ms T] [--pause-ms P] LABEL=PROGRAM...\n",
          stderr);
      return 3;
    }
  }
  if (programs.empty() || runs < 1) return 3;

  for (int round = 0; round < runs; ++round) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      measure(programs[(round + k) % programs.size()], round, timeoutMs);
      ::Sleep(pauseMs);
    }
  }
  return 0;
}

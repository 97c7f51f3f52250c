// Lists the scenarios with e2e.py --list and runs each on its own on the
// part's program, the probe, the recorder and the release zip; and lifts the
// foreground lock for them and gives it back.
#include "tests/bundle/scenarios.h"

#include <set>
#include <vector>

#include "tests/bundle/processes.h"

namespace runner {

namespace {

// How long one scenario may take before it is ended (a prompt or a box that
// nobody answers) and counted as failed; and the exit code of one skipped.
constexpr DWORD kScenarioTimeoutMs = 5 * 60 * 1000;
constexpr int kScenarioSkipped = 77;

std::wstring firstLine(const std::wstring& text) {
  const std::size_t end = text.find_first_of(L"\r\n");
  return end == std::wstring::npos ? text : text.substr(0, end);
}

// The lines of a program's output that hold anything.
std::vector<std::wstring> nonEmptyLines(const std::string& output) {
  std::vector<std::wstring> lines;
  const std::wstring text = fromUtf8(output);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The last `count` of them, joined into one line.
std::wstring lastLines(const std::string& output, std::size_t count) {
  const std::vector<std::wstring> lines = nonEmptyLines(output);
  std::wstring joined;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    joined += (joined.empty() ? L"" : L" / ") + lines[i];
  return joined.empty() ? L"(no output)" : joined;
}

}  // namespace

Ci ciOf(bool asked) {
  if (asked) return Ci{true, L"--ci"};
  wchar_t value[16];
  const DWORD length = ::GetEnvironmentVariableW(L"GITHUB_ACTIONS", value, 16);
  if (length > 0 && length < 16 && ::lstrcmpiW(value, L"true") == 0)
    return Ci{true, L"GITHUB_ACTIONS is true"};
  return {};
}

std::wstring ciText(const Ci& ci) {
  return ci.on ? L"CI: yes (" + ci.why + L"): a run that could not test the window fails"
               : std::wstring(
                     L"CI: no (GITHUB_ACTIONS is not true, and no --ci): what could not "
                     L"test the window is skipped, saying why");
}

// Python 3 through the py launcher, or why there is none.
bool findPython(const std::wstring& results, std::wstring& launcher, std::wstring& why) {
  // PATH alone: SearchPathW's own order would take a py.exe from the
  // current folder too.
  std::vector<wchar_t> path(32768);
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  path.push_back(L'\0');
  wchar_t found[MAX_PATH];
  if (!::SearchPathW(path.data(), L"py.exe", nullptr, MAX_PATH, found, nullptr)) {
    why = L"no Python launcher (py.exe) on PATH; install Python 3 from python.org to run them";
    return false;
  }
  launcher = found;
  const std::wstring log = results + L"\\python.log";
  const Finished check = runLogged(quoted(launcher) + L" -3 -c \"import sys; print(sys.version)\"",
                                   results, log, 60000);
  std::string output;
  readFile(log, output);
  if (!check.started || check.timedOut || check.exitCode != 0) {
    why = L"py.exe found, but no Python 3 (" + howItEnded(check, 60000) + L"): " +
          lastLines(output, 2);
    return false;
  }
  why = L"Python " + firstLine(fromUtf8(output)) + L" through " + launcher;
  return true;
}

namespace {

// A scenario's output without the driver's notes (its integrity levels, a
// reading of documentation), which the report gives apart: what is left ends
// with the outcome.
std::string withoutNotes(const std::string& output) {
  std::string kept;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    end = end == std::string::npos ? output.size() : end + 1;
    const std::string line = output.substr(start, end - start);
    if (line.rfind("integrity levels: ", 0) != 0 && line.rfind("reading: ", 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

// The one file a part's folder holds that matches `pattern`, or empty.
std::wstring onlyFile(const std::wstring& folder, const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::wstring name = found.cFileName;
  if (::FindNextFileW(find, &found)) name.clear();
  ::FindClose(find);
  return name.empty() ? name : folder + L"\\" + name;
}

// Every scenario that e2e.py lists, each run on its own through `launcher`
// on the part's program.
Counts runEachScenario(const std::wstring& top, const Part& part, const std::wstring& launcher,
                       Report& report) {
  const std::wstring& folder = part.folder;
  const std::wstring& results = part.results;
  const std::wstring tag = L"  " + part.name + L"/e2e: ";
  // Python's output in UTF-8 whatever the console's code page.
  ::SetEnvironmentVariableW(L"PYTHONUTF8", L"1");
  ::SetEnvironmentVariableW(L"PYTHONIOENCODING", L"utf-8");
  const std::wstring driver = quoted(launcher) + L" -3 " + quoted(top + L"\\e2e\\e2e.py");
  const std::wstring listLog = results + L"\\e2e-list.log";
  const Finished listed = runLogged(driver + L" --list", results, listLog, 60000);
  std::string list;
  readFile(listLog, list);
  if (!listed.started || listed.timedOut || listed.exitCode != 0) {
    report.shown(L"    FAILED  e2e.py --list: " + howItEnded(listed, 60000) + L": " +
                 lastLines(list, 3));
    return Counts{.failed = 1};
  }
  const std::vector<std::wstring> scenarios = nonEmptyLines(list);
  if (scenarios.empty()) {
    report.shown(L"    FAILED  e2e.py --list named no scenario");
    return Counts{.failed = 1};
  }

  const std::wstring artifacts = results + L"\\e2e";
  ::CreateDirectoryW(artifacts.c_str(), nullptr);
  const std::wstring arguments = L" --exe " + quoted(folder + L"\\program\\" PERONTA_EXE_NAME) +
                                 L" --probe " + quoted(folder + L"\\probe\\window_probe.exe") +
                                 L" --recorder " +
                                 quoted(folder + L"\\tests\\record_command_line.exe") +
                                 L" --archive " + quoted(onlyFile(folder + L"\\release", L"*.zip"));
  Counts scenarioCounts;
  std::vector<std::wstring> details;
  std::set<std::wstring> integrity;
  std::set<std::wstring> shownLevels;  // "program high, probe high"
  const DWORD timeout = timeoutOr(kScenarioTimeoutMs);
  for (const std::wstring& scenario : scenarios) {
    const std::wstring log = artifacts + L"\\" + scenario + L".log";
    // The driver keeps a scenario's files in a folder of its name inside
    // the one it is given, as under ctest.
    const Finished run = runLogged(
        driver + L" --scenario " + scenario + arguments + L" --artifacts " + quoted(artifacts),
        results, log, timeout);
    integrity.insert(run.integrity);
    std::string output;
    readFile(log, output);
    // What the driver says of the program's and the probe's levels, and
    // of an expectation that documentation silent on it was read for.
    std::wstring reading;
    for (const std::wstring& line : nonEmptyLines(output)) {
      const std::wstring said = L"integrity levels: ";
      const std::wstring read = L"reading: ";
      if (line.rfind(said, 0) == 0) shownLevels.insert(line.substr(said.size()));
      if (line.rfind(read, 0) == 0) reading = line.substr(read.size());
    }
    output = withoutNotes(output);
    if (run.started && !run.timedOut && run.exitCode == 0) {
      ++scenarioCounts.passed;
    } else if (run.started && !run.timedOut && run.exitCode == kScenarioSkipped) {
      ++scenarioCounts.skipped;
      details.push_back(L"    SKIPPED e2e." + scenario + L": " + lastLines(output, 1));
    } else {
      ++scenarioCounts.failed;
      details.push_back(L"    FAILED  e2e." + scenario + L" (" + howItEnded(run, timeout) + L"): " +
                        lastLines(output, 2));
    }
    if (!reading.empty())
      details.push_back(L"    READING e2e." + scenario +
                        L": its expectation is a reading of documentation silent on " + reading +
                        L"; a failure there is a fact about this Windows, not the program");
  }
  std::wstring levels;
  for (const std::wstring& seen : shownLevels) levels += (levels.empty() ? L"" : L"; ") + seen;
  report.shown(tag + countsText(scenarioCounts) + L" (" + std::to_wstring(scenarios.size()) +
               L" scenarios" + integrityText(integrity) + L")");
  if (!levels.empty()) report.shown(L"    integrity levels seen by the scenarios: " + levels);
  for (const std::wstring& detail : details) report.shown(detail);
  return scenarioCounts;
}

}  // namespace

ForegroundLockLifted::ForegroundLockLifted() {
  read_ = ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &before_, 0);
  if (!read_) {
    error_ = ::GetLastError();
    return;
  }
  if (before_ == 0) return;
  pending().store(before_);
  ::SetConsoleCtrlHandler(giveBackOnExit, TRUE);
  lifted_ = set(0);
  if (!lifted_) {
    error_ = ::GetLastError();
    pending().store(kNothingPending);
  }
}

std::wstring ForegroundLockLifted::whyLocked() const {
  if (!read_)
    return L"the foreground lock timeout could not be read (" + errorText(error_) + L")";
  if (before_ == 0 || lifted_) return {};
  return L"the foreground lock timeout is " + milliseconds(before_) +
         L" and Windows refused to set it to 0 (" + errorText(error_) + L")";
}

void ForegroundLockLifted::giveBack() {
  if (pending().exchange(kNothingPending) == kNothingPending) return;
  givenBack_ = set(before_);
  if (!givenBack_) error_ = ::GetLastError();
  ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after_, 0);
  givenBack_ = givenBack_ && after_ == before_;
}

std::wstring ForegroundLockLifted::describe() const {
  const std::wstring head = L"Foreground lock timeout: ";
  if (!read_) return head + L"unreadable (" + errorText(error_) + L"); not changed";
  const std::wstring before = milliseconds(before_);
  if (before_ == 0)
    return head + before + L", which lets any program take the foreground; not changed";
  if (!lifted_)
    return head + before + L"; Windows refused to set it to 0 (" + errorText(error_) +
           L"), so the scenarios that need the foreground were skipped";
  const std::wstring changed = head + before + L"; 0 while the tests ran";
  if (givenBack_) return changed + L"; given back (" + milliseconds(after_) + L" again)";
  return changed + L"; NOT given back (" + errorText(error_) + L", it is " + milliseconds(after_) +
         L" now): sign out and in again to have " + before + L" back";
}

std::wstring ForegroundLockLifted::untouched() {
  DWORD timeout = 0;
  if (!::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0))
    return L"Foreground lock timeout: unreadable (" + errorText(::GetLastError()) +
           L"); not changed, no scenario ran";
  return L"Foreground lock timeout: " + milliseconds(timeout) + L"; not changed, no scenario ran";
}

std::atomic<DWORD>& ForegroundLockLifted::pending() {
  static std::atomic<DWORD> value{kNothingPending};
  return value;
}

bool ForegroundLockLifted::set(DWORD timeout) {
  // As a Windows that refuses the call, for the bundle's own test.
  if (::GetEnvironmentVariableW(L"PERONTA_TEST_REFUSE_FOREGROUND", nullptr, 0) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // 0 for fWinIni: this session only, never the user profile.
  return ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                 reinterpret_cast<void*>(static_cast<ULONG_PTR>(timeout)), 0);
}

BOOL WINAPI ForegroundLockLifted::giveBackOnExit(DWORD) {
  const DWORD before = pending().exchange(kNothingPending);
  if (before != kNothingPending) set(before);
  // The system's own handling then ends the runner.
  return FALSE;
}

std::wstring ForegroundLockLifted::milliseconds(DWORD value) {
  return std::to_wstring(value) + L" ms";
}

Counts runScenarios(const std::wstring& top, const Part& part, const Python& python,
                    const std::optional<ForegroundLockLifted>& lock, const Ci& ci, Report& report) {
  if (!python.found) {
    if (ci.on) {
      report.shown(L"  " + part.name + L"/e2e: FAILED, on CI the window must be tested: " +
                   python.why);
      return Counts{.failed = 1};
    }
    report.shown(L"  " + part.name + L"/e2e: skipped: " + python.why);
    return Counts{.skipped = 1};
  }
  report.shown(L"  " + part.name + L"/e2e: " + python.why);
  // The driver skips what needs the foreground, naming why, and sends no
  // input for it; on CI, a scenario that could not test the window fails.
  const std::wstring locked = lock ? lock->whyLocked() : std::wstring();
  ::SetEnvironmentVariableW(L"PERONTA_FOREGROUND_LOCKED", locked.empty() ? nullptr : locked.c_str());
  const std::wstring required = L"on CI (" + ci.why + L") the window must be tested";
  ::SetEnvironmentVariableW(L"PERONTA_GUI_REQUIRED", ci.on ? required.c_str() : nullptr);
  return runEachScenario(top, part, python.launcher, report);
}

std::wstring giveBackForegroundLock(std::optional<ForegroundLockLifted>& lock, const Ci& ci,
                                    Counts& total, Report& report) {
  if (!lock) return ForegroundLockLifted::untouched();
  lock->giveBack();
  if (lock->leftChanged()) {
    ++total.failed;
    report.shown(L"    FAILED  the foreground lock timeout was not given back");
  }
  // The scenarios skipped what needed the foreground, each at once: once
  // for them all, the run fails on CI.
  const std::wstring locked = lock->whyLocked();
  if (ci.on && !locked.empty()) {
    ++total.failed;
    report.shown(L"    FAILED  on CI (" + ci.why +
                 L") the window must be tested, and the scenarios could not take the "
                 L"foreground: " +
                 locked);
  }
  return lock->describe();
}

}  // namespace runner

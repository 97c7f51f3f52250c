// Runs every test of the unpacked test bundle on the Windows it is started
// on, for each build whose part it holds and this Windows can run (x64\ and
// x86\): each GoogleTest program in the part's tests\, then the end-to-end
// scenarios of e2e\ on the part's program, through Python's py launcher when
// there is one. Writes test-report.txt beside itself and ends with the one
// line "N passed, N failed, N skipped"; the exit code is 1 when anything
// failed.
//
//   test_runner.exe [--ci] [part...]    part: x64 or x86 for that build
//                                       alone; a program's name without
//                                       .exe, or e2e
//
// On CI (--ci, or GITHUB_ACTIONS=true as GitHub Actions sets it) a run
// that could not test the window fails; elsewhere that is a skip.
//
// Everything it writes goes into its own folder (results\ and the report);
// the programs it runs keep their scratch files in %TEMP%. When scenarios
// will run it sets the session's foreground lock timeout to 0 before the
// first test, and gives back what it found; the report says whether it did. It is a 32-bit
// program, so that it runs on every Windows.
//
// This file holds main() and its loop over the parts; the report, the
// processes, the test programs, the scenarios and the system each have a
// unit of their own beside it.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/bundle/processes.h"
#include "tests/bundle/report.h"
#include "tests/bundle/scenarios.h"
#include "tests/bundle/system_info.h"
#include "tests/bundle/test_programs.h"

using namespace runner;

namespace {

// Each part asked for by name that the bundle does not have: a failure, so
// that a mistyped name is not a run of nothing that passes.
Counts unknownParts(const std::vector<std::wstring>& parts,
                    const std::vector<std::wstring>& programs, Report& report) {
  Counts missing;
  for (const std::wstring& part : parts) {
    if (part == L"e2e" || std::find(programs.begin(), programs.end(), part) != programs.end())
      continue;
    ++missing.failed;
    report.shown(L"    FAILED  no such part: " + part);
  }
  return missing;
}

std::wstring utcNow() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  wchar_t text[64];
  std::swprintf(text, 64, L"%04u-%02u-%02u %02u:%02u:%02u UTC", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = ownFolder();
  const std::vector<std::wstring> builds = {L"x64", L"x86"};
  std::vector<std::wstring> parts;  // programs and e2e, of the builds asked for
  std::vector<std::wstring> buildsAsked;
  bool ciAsked = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring part = argv[i];
    if (part == L"--ci") {
      ciAsked = true;
      continue;
    }
    (std::find(builds.begin(), builds.end(), part) != builds.end() ? buildsAsked : parts)
        .push_back(part);
  }
  const Ci ci = ciOf(ciAsked);
  const auto wanted = [&](const std::wstring& part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };

  Report report;
  report.line(L"Test report of " PERONTA_TEST_BUNDLE_FOLDER);
  report.line(L"Run: " + utcNow() + L", in " + folder);
  describeSystem(report);
  report.line(ciText(ci));
  report.line(L"");
  const std::wstring results = folder + L"\\results";
  if (!::CreateDirectoryW(results.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    say(L"cannot make " + results + L" (" + errorText(::GetLastError()) + L")");
    say(L"0 passed, 1 failed, 0 skipped");
    return 1;
  }

  BOOL wow64 = FALSE;
  const USHORT machine = nativeMachine(wow64);
  Counts total;
  // Python is looked for first, and the foreground lock lifted before the
  // first test when scenarios will run: Windows lets only a process that may
  // set the foreground change the timeout, and each test that runs before
  // may make that less likely (a window of its own in front).
  Python python;
  std::optional<ForegroundLockLifted> lock;
  if (wanted(L"e2e")) {
    python.found = findPython(results, python.launcher, python.why);
    if (python.found) lock.emplace();
  }
  std::vector<std::wstring> programsSeen;
  std::vector<std::wstring> notRun;  // "x64 (why)", said again beside the summary
  report.shown(L"Results (each program's output is in results\\):");
  for (const std::wstring& build : builds) {
    if (!buildsAsked.empty() &&
        std::find(buildsAsked.begin(), buildsAsked.end(), build) == buildsAsked.end())
      continue;
    Part part{build, folder + L"\\" + build, results + L"\\" + build, {}};
    if (build == L"x64" && !x64Runs(machine)) part.whyNot = x64Refused(machine);
    std::vector<std::wstring> programs = testPrograms(part.folder);
    programsSeen.insert(programsSeen.end(), programs.begin(), programs.end());
    if (!part.whyNot.empty()) {
      ++total.skipped;
      report.shown(L"  " + build + L": skipped: " + part.whyNot);
      notRun.push_back(build + L" part (" + part.whyNot + L")");
      continue;
    }
    if (programs.empty()) {
      ++total.failed;
      report.shown(L"    FAILED  no test program in " + part.folder + L"\\tests");
    }
    ::CreateDirectoryW(part.results.c_str(), nullptr);
    for (const std::wstring& name : programs) {
      if (wanted(name)) total.add(runTestProgram(part, name, report));
    }
    if (wanted(L"e2e")) total.add(runScenarios(folder, part, python, lock, ci, report));
  }
  const std::wstring lockLine = giveBackForegroundLock(lock, ci, total, report);
  total.add(unknownParts(parts, programsSeen, report));

  report.line(lockLine);
  report.line(L"");
  for (const std::wstring& build : notRun) report.shown(L"Not run: the " + build);
  const std::wstring summary = countsText(total);
  report.line(summary);
  const std::wstring reportPath = folder + L"\\test-report.txt";
  if (!report.writeTo(reportPath)) {
    say(L"cannot write " + reportPath + L" (" + errorText(::GetLastError()) + L")");
    ++total.failed;
    say(countsText(total));
    return 1;
  }
  say(L"Report: " + reportPath);
  say(summary);
  return total.failed == 0 ? 0 : 1;
}

// The end-to-end scenarios of e2e\ on a part's program, through Python's py
// launcher, with the foreground lock lifted while they run.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "tests/bundle/part.h"
#include "tests/bundle/report.h"

namespace runner {

// Windows refuses SetForegroundWindow to a process that may not set the
// foreground until the foreground lock timeout after the user's last input
// has passed, and every SendInput is such input: with the hosted runner's
// own console in front, a scenario's new program would stay behind it. So
// the timeout is 0 while the run's tests run, for this session only (the user
// profile is not written), and given back afterwards; also when the runner
// is ended from its console (Ctrl+C, the window closed, sign-out).
class ForegroundLockLifted {
 public:
  ForegroundLockLifted();
  ~ForegroundLockLifted() { giveBack(); }
  ForegroundLockLifted(const ForegroundLockLifted&) = delete;
  ForegroundLockLifted& operator=(const ForegroundLockLifted&) = delete;

  // Sets the timeout back to what it was, once.
  void giveBack();

  // Whether a setting the run changed is still changed.
  bool leftChanged() const { return lifted_ && !givenBack_; }

  // The report's line, once given back.
  std::wstring describe() const;

  // Why no window of the run may take the foreground (the timeout is not 0
  // and could not be set to 0), or empty.
  std::wstring whyLocked() const;

  // The line when no scenario ran, and nothing was changed.
  static std::wstring untouched();

 private:
  static constexpr DWORD kNothingPending = MAXDWORD;

  // The value to give back when the runner is ended, as the console handler
  // runs on a thread of its own.
  static std::atomic<DWORD>& pending();

  static bool set(DWORD timeout);
  static BOOL WINAPI giveBackOnExit(DWORD);
  static std::wstring milliseconds(DWORD value);

  DWORD before_ = 0;
  DWORD after_ = 0;
  bool read_ = false;
  bool lifted_ = false;
  bool givenBack_ = false;
  DWORD error_ = 0;
};

// Whether the run is on CI, and why it is taken for one: GitHub Actions sets
// GITHUB_ACTIONS to true, and --ci asks for it anywhere. There a run that
// could not test the window (no Python, a foreground lock Windows kept, a
// scenario refused the foreground or without Pillow) fails, saying why: a
// check that cannot fail would pass a run that tested nothing. On a
// person's PC each of them is a skip with its reason.
struct Ci {
  bool on = false;
  std::wstring why;  // "GITHUB_ACTIONS is true", "--ci"
};
Ci ciOf(bool asked);

// The report's line on it.
std::wstring ciText(const Ci& ci);

// Python 3 through the py launcher: found, or why not; the check's output
// goes into `results`.
struct Python {
  bool found = false;
  std::wstring launcher;
  std::wstring why;
};
bool findPython(const std::wstring& results, std::wstring& launcher, std::wstring& why);

// A part's scenarios through Python's py launcher, or their skip when there
// is none (a failure on CI). `lock` is the foreground lock as the run's
// start left it.
Counts runScenarios(const std::wstring& top, const Part& part, const Python& python,
                    const std::optional<ForegroundLockLifted>& lock, const Ci& ci, Report& report);

// Gives the foreground lock timeout back once the scenarios of every part
// have run, and the report's line on it; a timeout left changed fails the
// run, and so does, on CI, one that Windows kept.
std::wstring giveBackForegroundLock(std::optional<ForegroundLockLifted>& lock, const Ci& ci,
                                    Counts& total, Report& report);

}  // namespace runner

// Starting a program with its output in a log, to its end or a timeout,
// and what the report says of how it ended; reading files back.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "tests/helpers/integrity_level.h"

namespace runner {

struct Finished {
  bool started = false;
  DWORD startError = 0;
  bool timedOut = false;
  DWORD exitCode = 0;
  std::wstring integrity;  // the process' integrity level, as integrityLevelOf() names it
};

// The two system calls of runLogged whose effect Wine does not show, so that
// a test can stand in for them: Wine hands a program its standard handles
// whatever the handle list holds, and runs every process of a prefix at the
// one integrity level.
struct ProcessCalls {
  decltype(&::UpdateProcThreadAttribute) updateAttribute = ::UpdateProcThreadAttribute;
  std::wstring (*integrityOf)(HANDLE process) = integrityLevelOf;
};

// Runs a command line in `folder` with its output in `logPath`, to its end
// or the timeout; a job holds whatever it starts, so a timeout ends all.
Finished runLogged(const std::wstring& commandLine, const std::wstring& folder,
                   const std::wstring& logPath, DWORD timeoutMs,
                   const ProcessCalls& calls = {});

// PERONTA_TEST_TIMEOUT, in seconds, stands for either bound when set: more
// for a slow machine, a few for the bundle's own test.
DWORD timeoutOr(DWORD standardMs);

// "; integrity level high", or the levels seen; nothing when none was read.
std::wstring integrityText(std::set<std::wstring> levels);

std::wstring howItEnded(const Finished& finished, DWORD timeoutMs);

// The folder that holds the runner.
std::wstring ownFolder();

// The whole file, which another program may still have open.
bool readFile(const std::wstring& path, std::string& bytes);

std::wstring quoted(const std::wstring& path);

}  // namespace runner

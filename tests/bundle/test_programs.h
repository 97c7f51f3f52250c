// The GoogleTest programs of a part: found in its tests\ folder, each run
// and counted from the XML report it writes.
#pragma once

#include <string>
#include <vector>

#include "tests/bundle/part.h"
#include "tests/bundle/report.h"

namespace runner {

// The names, without .exe, of the part's *_tests.exe, sorted.
std::vector<std::wstring> testPrograms(const std::wstring& folder);

// One GoogleTest program, counted test by test from its XML report. A
// program that leaves no report, runs no test, or ends with an exit code
// that its report does not explain counts one failure more.
Counts runTestProgram(const Part& part, const std::wstring& name, Report& report);

}  // namespace runner

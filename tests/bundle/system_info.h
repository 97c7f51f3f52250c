// What the system is, for the report's head: Windows' version, the machine
// and WOW64, the account's elevation, UAC and the display; and whether this
// Windows runs the x64 part.
#pragma once

#include <windows.h>

#include <string>

#include "tests/bundle/report.h"

namespace runner {

// Whether this Windows runs x64 programs: a 64-bit x64 Windows does, and
// Windows 11 on ARM emulates them; a 32-bit Windows cannot.
bool x64Runs(USHORT nativeMachine);

// Why this Windows does not run the x64 part.
std::wstring x64Refused(USHORT nativeMachine);

// The system's own machine: IsWow64Process2 where there is one (Windows 10
// 1511 and later), else what GetNativeSystemInfo says; and whether this
// 32-bit program runs under WOW64.
USHORT nativeMachine(BOOL& wow64);

// The report's lines on the system, one for each of the above.
void describeSystem(Report& report);

}  // namespace runner

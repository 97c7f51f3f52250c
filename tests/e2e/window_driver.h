// What a user does to the program, done through the system rather than
// through the display server: window_probe's actions (see window_probe.cpp).
#pragma once

#include <windows.h>

#include <string>

namespace window_driver {

// Exit codes of an action, as the probe's own.
inline constexpr int kDone = 0;
inline constexpr int kUsage = 2;
inline constexpr int kNotDone = 3;

// Runs the action named by argv[1] ("--keys", "--click", ...); kUsage when
// argv[1] names none. Writes JSON to `out` (or standard output) where the
// action has something to say.
int run(int argc, wchar_t** argv, bool (*writeOut)(const std::wstring&, const std::string&));

bool isAction(const wchar_t* name);

}  // namespace window_driver

// For what is not a DialogFailure: a fixed message that needs no memory, then
// the end of the process with exit code 1, as the fatal report does.
#pragma once

#include <windows.h>

[[noreturn]] void exitWithFatalMessage(HWND owner, const wchar_t* text) noexcept;

// Call only inside a catch block: names the exception being handled (out of
// memory, or anything else) and ends the process.
[[noreturn]] void exitOnCurrentException(HWND owner) noexcept;

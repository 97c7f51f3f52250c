// The system's own words for an error code, and the code, for the user to
// look up: "指定されたファイルが見つかりません。 (エラー 2)".
#pragma once

#include <windows.h>

#include <string>

std::u16string describeSystemError(DWORD error);

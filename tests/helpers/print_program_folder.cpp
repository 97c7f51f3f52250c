// Prints programFolder() as UTF-8 on standard output; run from a copy placed
// in the folder under test. Exit code 2 when it raised a failure.
#include <windows.h>

#include <string>

#include "platform/wide_text.h"
#include "platform/tests/test_platform.h"

int wmain() {
  std::u16string folder;
  try {
    folder = TestPlatform().programFolder();
  } catch (const DialogFailure&) {
    return 2;
  }
  std::string bytes(folder.size() * 3, '\0');
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide(folder), static_cast<int>(folder.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(size), &written,
              nullptr);
  return 0;
}

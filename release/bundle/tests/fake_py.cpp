// Stands in for Python's py launcher under Wine, which has no Python: it
// answers the runner's questions and plays three scenarios, one that
// passes, one that fails and one that skips (77); with PERONTA_FAKE_PY_HANGS
// set, the one that fails never ends instead. A scenario fails too when a
// path the runner hands on names no file. Each says first what the
// foreground lock timeout is while it runs.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"-3" && std::wstring(argv[2]) == L"-c") {
    std::puts("3.99.0 (the fake py of the bundle's test)");
    return 0;
  }
  if (argc < 3 || std::wstring(argv[1]) != L"-3" || !exists(argv[2])) {
    std::puts("fake py: wanted -3 and an existing e2e.py");
    return 2;
  }
  if (argc == 4 && std::wstring(argv[3]) == L"--list") {
    std::puts("passes\nfails\nskips");
    return 0;
  }
  std::wstring scenario;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--scenario") {
      scenario = argv[i + 1];
    } else if (option == L"--exe" || option == L"--probe" || option == L"--recorder" ||
               option == L"--archive") {
      if (!exists(argv[i + 1])) {
        std::printf("FAILED: %ls names no file: %ls\n", option.c_str(), argv[i + 1]);
        return 1;
      }
    } else if (option != L"--artifacts") {
      std::printf("FAILED: unknown option %ls\n", option.c_str());
      return 1;
    }
  }
  DWORD lock = 0;
  if (::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lock, 0))
    std::printf("foreground lock timeout: %lu ms\n", lock);
  std::fflush(stdout);
  if (scenario == L"passes") {
    std::puts("passed passes");
    return 0;
  }
  if (scenario == L"skips") {
    std::puts("skipped: on purpose");
    return 77;
  }
  while (::GetEnvironmentVariableW(L"PERONTA_FAKE_PY_HANGS", nullptr, 0) != 0) ::Sleep(INFINITE);
  std::puts("FAILED fails: on purpose");
  return 1;
}

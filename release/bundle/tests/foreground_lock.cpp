// Prints the session's foreground lock timeout in milliseconds; given a
// number, sets it to that first (for this session only). The bundle's test
// sets one before a run and reads it afterwards, to see the runner give back
// what it changed.
//
//   foreground_lock.exe [MILLISECONDS]
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc == 2) {
    const DWORD timeout = std::wcstoul(argv[1], nullptr, 10);
    if (!::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                 reinterpret_cast<void*>(static_cast<ULONG_PTR>(timeout)), 0)) {
      std::printf("cannot set it: error %lu\n", ::GetLastError());
      return 1;
    }
  }
  DWORD timeout = 0;
  if (!::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0)) {
    std::printf("cannot read it: error %lu\n", ::GetLastError());
    return 1;
  }
  std::printf("%lu\n", timeout);
  return 0;
}

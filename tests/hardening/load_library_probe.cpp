// The control for the planting test: loads DLLs by bare name, as a careless
// program would, and prints the path of each that it got (UTF-8). The fakes
// beside this program must be what it gets, or the test that the real
// program never loads them would prove nothing.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: load_library_probe NAME.dll...\n", stderr);
    return 3;
  }
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    HMODULE module = ::LoadLibraryW(argv[i]);
    if (!module) {
      std::printf("not loaded: error %lu\n", ::GetLastError());
      ++failed;
      continue;
    }
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    std::string utf8(length * 3 + 1, '\0');
    utf8.resize(::WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr));
    std::printf("%s\n", utf8.c_str());
  }
  return failed ? 1 : 0;
}

// A stand-in for a DLL that someone planted beside the program: when any
// process loads it, it appends that process's command line (UTF-16) to
// "<its own path>.loaded", so a test can tell that it was loaded and by whom.
#include <windows.h>

#include <iterator>
#include <string>

#include "platform/unique_handle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH * 4] = {};
  const DWORD length = ::GetModuleFileNameW(self, path, static_cast<DWORD>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return TRUE;
  const std::wstring marker = std::wstring(path, length) + L".loaded";
  const UniqueFile file(::CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) {
    const std::wstring line = std::wstring(::GetCommandLineW()) + L"\n";
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)),
                &written, nullptr);
  }
  return TRUE;
}

#ifdef FAKE_VERSION_API
// Wine's own user32 imports these from version.dll, so a fake of that name
// must have them or every program fails to start. They answer as for a file
// without a version block.
extern "C" __declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD handle) {
  if (handle) *handle = 0;
  ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}
extern "C" __declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
  ::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}
extern "C" __declspec(dllexport) BOOL WINAPI
    VerQueryValueW(LPCVOID, LPCWSTR, LPVOID* value, PUINT length) {
  if (value) *value = nullptr;
  if (length) *length = 0;
  return FALSE;
}
#endif

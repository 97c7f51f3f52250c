// Reads what the system is: its version (from ntdll and the registry), its
// machine, the account's token, UAC's policy, the display's scaling and the
// code pages.
#include "tests/bundle/system_info.h"

#include <vector>

#include "platform/unique_handle.h"

namespace runner {

namespace {

// A function of a system DLL that older systems (or Windows itself) lack.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(module), name);
  // Through the type that stands for any function, which the cast allows.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using SetThreadDpiAwarenessContextCall = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForSystemCall = UINT(WINAPI*)();
using IsWow64Process2Call = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
using WineGetVersionCall = const char*(CDECL*)();

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t value[512];
  DWORD size = sizeof value;
  // The 64-bit view: this program is 32-bit.
  if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value,
                     &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

bool registryNumber(HKEY root, const wchar_t* key, const wchar_t* name, DWORD& number) {
  DWORD size = sizeof number;
  return ::RegGetValueW(root, key, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &number,
                        &size) == ERROR_SUCCESS;
}

std::wstring windowsName(const OSVERSIONINFOEXW& version) {
  const DWORD build = version.dwBuildNumber;
  if (version.dwMajorVersion != 10) {
    return L"Windows " + std::to_wstring(version.dwMajorVersion) + L"." +
           std::to_wstring(version.dwMinorVersion);
  }
  if (version.wProductType == VER_NT_WORKSTATION) {
    return build >= 22000 ? L"Windows 11" : L"Windows 10";
  }
  if (build >= 26100) return L"Windows Server 2025";
  if (build >= 20348) return L"Windows Server 2022";
  if (build >= 17763) return L"Windows Server 2019";
  if (build >= 14393) return L"Windows Server 2016";
  return L"Windows Server";
}

std::wstring machineName(USHORT machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return L"64-bit (x64)";
    case IMAGE_FILE_MACHINE_ARM64:
      return L"64-bit (ARM64)";
    case IMAGE_FILE_MACHINE_I386:
      return L"32-bit (x86)";
  }
  return L"machine 0x" + std::to_wstring(machine);
}

// The display as the scenarios meet it: the program has no DPI manifest, so
// at more than 96 dpi Windows scales its window, and a screenshot's pixels
// and the driver's coordinates are no longer the window's own. Read from a
// thread that is aware of DPI, since an unaware one is told 96 (Microsoft
// Learn, GetDpiForSystem); where there is no such call (before Windows 10
// 1607), from the screen's device context.
std::wstring displayText() {
  const auto setAwareness = systemFunction<SetThreadDpiAwarenessContextCall>(
      L"user32.dll", "SetThreadDpiAwarenessContext");
  const auto dpiForSystem = systemFunction<GetDpiForSystemCall>(L"user32.dll", "GetDpiForSystem");
  const DPI_AWARENESS_CONTEXT previous =
      setAwareness ? setAwareness(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE) : nullptr;
  UINT dpi = 0;
  std::wstring how = L"GetDpiForSystem";
  if (dpiForSystem && previous) {
    dpi = dpiForSystem();
  } else {
    how = L"GetDeviceCaps";
    const HDC screen = ::GetDC(nullptr);
    if (screen) {
      dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSX));
      ::ReleaseDC(nullptr, screen);
    }
  }
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  const int monitors = ::GetSystemMetrics(SM_CMONITORS);
  if (previous) setAwareness(previous);
  std::wstring scaling = L"scaling unknown";
  if (dpi != 0) {
    scaling = std::to_wstring(dpi) + L" dpi (" + std::to_wstring((dpi * 100 + 48) / 96) + L" %)";
    if (dpi != 96)
      scaling += L", at which Windows scales the program: it declares no DPI awareness";
  }
  std::wstring line = L"Display: " + std::to_wstring(width) + L" x " + std::to_wstring(height) +
                      L" pixels, " + scaling + L", by " + how;
  if (monitors > 1)
    line += L"; " + std::to_wstring(monitors) + L" monitors, the primary one's size";
  return line;
}

// The code pages that text without a mark is read in (Data.txt's ANSI,
// a console's OEM), and the system locale that chooses them ("Language for
// non-Unicode programs").
std::wstring codePagesText() {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
  if (::GetSystemDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) == 0)
    ::lstrcpyW(locale, L"unknown");
  return L"Code pages: ANSI " + std::to_wstring(::GetACP()) + L", OEM " +
         std::to_wstring(::GetOEMCP()) + L"; system locale " + locale;
}

// The temporary folder, where the tests keep their scratch files: GitHub's
// hosted runner gives it in its 8.3 form (C:\Users\RUNNER~1\...), which
// the shell names by its long name, so the tests name their folders so too.
std::wstring temporaryFolderText() {
  const std::wstring head = L"Temporary folder: ";
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH)
    return head + L"unknown (" + errorText(::GetLastError()) + L")";
  const std::wstring given(temp, length);
  std::vector<wchar_t> full(32768);
  const DWORD fullLength = ::GetLongPathNameW(temp, full.data(), static_cast<DWORD>(full.size()));
  if (fullLength == 0 || fullLength >= full.size())
    return head + given + L" (its long form unknown: " + errorText(::GetLastError()) + L")";
  const std::wstring longForm(full.data(), fullLength);
  if (longForm == given) return head + given;
  return head + given + L", the 8.3 form of " + longForm;
}

}  // namespace

bool x64Runs(USHORT nativeMachine) {
  if (nativeMachine == IMAGE_FILE_MACHINE_AMD64) return true;
  if (nativeMachine != IMAGE_FILE_MACHINE_ARM64) return false;
  using GuestSupported = HRESULT(WINAPI*)(USHORT, BOOL*);
  const auto supported =
      systemFunction<GuestSupported>(L"kernel32.dll", "IsWow64GuestMachineSupported");
  BOOL runs = FALSE;
  return supported && SUCCEEDED(supported(IMAGE_FILE_MACHINE_AMD64, &runs)) && runs;
}

std::wstring x64Refused(USHORT nativeMachine) {
  return nativeMachine == IMAGE_FILE_MACHINE_I386
             ? L"a 32-bit Windows runs no 64-bit program"
             : L"this Windows on " + machineName(nativeMachine) + L" does not emulate x64";
}

USHORT nativeMachine(BOOL& wow64) {
  USHORT processMachine = 0;
  USHORT native = 0;
  const auto isWow64Process2 =
      systemFunction<IsWow64Process2Call>(L"kernel32.dll", "IsWow64Process2");
  wow64 = FALSE;
  if (isWow64Process2 && isWow64Process2(::GetCurrentProcess(), &processMachine, &native)) {
    wow64 = processMachine != IMAGE_FILE_MACHINE_UNKNOWN;
    return native;
  }
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? IMAGE_FILE_MACHINE_AMD64
         : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? IMAGE_FILE_MACHINE_ARM64
                                                                         : IMAGE_FILE_MACHINE_I386;
}

void describeSystem(Report& report) {
  const auto wineVersion = systemFunction<WineGetVersionCall>(L"ntdll.dll", "wine_get_version");
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  const auto rtlGetVersion = systemFunction<RtlGetVersionCall>(L"ntdll.dll", "RtlGetVersion");
  if (rtlGetVersion) rtlGetVersion(&version);

  const wchar_t* current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  std::wstring line = L"Windows: " + windowsName(version) + L", version " +
                      std::to_wstring(version.dwMajorVersion) + L"." +
                      std::to_wstring(version.dwMinorVersion) + L"." +
                      std::to_wstring(version.dwBuildNumber);
  DWORD revision = 0;
  if (registryNumber(HKEY_LOCAL_MACHINE, current, L"UBR", revision))
    line += L"." + std::to_wstring(revision);
  for (const wchar_t* name : {L"DisplayVersion", L"EditionID", L"ProductName"}) {
    const std::wstring value = registryText(HKEY_LOCAL_MACHINE, current, name);
    if (!value.empty()) line += std::wstring(L"; ") + name + L" " + value;
  }
  report.line(line);
  report.line(wineVersion ? L"Wine: yes, " + fromUtf8(wineVersion()) +
                                L" (not a real Windows: what Wine does not show is not tested)"
                          : L"Wine: no");

  // Which system, and how each build's programs run on it.
  BOOL wow64 = FALSE;
  const USHORT nativeMachine = runner::nativeMachine(wow64);
  report.line(L"System: " + machineName(nativeMachine) + L"; the x86 test programs are 32-bit, " +
              (wow64 ? L"running under WOW64" : L"not under WOW64 (a 32-bit Windows)") +
              L"; the x64 ones " +
              (x64Runs(nativeMachine) ? L"run natively"
                                      : L"cannot run here (" + x64Refused(nativeMachine) + L")"));

  // The account: elevated or not, and an administrator or not.
  bool elevated = false;
  HANDLE token = nullptr;  // owned below, once opened
  std::wstring account = L"Account: ";
  wchar_t user[256];
  DWORD userLength = 256;
  if (::GetUserNameW(user, &userLength)) account += std::wstring(user) + L"; ";
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const UniqueKernelHandle ownedToken(token);
    TOKEN_ELEVATION elevation{};
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool knowsElevation =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                   0, 0, 0, 0, 0, &administrators)) {
      ::CheckTokenMembership(nullptr, administrators, &member);
      ::FreeSid(administrators);
    }
    elevated = knowsElevation && elevation.TokenIsElevated;
    account += !knowsElevation             ? L"elevation unknown"
               : elevation.TokenIsElevated ? L"elevated"
                                           : L"not elevated";
    account += type == TokenElevationTypeFull      ? L" (full token of an administrator)"
               : type == TokenElevationTypeLimited ? L" (limited token of an administrator)"
                                                   : L" (no split token)";
    account += member ? L"; in Administrators" : L"; not in Administrators (as this token runs)";
  } else {
    account += L"token unreadable (" + errorText(::GetLastError()) + L")";
  }
  report.line(account);

  const wchar_t* policies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  DWORD enableLua = 0;
  std::wstring uac = L"UAC: ";
  bool promptOff = false;
  if (registryNumber(HKEY_LOCAL_MACHINE, policies, L"EnableLUA", enableLua)) {
    uac += (enableLua ? L"on" : L"off") + std::wstring(L" (EnableLUA = ") +
           std::to_wstring(enableLua) + L")";
    promptOff = enableLua == 0;
    DWORD consent = 0;
    if (registryNumber(HKEY_LOCAL_MACHINE, policies, L"ConsentPromptBehaviorAdmin", consent)) {
      uac += L"; ConsentPromptBehaviorAdmin = " + std::to_wstring(consent);
      promptOff = promptOff || consent == 0;  // elevate without prompting
    }
  } else {
    uac += L"EnableLUA not set";
  }
  // An elevated account that is never prompted starts nothing that asks
  // for elevation: the program's path through the prompt is not met here.
  if (elevated && promptOff)
    uac += L"; elevated with no prompt, so the elevation prompt's path was not exercised "
           L"here (its stand-in tests ran)";
  report.line(uac);

  // Paths past MAX_PATH work only where LongPathsEnabled is 1 (and the
  // program says it is aware of long paths); Windows 11 comes with 0.
  DWORD longPaths = 0;
  report.line(registryNumber(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                             L"LongPathsEnabled", longPaths)
                  ? L"Long paths: LongPathsEnabled = " + std::to_wstring(longPaths)
                  : std::wstring(L"Long paths: LongPathsEnabled not set (as 0)"));
  report.line(temporaryFolderText());
  report.line(displayText());
  report.line(codePagesText());
}

}  // namespace runner

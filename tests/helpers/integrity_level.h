// The integrity level of a process, as the bundle's report and the e2e
// driver name it. SendInput reaches no window of a process at a higher level
// (User Interface Privilege Isolation), so the scenarios need the program and
// the probe at the same one.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/unique_handle.h"

inline std::wstring integrityLevelOf(HANDLE process) {
  HANDLE token = nullptr;  // owned below, once opened
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
    return L"unknown (error " + std::to_wstring(::GetLastError()) + L")";
  const UniqueKernelHandle ownedToken(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  std::vector<unsigned char> label(size);
  if (size == 0 || !::GetTokenInformation(token, TokenIntegrityLevel, label.data(), size, &size))
    return L"unknown (error " + std::to_wstring(::GetLastError()) + L")";
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
  const DWORD level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
  switch (level) {
    case SECURITY_MANDATORY_UNTRUSTED_RID:
      return L"untrusted";
    case SECURITY_MANDATORY_LOW_RID:
      return L"low";
    case SECURITY_MANDATORY_MEDIUM_RID:
      return L"medium";
    case SECURITY_MANDATORY_MEDIUM_RID + 0x100:  // medium plus, which winnt.h here lacks
      return L"medium plus";
    case SECURITY_MANDATORY_HIGH_RID:
      return L"high";
    case SECURITY_MANDATORY_SYSTEM_RID:
      return L"system";
  }
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%04lX", static_cast<unsigned long>(level));
  return text;
}

// The system's own words for an error code.
#include "platform/system_error.h"

#include "platform/wide_text.h"

std::u16string describeSystemError(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string description = length ? fromWide(text, length) : std::u16string();
  ::LocalFree(text);
  while (!description.empty() &&
         (description.back() == u'\r' || description.back() == u'\n' || description.back() == u' '))
    description.pop_back();
  if (!description.empty()) description += u" ";
  const std::string code = std::to_string(error);
  return description + u"(エラー " + std::u16string(code.begin(), code.end()) + u")";
}

// Paths of MAX_PATH characters and more, in the "\\?\" form Windows opens.
#include "platform/extended_length_path.h"

#include <windows.h>

#include "platform/wide_text.h"

std::u16string extendedLengthPath(const std::u16string& path) {
  if (path.size() < MAX_PATH || path.starts_with(u"\\\\?\\")) return path;
  // Room for the "\\?\UNC\" in front, so the full path is written in place.
  constexpr std::size_t kPrefix = 8;
  std::u16string full(kPrefix + path.size() + 1, u'\0');
  for (;;) {
    const auto room = static_cast<DWORD>(full.size() - kPrefix);
    const DWORD length = ::GetFullPathNameW(
        wide(path), room, reinterpret_cast<wchar_t*>(full.data() + kPrefix), nullptr);
    if (length == 0) return path;
    if (length < room) {
      full.resize(kPrefix + length);
      break;
    }
    full.resize(kPrefix + length + 1);
  }
  if (full.compare(kPrefix, 2, u"\\\\") == 0)
    full.replace(0, kPrefix + 2, u"\\\\?\\UNC\\");
  else
    full.replace(0, kPrefix, u"\\\\?\\");
  return full;
}

#include "platform/extended_length_path.h"

#include <vector>

#include "platform/windows_platform.h"

std::u16string extendedLengthPath(const std::u16string& path) {
  if (path.size() < MAX_PATH || path.starts_with(u"\\\\?\\")) return path;
  std::vector<wchar_t> full(path.size() + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length + 1);
  }
  std::u16string fullPath = fromWide(full.data(), full.size());
  if (fullPath.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + fullPath.substr(2);
  return u"\\\\?\\" + fullPath;
}

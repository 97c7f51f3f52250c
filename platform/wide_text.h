// UTF-16 text as Windows wants it; wchar_t is 16 bits there.
#pragma once

#include <cstddef>
#include <string>

inline const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline std::u16string fromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// UTF-16 text as a file's bytes, for the reading tests.
#pragma once

#include <string>
#include <string_view>

// UTF-16 text as the bytes of a file, after its byte-order mark.
inline std::string utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// The same with the mark, as Notepad saves UTF-16 LE and BE.
inline std::string utf16le(std::u16string_view text) {
  return "\xFF\xFE" + utf16Bytes(text, false);
}
inline std::string utf16be(std::u16string_view text) { return "\xFE\xFF" + utf16Bytes(text, true); }

// Just enough JSON for the probe's reports. The caller writes the commas; the
// writer escapes strings and turns UTF-16 into UTF-8.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class JsonWriter {
 public:
  const std::string& text() const { return text_; }

  JsonWriter& raw(std::string_view json) {
    text_ += json;
    return *this;
  }
  JsonWriter& key(std::string_view name) {
    text_ += '"';
    text_ += name;
    text_ += "\":";
    return *this;
  }
  JsonWriter& number(long long value) {
    text_ += std::to_string(value);
    return *this;
  }
  JsonWriter& boolean(bool value) {
    text_ += value ? "true" : "false";
    return *this;
  }
  JsonWriter& null() {
    text_ += "null";
    return *this;
  }
  // Window handles as numbers, so that a report can refer to another window.
  JsonWriter& handle(HWND window) {
    return number(static_cast<long long>(reinterpret_cast<std::uintptr_t>(window)));
  }
  JsonWriter& string(std::wstring_view value) {
    text_ += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
      const wchar_t c = value[i];
      if (c == L'"' || c == L'\\') {
        text_ += '\\';
        text_ += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        text_ += escaped;
      } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
                 value[i + 1] <= 0xDFFF) {
        appendCode(0x10000 + ((c - 0xD800) << 10) + (value[i + 1] - 0xDC00));
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        appendCode(0xFFFD);  // a lone surrogate
      } else {
        appendCode(c);
      }
    }
    text_ += '"';
    return *this;
  }

 private:
  void appendCode(unsigned code) {
    if (code < 0x80) {
      text_ += static_cast<char>(code);
    } else if (code < 0x800) {
      text_ += static_cast<char>(0xC0 | (code >> 6));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text_ += static_cast<char>(0xE0 | (code >> 12));
      text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text_ += static_cast<char>(0xF0 | (code >> 18));
      text_ += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text_ += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text_ += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string text_;
};

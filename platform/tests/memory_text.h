// Text files in memory, for the tests of the line reading and of what reads
// lines: bytes as a source, lines joined again, UTF-8 decoded by hand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/line_splitter.h"
#include "platform/text_lines.h"

inline std::u16string decodeUtf8(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= bytes.size()) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

// `pairs` entries "name<k>" / "cmd<k>", each line ended by `lineEnd`.
inline std::string numberedPairs(int pairs, const char* lineEnd = "\r\n") {
  std::string bytes;
  for (int k = 0; k < pairs; ++k) {
    const std::string number = std::to_string(k);
    bytes.append("name").append(number).append(lineEnd);
    bytes.append("cmd").append(number).append(lineEnd);
  }
  return bytes;
}

// A line's pieces joined again, for tests that look at whole lines.
class JoinedLine final : public LinePieces {
 public:
  void append(std::string_view piece, std::uint64_t) override { bytes.append(piece); }
  std::string bytes;
};

inline std::string readJoinedLine(LineSplitter& lines) {
  JoinedLine line;
  lines.readLine(line);
  return std::move(line.bytes);
}

class MemoryByteSource : public RewindableByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size() - position_);
    bytes_.copy(buffer, n, position_);
    position_ += n;
    return n;
  }
  void rewind() override { position_ = 0; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

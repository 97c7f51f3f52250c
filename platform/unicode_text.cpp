// UTF-8 and UTF-16 decoded as Notepad decodes them.
#include "platform/unicode_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

char16_t* putUtf16(char32_t codePoint, char16_t* out) {
  if (codePoint < 0x10000) {
    *out++ = static_cast<char16_t>(codePoint);
    return out;
  }
  codePoint -= 0x10000;
  *out++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
  *out++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  return out;
}

char* putUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    *out++ = static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out++ = static_cast<char>(0xC0 | codePoint >> 6);
    *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *out++ = static_cast<char>(0xE0 | codePoint >> 12);
    *out++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | codePoint >> 18);
    *out++ = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::size_t asciiLength(std::string_view bytes) {
  std::size_t length = 0;
  for (; bytes.size() - length >= 8; length += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + length, sizeof word);
    if (word & 0x8080808080808080u) break;
  }
  while (length < bytes.size() && static_cast<unsigned char>(bytes[length]) < 0x80) ++length;
  return length;
}

char16_t* Utf8Decoder::decode(std::string_view bytes, char16_t* out) {
  // Runs of ASCII are widened here, a unit at a time without a call for
  // each, so that they stay fast where this is compiled for size; the rest,
  // up to the next ASCII byte, goes through run().
  const char* next = bytes.data();
  const char* const end = next + bytes.size();
  while (next != end) {
    if (needed_ == 0) {
      const std::size_t ascii = asciiLength(std::string_view(next, end - next));
      for (const char* stop = next + ascii; next != stop; ++next)
        *out++ = static_cast<unsigned char>(*next);
      if (next == end) break;
    }
    const char* stop = next + 1;
    while (stop != end && static_cast<unsigned char>(*stop) >= 0x80) ++stop;
    run(std::string_view(next, stop - next),
        [&out](char32_t codePoint) { out = putUtf16(codePoint, out); });
    next = stop;
  }
  return out;
}

char16_t* Utf8Decoder::finish(char16_t* out) {
  if (needed_ != 0) {
    wellFormed_ = false;
    *out++ = u'\uFFFD';
  }
  reset();
  return out;
}

void Utf8Line::append(std::string_view piece, std::uint64_t mostToFollow) {
  const std::size_t room = Utf8Decoder::mostUnits(piece.size());
  text_.makeRoom(room, mostToFollow);
  std::u16string& text = text_.text();
  const std::size_t old = text.size();
  text.resize(old + room);
  char16_t* const start = text.data() + old;
  text.resize(old + static_cast<std::size_t>(decoder_.decode(piece, start) - start));
}

std::u16string Utf8Line::finish() {
  std::u16string& text = text_.text();
  char16_t cutOff[1];
  if (const std::size_t units = static_cast<std::size_t>(decoder_.finish(cutOff) - cutOff))
    text.append(cutOff, units);
  return text_.finish();
}

Utf16AsUtf8Source::Utf16AsUtf8Source(ByteSource& utf16, bool bigEndian, std::size_t blockSize)
    : utf16_(utf16),
      bigEndian_(bigEndian),
      raw_(std::max<std::size_t>(blockSize, 2)),
      // Three bytes of UTF-8 at most for each unit (four for a pair), and
      // two U+FFFD at the end.
      converted_(raw_.size() / 2 * 3 + 6) {}

std::size_t Utf16AsUtf8Source::read(char* buffer, std::size_t capacity) {
  if (begin_ == end_ && !fill()) return 0;
  const std::size_t n = std::min(capacity, end_ - begin_);
  std::memcpy(buffer, converted_.data() + begin_, n);
  begin_ += n;
  return n;
}

// Converts the next block; a block can end in the middle of a unit or of a
// surrogate pair, and then yields nothing yet.
bool Utf16AsUtf8Source::fill() {
  char* const start = converted_.data();
  char* out = start;
  while (out == start && !ended_) {
    const std::size_t got = utf16_.read(raw_.data() + carried_, raw_.size() - carried_);
    if (got == 0) {
      ended_ = true;
      if (highSurrogate_ != 0) out = putUtf8(U'\uFFFD', out);
      if (carried_ != 0) out = putUtf8(U'\uFFFD', out);
      break;
    }
    const std::size_t bytes = carried_ + got;
    const auto* raw = reinterpret_cast<const unsigned char*>(raw_.data());
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
      const auto unit =
          static_cast<char16_t>(bigEndian_ ? raw[i] << 8 | raw[i + 1] : raw[i + 1] << 8 | raw[i]);
      if (highSurrogate_ != 0) {
        const char16_t high = std::exchange(highSurrogate_, 0);
        if (isLowSurrogate(unit)) {
          out = putUtf8(0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00), out);
          continue;
        }
        out = putUtf8(U'\uFFFD', out);
      }
      if (isHighSurrogate(unit))
        highSurrogate_ = unit;
      else
        out = putUtf8(isLowSurrogate(unit) ? U'\uFFFD' : char32_t{unit}, out);
    }
    carried_ = bytes % 2;
    if (carried_ != 0) raw_[0] = raw_[bytes - 1];
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(out - start);
  return end_ != 0;
}

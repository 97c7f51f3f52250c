// UTF-8 and UTF-16 decoded as Notepad decodes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_decoder.h"
#include "platform/line_splitter.h"

// How many bytes at the start of `bytes` are ASCII.
std::size_t asciiLength(std::string_view bytes);

// UTF-8 read as Notepad reads it: each ill-formed sequence, as far as it goes
// before a byte that cannot continue it, becomes one U+FFFD, and decoding
// goes on at that byte. Overlong forms, surrogates and code points past
// U+10FFFF are ill-formed. A sequence may be cut between two calls.
class Utf8Decoder {
 public:
  // The most units `decode` writes for `bytes` bytes: one a byte, and one
  // for a sequence begun in an earlier call.
  static constexpr std::size_t mostUnits(std::size_t bytes) { return bytes + 1; }

  // Writes the units of `bytes` from `out` on; returns the end of what it
  // wrote. A sequence cut off at the end is kept for the next call.
  char16_t* decode(std::string_view bytes, char16_t* out);
  // The end of the text: a sequence cut off there becomes U+FFFD.
  char16_t* finish(char16_t* out);

  // Whether all bytes so far were well formed, a cut-off sequence at the end
  // not counted.
  bool wellFormed() const noexcept { return wellFormed_; }
  // Whether a byte so far was not ASCII.
  bool sawNonAscii() const noexcept { return sawNonAscii_; }

 private:
  // Runs `bytes` through, handing each code point (U+FFFD for an ill-formed
  // sequence) to `emit`. decode() widens runs of ASCII itself.
  template <typename Emit>
  void run(std::string_view bytes, Emit&& emit);

  void reset() noexcept {
    needed_ = 0;
    lowest_ = 0x80;
    highest_ = 0xBF;
  }

  char32_t codePoint_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  unsigned char lowest_ = 0x80;
  unsigned char highest_ = 0xBF;  // the range of the next continuation byte
  bool wellFormed_ = true;
  bool sawNonAscii_ = false;
};

template <typename Emit>
void Utf8Decoder::run(std::string_view bytes, Emit&& emit) {
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = next + bytes.size();
  while (next != end) {
    const unsigned char byte = *next;
    if (needed_ == 0) {
      ++next;
      if (byte < 0x80) {
        emit(byte);
        continue;
      }
      sawNonAscii_ = true;
      if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 1;
        codePoint_ = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed_ = 2;
        codePoint_ = byte & 0x0F;
        if (byte == 0xE0) lowest_ = 0xA0;   // overlong below
        if (byte == 0xED) highest_ = 0x9F;  // surrogates above
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed_ = 3;
        codePoint_ = byte & 0x07;
        if (byte == 0xF0) lowest_ = 0x90;   // overlong below
        if (byte == 0xF4) highest_ = 0x8F;  // past U+10FFFF above
      } else {
        wellFormed_ = false;
        emit(U'\uFFFD');
      }
      continue;
    }
    if (byte < lowest_ || byte > highest_) {
      // The sequence ends short; this byte begins what comes next.
      wellFormed_ = false;
      emit(U'\uFFFD');
      reset();
      continue;
    }
    ++next;
    lowest_ = 0x80;
    highest_ = 0xBF;
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (--needed_ == 0) emit(codePoint_);
  }
}

// One line of UTF-8, converted as the splitter hands it over.
class Utf8Line final : public LineDecoder {
 public:
  void append(std::string_view piece, std::uint64_t mostToFollow) override;
  std::u16string finish() override;

  // Of every line so far, as Utf8Decoder tells.
  bool wellFormed() const noexcept { return decoder_.wellFormed(); }

 private:
  LineText text_;
  Utf8Decoder decoder_;
};

// UTF-16 text offered as UTF-8, so that lines split on its bytes are lines
// split on the 16-bit units: U+000D is the byte 0x0D and nothing else is. A
// unit that is half of a surrogate pair without its other half, and a last
// odd byte, become U+FFFD.
class Utf16AsUtf8Source final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  Utf16AsUtf8Source(ByteSource& utf16, bool bigEndian, std::size_t blockSize = kDefaultBlockSize);

  std::size_t read(char* buffer, std::size_t capacity) override;

 private:
  bool fill();

  ByteSource& utf16_;  // not owned
  bool bigEndian_;
  std::vector<char> raw_;
  std::size_t carried_ = 0;     // an odd byte left at the start of raw_
  char16_t highSurrogate_ = 0;  // waiting for its low half
  std::vector<char> converted_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;  // of what converted_ holds
  bool ended_ = false;
};

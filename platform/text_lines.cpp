#include "platform/text_lines.h"

#include <memory>
#include <string_view>

namespace {

std::size_t readUpTo(ByteSource& source, char* buffer, std::size_t wanted) {
  std::size_t got = 0;
  while (got < wanted) {
    const std::size_t n = source.read(buffer + got, wanted - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

struct ByteOrderMark {
  std::string_view bytes;
  TextEncoding encoding;
};
constexpr ByteOrderMark kByteOrderMarks[] = {
    {"\xEF\xBB\xBF", TextEncoding::Utf8},
    {"\xFF\xFE", TextEncoding::Utf16LittleEndian},
    {"\xFE\xFF", TextEncoding::Utf16BigEndian},
};

// The file's encoding, and how many bytes its byte-order mark takes. Leaves
// the file at its start.
TextEncoding tellEncoding(RewindableByteSource& file, std::size_t linesToRead,
                          std::size_t blockSize, std::size_t& markLength) {
  char head[3];
  const std::string_view start(head, readUpTo(file, head, sizeof head));
  file.rewind();
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (start.starts_with(mark.bytes)) {
      markLength = mark.bytes.size();
      return mark.encoding;
    }
  }
  markLength = 0;
  // Text in a double-byte code page is seldom well-formed UTF-8 for long:
  // this look usually ends within the first block.
  Utf8Check check(linesToRead);
  const auto block = std::make_unique_for_overwrite<char[]>(blockSize);
  while (const std::size_t got = file.read(block.get(), blockSize)) {
    if (!check.feed(std::string_view(block.get(), got))) break;
  }
  file.rewind();
  return check.isUtf8() ? TextEncoding::Utf8 : TextEncoding::Ansi;
}

}  // namespace

TextLines::TextLines(RewindableByteSource& file, std::uint64_t size, std::size_t linesToRead,
                     LineDecoder& ansi, std::size_t blockSize)
    : decoder_(&utf8_) {
  std::size_t markLength = 0;
  encoding_ = tellEncoding(file, linesToRead, blockSize, markLength);
  char mark[3];
  readUpTo(file, mark, markLength);
  switch (encoding_) {
    case TextEncoding::Ansi:
      decoder_ = &ansi;
      [[fallthrough]];
    case TextEncoding::Utf8:
      lines_.emplace(file, size > markLength ? size - markLength : 0, blockSize);
      break;
    case TextEncoding::Utf16LittleEndian:
    case TextEncoding::Utf16BigEndian:
      utf16_.emplace(file, encoding_ == TextEncoding::Utf16BigEndian, blockSize);
      // Three bytes of UTF-8 at most for every two of the file: a bound on
      // the units still to come, as for the other encodings.
      lines_.emplace(*utf16_, size > markLength ? (size - markLength + 1) / 2 * 3 : 0, blockSize);
      break;
  }
}

std::u16string TextLines::readLine() {
  lines_->readLine(*decoder_);
  return decoder_->finish();
}

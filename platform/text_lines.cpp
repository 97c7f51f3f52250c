#include "platform/text_lines.h"

#include <cstring>
#include <string_view>

namespace {

struct ByteOrderMark {
  std::string_view bytes;
  TextEncoding encoding;
};
constexpr ByteOrderMark kByteOrderMarks[] = {
    {"\xEF\xBB\xBF", TextEncoding::Utf8},
    {"\xFF\xFE", TextEncoding::Utf16LittleEndian},
    {"\xFE\xFF", TextEncoding::Utf16BigEndian},
};

const char* find(const char* begin, const char* end, char byte) {
  const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
  return found ? static_cast<const char*>(found) : end;
}

// What ends the lines of a text, and whether it is UTF-8, told from the bytes
// of its lines to be read and no further. Fed block by block; UTF-16 comes as
// UTF-8, in which only U+000A and U+000D are the bytes 0x0A and 0x0D.
class LinesLook {
 public:
  LinesLook(std::size_t linesToRead, bool tellUtf8)
      : linesToRead_(linesToRead),
        lineEndKnown_(linesToRead == 0),
        utf8Open_(tellUtf8 && linesToRead != 0) {}

  bool needsMore() const noexcept { return !lineEndKnown_ || utf8Open_; }

  void feed(std::string_view block) {
    const char* next = block.data();
    const char* const end = next + block.size();
    const char* cr = find(next, end, '\r');
    while (next != end && needsMore()) {
      // An LF counts only before the first CR.
      const char* const stop = lineEndKnown_ ? cr : find(next, cr, '\n');
      const char* const after = stop == end ? end : stop + 1;
      if (utf8Open_) {
        decoder_.run(std::string_view(next, static_cast<std::size_t>(after - next)),
                     [](char32_t) {});
        if (!decoder_.wellFormed()) utf8Open_ = false;
      }
      if (stop != end && *stop == '\r') {
        lineEndKnown_ = true;
        lineEnd_ = LineEnd::CarriageReturn;
        if (++carriageReturns_ == linesToRead_) utf8Open_ = false;
        cr = find(after, end, '\r');
      } else if (stop != end && ++lineFeeds_ == linesToRead_) {
        lineEndKnown_ = true;
        utf8Open_ = false;
      }
      next = after;
    }
  }

  // Once nothing more is needed, or after the last block.
  LineEnd lineEnd() const noexcept { return lineEnd_; }
  bool isUtf8() {
    char16_t cutOff[1];
    decoder_.finish(cutOff);
    return decoder_.wellFormed() && decoder_.sawNonAscii();
  }

 private:
  std::size_t linesToRead_;
  std::size_t lineFeeds_ = 0;
  std::size_t carriageReturns_ = 0;
  bool lineEndKnown_;
  LineEnd lineEnd_ = LineEnd::LineFeed;  // until a CR is seen
  bool utf8Open_;                        // still looking for UTF-8
  Utf8Decoder decoder_;
};

}  // namespace

TextLines::TextLines(ByteSource& file, std::uint64_t size, std::size_t linesToRead,
                     LineDecoder& ansi, std::size_t blockSize)
    : file_(file), decoder_(&utf8_) {
  char head[3];
  std::size_t headLength = 0;
  while (headLength < sizeof head) {
    const std::string_view got = file_.lookAhead(sizeof head - headLength);
    if (got.empty()) break;
    got.copy(head + headLength, got.size());
    headLength += got.size();
  }
  const std::string_view start(head, headLength);
  std::size_t markLength = 0;
  bool marked = false;
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (start.starts_with(mark.bytes)) {
      marked = true;
      markLength = mark.bytes.size();
      encoding_ = mark.encoding;
      break;
    }
  }
  file_.skip(markLength);

  LinesLook look(linesToRead, !marked);
  LookAheadSource* text = &file_;
  const bool utf16 = marked && encoding_ != TextEncoding::Utf8;
  if (utf16) {
    utf16_.emplace(file_, encoding_ == TextEncoding::Utf16BigEndian, blockSize);
    units_.emplace(*utf16_);
    text = &*units_;
  } else {
    look.feed(start.substr(markLength));
  }
  // Text in a double-byte code page is seldom well-formed UTF-8 for long,
  // and a CR ends most files' first line: the look usually ends within the
  // first block.
  while (look.needsMore()) {
    const std::string_view block = text->lookAhead(blockSize);
    if (block.empty()) break;
    look.feed(block);
  }
  if (!marked) encoding_ = look.isUtf8() ? TextEncoding::Utf8 : TextEncoding::Ansi;
  if (encoding_ == TextEncoding::Ansi) decoder_ = &ansi;
  lineEnd_ = look.lineEnd();
  const std::uint64_t rest = size > markLength ? size - markLength : 0;
  // Three bytes of UTF-8 at most for every two of UTF-16: a bound on the
  // units still to come, as for the other encodings.
  lines_.emplace(*text, utf16 ? (rest + 1) / 2 * 3 : rest, blockSize, lineEnd_);
}

std::u16string TextLines::readLine() {
  lines_->readLine(*decoder_);
  return decoder_->finish();
}

// A text file's lines as UTF-16, whatever encoding and line ends it has.
#include "platform/text_lines.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

std::uint64_t plus(std::uint64_t mostToFollow, std::size_t bytes) {
  return mostToFollow == LinePieces::kUnknownLength ? mostToFollow : mostToFollow + bytes;
}

enum class Guess { Ascii, Utf8, Ansi };

// A line of a file whose encoding is not known yet. ASCII reads the same in
// UTF-8 and in the ANSI code page, so it goes to the UTF-8 decoder until the
// first byte that is not ASCII: when that begins an ill-formed sequence, the
// file is ANSI from that byte on; otherwise it is taken for UTF-8, and is
// found wrong if an ill-formed byte comes later.
class GuessingLine final : public LinePieces {
 public:
  GuessingLine(Utf8Line& utf8, LineDecoder& ansi, Guess guess, bool checkUtf8)
      : utf8_(utf8), ansi_(ansi), guess_(guess), checkUtf8_(checkUtf8) {}

  Guess guess() const noexcept { return guess_; }
  // Taken for UTF-8, and ill-formed after all.
  bool wrong() const noexcept { return wrong_; }

  void append(std::string_view piece, std::uint64_t mostToFollow) override {
    if (wrong_) return;
    if (guess_ == Guess::Ascii) {
      if (firstLength_ == 0) {
        const std::size_t ascii = asciiLength(piece);
        if (ascii != 0)
          utf8_.append(piece.substr(0, ascii), plus(mostToFollow, piece.size() - ascii));
        piece.remove_prefix(ascii);
      }
      while (guess_ == Guess::Ascii && !piece.empty()) {
        first_[firstLength_++] = piece.front();
        piece.remove_prefix(1);
        judgeFirst(false);
      }
      if (guess_ == Guess::Ascii) return;
      passFirst(plus(mostToFollow, piece.size()));
      if (piece.empty()) return;
    }
    current().append(piece, mostToFollow);
    check();
  }

  std::u16string finish() {
    if (guess_ == Guess::Ascii && firstLength_ != 0) {
      judgeFirst(true);
      passFirst(0);
    }
    std::u16string text = current().finish();
    if (!asciiStart_.empty()) text.insert(0, std::exchange(asciiStart_, {}));
    check();
    return text;
  }

 private:
  LineDecoder& current() {
    if (guess_ == Guess::Ansi) return ansi_;
    return utf8_;
  }

  // Whether the bytes of the first sequence that is not ASCII, so far, are
  // well-formed UTF-8, or not, or cannot tell yet.
  void judgeFirst(bool lineEnded) {
    Utf8Decoder decoder;
    char16_t units[Utf8Decoder::mostUnits(sizeof first_)];
    const bool whole = decoder.decode(std::string_view(first_, firstLength_), units) != units;
    if (decoder.wellFormed() && whole) {
      guess_ = Guess::Utf8;
    } else if (!decoder.wellFormed() || lineEnded) {
      // The line's ASCII start reads the same in ANSI.
      asciiStart_ = utf8_.finish();
      guess_ = Guess::Ansi;
    }
  }

  void passFirst(std::uint64_t mostToFollow) {
    if (firstLength_ == 0) return;
    current().append(std::string_view(first_, firstLength_), mostToFollow);
    firstLength_ = 0;
    check();
  }

  void check() {
    if (checkUtf8_ && guess_ == Guess::Utf8 && !utf8_.wellFormed()) wrong_ = true;
  }

  Utf8Line& utf8_;
  LineDecoder& ansi_;
  Guess guess_;
  bool checkUtf8_;
  bool wrong_ = false;
  char first_[4] = {};  // the first sequence that is not ASCII, until judged
  std::size_t firstLength_ = 0;
  std::u16string asciiStart_;  // of the line that turned the guess to ANSI
};

}  // namespace

void TextLines::AfterMark::start(std::string_view head) {
  head.copy(head_, sizeof head_);
  begin_ = 0;
  end_ = std::min(head.size(), sizeof head_);
}

std::size_t TextLines::AfterMark::read(char* buffer, std::size_t capacity) {
  if (begin_ == end_) return file_.read(buffer, capacity);
  const std::size_t n = std::min(capacity, end_ - begin_);
  std::memcpy(buffer, head_ + begin_, n);
  begin_ += n;
  return n;
}

TextLines::TextLines(RewindableByteSource& file, std::uint64_t size, std::size_t linesToRead,
                     LineDecoder& ansi, std::size_t blockSize)
    : file_(file),
      size_(size),
      linesToRead_(linesToRead),
      blockSize_(blockSize),
      ansi_(ansi),
      text_(file),
      decoder_(&utf8_) {
  bool knownAnsi = false;
  LineEnd lineEnd = LineEnd::Unknown;
  open(lineEnd);
  for (;;) {
    const Look look = lookAtFirstLines(knownAnsi);
    if (look == Look::Settled) break;
    // What the lines looked at did settle stays settled.
    if (look == Look::NotUtf8) knownAnsi = true;
    if (look == Look::LoneLineFeed || lines_->lineEnd() != LineEnd::Unknown)
      lineEnd = look == Look::LoneLineFeed ? LineEnd::CarriageReturn : lines_->lineEnd();
    if (look == Look::LoneLineFeed && decoder_ == &ansi_) knownAnsi = true;
    file_.rewind();
    firstLines_.clear();
    utf8_ = Utf8Line();
    open(lineEnd);
  }
}

TextLines::~TextLines() = default;

void TextLines::open(LineEnd lineEnd) {
  char head[3];
  const std::string_view start(head, readUpTo(file_, head, sizeof head));
  std::size_t markLength = 0;
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (start.starts_with(mark.bytes)) {
      marked_ = true;
      encoding_ = mark.encoding;
      markLength = mark.bytes.size();
      break;
    }
  }
  text_.start(start.substr(markLength));
  const std::uint64_t rest = size_ > markLength ? size_ - markLength : 0;
  if (encoding_ == TextEncoding::Utf16LittleEndian || encoding_ == TextEncoding::Utf16BigEndian) {
    utf16_.emplace(text_, encoding_ == TextEncoding::Utf16BigEndian, blockSize_);
    // Three bytes of UTF-8 at most for every two of the file: a bound on
    // the units still to come, as for the other encodings.
    lines_.emplace(*utf16_, (rest + 1) / 2 * 3, blockSize_, lineEnd);
  } else {
    lines_.emplace(text_, rest, blockSize_, lineEnd);
  }
}

// Reads the lines to be read, while they still tell something, into
// firstLines_.
TextLines::Look TextLines::lookAtFirstLines(bool knownAnsi) {
  const Guess start = marked_ ? Guess::Utf8 : knownAnsi ? Guess::Ansi : Guess::Ascii;
  GuessingLine line(utf8_, ansi_, start, !marked_);
  decoder_ = start == Guess::Ansi ? &ansi_ : &utf8_;
  while (firstLines_.size() < linesToRead_ && !lines_->atEnd()) {
    const bool lineEndKnown = lines_->lineEnd() != LineEnd::Unknown;
    lines_->readLine(line);
    firstLines_.push_back(line.finish());
    if (line.guess() == Guess::Ansi) decoder_ = &ansi_;
    if (line.wrong()) return Look::NotUtf8;
    // A CR after a line that an LF ended.
    if (!lineEndKnown && lines_->lineEnd() != LineEnd::Unknown && firstLines_.size() > 1)
      return Look::LoneLineFeed;
    const bool encodingKnown = marked_ || line.guess() == Guess::Ansi;
    if (lines_->lineEnd() != LineEnd::Unknown && encodingKnown) break;
  }
  // No CR up to the end of the lines to be read, or of the file.
  if (lines_->lineEnd() == LineEnd::Unknown) lines_->settle(LineEnd::LineFeed);
  lineEnd_ = lines_->lineEnd();
  if (!marked_) encoding_ = line.guess() == Guess::Utf8 ? TextEncoding::Utf8 : TextEncoding::Ansi;
  decoder_ = encoding_ == TextEncoding::Ansi ? &ansi_ : &utf8_;
  return Look::Settled;
}

std::u16string TextLines::readLine() {
  if (nextFirstLine_ < firstLines_.size()) {
    std::u16string line = std::move(firstLines_[nextFirstLine_++]);
    if (nextFirstLine_ == firstLines_.size()) {
      firstLines_ = {};
      nextFirstLine_ = 0;
    }
    return line;
  }
  lines_->readLine(*decoder_);
  return decoder_->finish();
}

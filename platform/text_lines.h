// A text file's lines as UTF-16, whatever encoding and line ends it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_decoder.h"
#include "platform/line_splitter.h"
#include "platform/unicode_text.h"

// The encodings a text file can be in, as Notepad saves them.
enum class TextEncoding {
  Ansi,  // the system's code page
  Utf8,
  Utf16LittleEndian,
  Utf16BigEndian,
};

// A source that can start again from its first byte: the rare file whose
// first lines prove a guess about them wrong is read again.
class RewindableByteSource : public ByteSource {
 public:
  virtual void rewind() = 0;
};

// A text file's lines as UTF-16, in whichever encoding the file is:
// - UTF-8 when it begins with EF BB BF, UTF-16 LE with FF FE, UTF-16 BE with
//   FE FF; the byte-order mark is not part of the text;
// - otherwise UTF-8 when every byte of the lines to be read is well-formed
//   UTF-8 and one at least is not ASCII;
// - otherwise the system's code page, converted by `ansi`.
// When the bytes up to the end of the `linesToRead`-th LF-ended line (or of
// the file) hold no CR, a line ends at LF. Otherwise a line ends at CR, an
// LF right after that CR belongs to the line end, and any other LF is text.
// In UTF-16 these are 16-bit units. Ill-formed UTF-8 or UTF-16 becomes
// U+FFFD. The file is read in blocks, and each byte once: the lines that
// tell the encoding and the line ends are decoded as they are looked at and
// kept until both are known. Only a file whose first lines hold well-formed
// UTF-8 that is not ASCII and then an ill-formed byte, or a lone LF and then
// a CR, is read again from its start.
class TextLines {
 public:
  // `size` is the file's size when known, 0 otherwise. At most
  // `linesToRead` lines will be read; only they tell the encoding.
  // `file` and `ansi` are not owned and must outlive the lines.
  TextLines(RewindableByteSource& file, std::uint64_t size, std::size_t linesToRead,
            LineDecoder& ansi, std::size_t blockSize = LineSplitter::kDefaultBlockSize);
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  TextEncoding encoding() const noexcept { return encoding_; }
  LineEnd lineEnd() const noexcept { return lineEnd_; }

  // True when no byte is left.
  bool atEnd() { return nextFirstLine_ == firstLines_.size() && lines_->atEnd(); }
  // The next line. Only call it when atEnd() is false.
  std::u16string readLine();

 private:
  // The bytes of a file after its byte-order mark: what is left of the
  // bytes read to look for the mark, then the rest of the file.
  class AfterMark final : public ByteSource {
   public:
    explicit AfterMark(ByteSource& file) : file_(file) {}
    void start(std::string_view head);
    std::size_t read(char* buffer, std::size_t capacity) override;

   private:
    ByteSource& file_;  // not owned
    char head_[3] = {};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
  };

  enum class Look { Settled, NotUtf8, LoneLineFeed };

  void open(LineEnd lineEnd);
  Look lookAtFirstLines(bool knownAnsi);

  RewindableByteSource& file_;  // not owned
  std::uint64_t size_;
  std::size_t linesToRead_;
  std::size_t blockSize_;
  LineDecoder& ansi_;  // not owned
  TextEncoding encoding_ = TextEncoding::Ansi;
  bool marked_ = false;
  LineEnd lineEnd_ = LineEnd::CarriageReturn;
  AfterMark text_;
  std::optional<Utf16AsUtf8Source> utf16_;
  std::optional<LineSplitter> lines_;
  Utf8Line utf8_;
  LineDecoder* decoder_;  // utf8_ or ansi_
  // Decoded while the encoding or the line ends were not yet known.
  std::vector<std::u16string> firstLines_;
  std::size_t nextFirstLine_ = 0;
};

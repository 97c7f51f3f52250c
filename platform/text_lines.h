#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/line_decoder.h"
#include "platform/line_splitter.h"
#include "platform/look_ahead_source.h"
#include "platform/unicode_text.h"

// The encodings a text file can be in, as Notepad saves them.
enum class TextEncoding {
  Ansi,  // the system's code page
  Utf8,
  Utf16LittleEndian,
  Utf16BigEndian,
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
// U+FFFD. The file is read in blocks, and each byte once: what the look at
// its first lines reads is kept for the lines.
class TextLines {
 public:
  // `size` is the file's size when known, 0 otherwise. At most
  // `linesToRead` lines will be read; only they tell the encoding.
  // `file` and `ansi` are not owned and must outlive the lines.
  TextLines(ByteSource& file, std::uint64_t size, std::size_t linesToRead, LineDecoder& ansi,
            std::size_t blockSize = LineSplitter::kDefaultBlockSize);
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  TextEncoding encoding() const noexcept { return encoding_; }
  LineEnd lineEnd() const noexcept { return lineEnd_; }

  // True when no byte is left.
  bool atEnd() { return lines_->atEnd(); }
  // The next line. Only call it when atEnd() is false.
  std::u16string readLine();

 private:
  TextEncoding encoding_ = TextEncoding::Ansi;
  LineEnd lineEnd_ = LineEnd::CarriageReturn;
  LookAheadSource file_;
  std::optional<Utf16AsUtf8Source> utf16_;
  std::optional<LookAheadSource> units_;  // utf16_'s, looked at for line ends
  std::optional<LineSplitter> lines_;
  Utf8Line utf8_;
  LineDecoder* decoder_;  // utf8_, or the caller's: not owned
};

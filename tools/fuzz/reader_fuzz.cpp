// Arbitrary bytes as Data.txt: the reader, its encodings and its line
// splitting must agree with deliberately naive ones on every input, and never
// crash or hang.
//
// Input layout: the first byte picks the block size, the rest is the file.
// The seeds begin files with each byte-order mark, so every encoding is
// reached.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_platform.h"
#include "launcher/launch_table.h"
#include "platform/line_splitter.h"
#include "platform/text_lines.h"

namespace {

// Byte b becomes U+00bb: one unit per byte and back, so a lost, doubled or
// moved byte always shows in the comparison.
std::u16string widen(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
  return text;
}

struct NaiveLine {
  std::string bytes;
  std::size_t start;  // offset in the file
};

// The line rules read literally, one byte at a time, with nothing shared
// with LineSplitter.
std::vector<NaiveLine> naiveLines(std::string_view bytes, LineEnd lineEnd) {
  const char end = lineEnd == LineEnd::LineFeed ? '\n' : '\r';
  std::vector<NaiveLine> lines;
  NaiveLine line{{}, 0};
  bool open = false;  // bytes since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != end) {
      line.bytes.push_back(bytes[i]);
      open = true;
      continue;
    }
    lines.push_back(std::move(line));
    open = false;
    if (end == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    line = {{}, i + 1};
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

// LF ends lines when no CR comes before the end of the `linesToRead`-th
// LF-ended line (or of the text); bytes or UTF-16 units alike.
template <typename Text>
LineEnd naiveLineEnd(const Text& text, std::size_t linesToRead) {
  std::size_t lineFeeds = 0;
  for (std::size_t i = 0; i < text.size() && lineFeeds < linesToRead; ++i) {
    if (text[i] == '\r') return LineEnd::CarriageReturn;
    if (text[i] == '\n') ++lineFeeds;
  }
  return LineEnd::LineFeed;
}

// Mostly tiny blocks, so line ends and CR LF pairs fall on every boundary;
// now and then a power of two up to the real reader's 64 KB.
std::size_t blockSizeFrom(unsigned char selector) {
  if (selector < 0xF0) return selector + 1u;
  return std::size_t{1} << (selector - 0xF0 + 1);
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "reader_fuzz: %s\n", what);
  std::abort();
}

// Each piece of one line, checked as it comes: no empty piece, none longer
// than a block, and a bound that holds the rest of the line but, when the
// file's size is known, no more than the rest of the file.
class CheckedLine final : public LinePieces {
 public:
  CheckedLine(const NaiveLine& expected, std::size_t fileSize, std::size_t blockSize,
              bool sizeKnown)
      : expected_(expected), fileSize_(fileSize), blockSize_(blockSize), sizeKnown_(sizeKnown) {}

  void append(std::string_view piece, std::uint64_t mostToFollow) override {
    check(!piece.empty(), "empty piece");
    check(piece.size() <= blockSize_, "piece longer than a block");
    check(piece.size() <= expected_.bytes.size() - joined_.size(), "piece runs past the line");
    joined_.append(piece);
    const std::size_t following = expected_.bytes.size() - joined_.size();
    if (sizeKnown_) {
      check(mostToFollow >= following, "bound short of the rest of the line");
      check(mostToFollow <= fileSize_ - (expected_.start + joined_.size()),
            "bound beyond the end of the file");
    } else {
      check(mostToFollow == kUnknownLength || (mostToFollow == 0 && following == 0),
            "bound made up without the file's size");
    }
  }

  bool whole() const { return joined_ == expected_.bytes; }

 private:
  const NaiveLine& expected_;
  std::size_t fileSize_;
  std::size_t blockSize_;
  bool sizeKnown_;
  std::string joined_;
};

void checkSplitter(const std::string& file, std::size_t blockSize, std::uint64_t expectedSize,
                   LineEnd lineEnd) {
  const std::vector<NaiveLine> lines = naiveLines(file, lineEnd);
  MemoryByteSource source(file);
  LineSplitter splitter(source, expectedSize, blockSize, lineEnd);
  std::size_t k = 0;
  while (!splitter.atEnd()) {
    check(k < lines.size(), "splitter gives more lines than the file has");
    CheckedLine line(lines[k], file.size(), blockSize, expectedSize != 0);
    splitter.readLine(line);
    check(line.whole(), "splitter line differs");
    ++k;
  }
  check(k == lines.size(), "splitter ends early");
  check(splitter.atEnd(), "end of the file is not lasting");
}

// Whether `bytes` is well-formed UTF-8, read by the definition: a lead byte
// gives the length, the rest are 10xxxxxx, and the value is neither shorter
// than it could be, nor a surrogate, nor past U+10FFFF.
bool naiveWellFormed(std::string_view bytes, char32_t* firstValue = nullptr) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      value = value << 6 | (byte & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < shortest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
      return false;
    if (firstValue && i == 0) *firstValue = value;
    i += length;
  }
  return true;
}

// Whether some well-formed sequence begins with `prefix`. Only the second
// byte's range depends on the lead; which seconds can follow each lead is
// found once by trying them all.
bool beginsWellFormed(std::string_view prefix) {
  static const auto kSecondFollows = [] {
    std::vector<std::vector<bool>> follows(256, std::vector<bool>(256));
    for (int lead = 0xC0; lead <= 0xFF; ++lead) {
      const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
      for (int second = 0; second <= 0xFF; ++second) {
        std::string candidate{static_cast<char>(lead), static_cast<char>(second)};
        candidate.resize(length, '\x80');
        follows[lead][second] = naiveWellFormed(candidate);
      }
    }
    return follows;
  }();
  const std::vector<bool>& follows = kSecondFollows[static_cast<unsigned char>(prefix[0])];
  if (prefix.size() == 1) return std::find(follows.begin(), follows.end(), true) != follows.end();
  if (!follows[static_cast<unsigned char>(prefix[1])]) return false;
  for (std::size_t k = 2; k < prefix.size(); ++k)
    if ((static_cast<unsigned char>(prefix[k]) & 0xC0) != 0x80) return false;
  return true;
}

void appendUtf16(char32_t value, std::u16string& text) {
  if (value < 0x10000) {
    text.push_back(static_cast<char16_t>(value));
    return;
  }
  text.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
  text.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
}

// UTF-8 with each ill-formed stretch, as long as some well-formed sequence
// could still begin with it, as one U+FFFD.
std::u16string naiveUtf8(std::string_view bytes) {
  std::u16string text;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t longest = 0;
    char32_t value = 0;
    for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
      if (naiveWellFormed(bytes.substr(i, length), &value)) {
        longest = length;
        break;
      }
    }
    if (longest != 0) {
      appendUtf16(value, text);
      i += longest;
      continue;
    }
    std::size_t stretch = 1;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead >= 0xC0) {
      while (stretch < 3 && i + stretch < bytes.size() &&
             beginsWellFormed(bytes.substr(i, stretch + 1)))
        ++stretch;
    }
    text.push_back(u'\uFFFD');
    i += stretch;
  }
  return text;
}

std::u16string naiveUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
  }
  std::u16string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      text.push_back(unit);
      text.push_back(units[++i]);
    } else {
      text.push_back(high || low ? u'\uFFFD' : unit);
    }
  }
  if (bytes.size() % 2 != 0) text.push_back(u'\uFFFD');
  return text;
}

// The line rules again, on UTF-16 units.
std::vector<std::u16string> naiveUnitLines(const std::u16string& text, std::size_t linesToRead) {
  const LineEnd lineEnd = naiveLineEnd(text, linesToRead);
  const char16_t end = lineEnd == LineEnd::LineFeed ? u'\n' : u'\r';
  std::vector<std::u16string> lines;
  std::u16string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != end) {
      line.push_back(text[i]);
      open = true;
      continue;
    }
    lines.push_back(std::exchange(line, {}));
    open = false;
    if (end == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
  }
  if (open) lines.push_back(line);
  return lines;
}

struct NaiveText {
  TextEncoding encoding;
  LineEnd lineEnd;
  std::vector<std::u16string> lines;
};

// The file read by the rules of the user's guide, all at once.
NaiveText naiveText(std::string_view file, std::size_t linesToRead) {
  if (file.starts_with("\xEF\xBB\xBF")) {
    const std::u16string text = naiveUtf8(file.substr(3));
    return {TextEncoding::Utf8, naiveLineEnd(text, linesToRead), naiveUnitLines(text, linesToRead)};
  }
  for (const bool bigEndian : {false, true}) {
    if (!file.starts_with(bigEndian ? "\xFE\xFF" : "\xFF\xFE")) continue;
    const std::u16string text = naiveUtf16(file.substr(2), bigEndian);
    return {bigEndian ? TextEncoding::Utf16BigEndian : TextEncoding::Utf16LittleEndian,
            naiveLineEnd(text, linesToRead), naiveUnitLines(text, linesToRead)};
  }
  const LineEnd lineEnd = naiveLineEnd(file, linesToRead);
  const std::vector<NaiveLine> byteLines = naiveLines(file, lineEnd);
  bool wellFormed = true;
  bool nonAscii = false;
  for (std::size_t k = 0; k < byteLines.size() && k < linesToRead; ++k) {
    wellFormed = wellFormed && naiveWellFormed(byteLines[k].bytes);
    for (char c : byteLines[k].bytes) nonAscii = nonAscii || static_cast<unsigned char>(c) >= 0x80;
  }
  if (wellFormed && nonAscii)
    return {TextEncoding::Utf8, lineEnd, naiveUnitLines(naiveUtf8(file), linesToRead)};
  std::vector<std::u16string> lines;
  for (const NaiveLine& line : byteLines) lines.push_back(widen(line.bytes));
  return {TextEncoding::Ansi, lineEnd, lines};
}

void checkReader(const std::string& file, std::size_t blockSize) {
  FakePlatform platform;
  platform.decode = widen;
  platform.blockSize = blockSize;
  platform.setDataFile(file);  // the fake passes the file's real size on
  const auto [table, count, failure] = readLaunchFile(platform);
  const NaiveText text = naiveText(file, 2 * kLaunchTableCapacity);
  const std::vector<std::u16string>& lines = text.lines;

  const std::size_t whole = std::min(lines.size() / 2, kLaunchTableCapacity);
  const bool endsInsidePair = whole < kLaunchTableCapacity && lines.size() % 2 == 1;
  check(platform.encoding == text.encoding, "encoding told wrong");
  check(platform.lineEnd == text.lineEnd, "line ends told wrong");
  check(platform.openFiles == 0, "file left open");

  if (failure) {
    check(*failure == FailureKind::ReadPastEndOfFile, "failure of the wrong kind");
    check(endsInsidePair, "failure for a file of whole pairs");
    // The name read, then the command that raised.
    check(platform.readLineCalls == static_cast<int>(2 * whole + 2), "read on past the failure");
    return;
  }
  check(!endsInsidePair, "a pair cut short went unnoticed");
  check(platform.closeFileCalls == 1, "file not closed with closeFile");
  check(count == whole, "wrong number of entries");
  check(platform.readLineCalls == static_cast<int>(2 * count), "lines read past the last pair");
  for (std::size_t i = 0; i < kLaunchTableCapacity; ++i) {
    const bool filled = i < count;
    check(table.names[i] == (filled ? lines[2 * i] : u""), "name differs");
    check(table.commands[i] == (filled ? lines[2 * i + 1] : u""), "command differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t blockSize = blockSizeFrom(size > 0 ? data[0] : 0);
  const std::string file(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                         size > 0 ? size - 1 : 0);

  // Once with the size unknown, once with it known: the bounds handed out
  // with long lines differ and must not change a byte.
  for (const LineEnd lineEnd : {LineEnd::CarriageReturn, LineEnd::LineFeed}) {
    checkSplitter(file, blockSize, 0, lineEnd);
    checkSplitter(file, blockSize, file.size(), lineEnd);
  }
  checkReader(file, blockSize);
  return 0;
}

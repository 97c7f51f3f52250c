// Tests of a text file's lines in each encoding and with each line end.
#include "platform/text_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/memory_text.h"
#include "platform/tests/utf16_file.h"

namespace {

constexpr std::size_t kEveryLine = std::numeric_limits<std::size_t>::max();

// An ANSI code page in which byte b is U+00bb, so that text read as ANSI
// never looks like text read as UTF-8.
class ByteWideLine final : public LineDecoder {
 public:
  void append(std::string_view piece, std::uint64_t) override {
    for (char c : piece) text_.push_back(static_cast<unsigned char>(c));
  }
  std::u16string finish() override { return std::exchange(text_, {}); }

 private:
  std::u16string text_;
};

// Counts what is read, so a test can tell how far the look ahead went.
class CountingSource final : public RewindableByteSource {
 public:
  explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = bytes_.read(buffer, capacity);
    bytesRead += n;
    return n;
  }
  void rewind() override { bytes_.rewind(); }
  std::size_t bytesRead = 0;

 private:
  MemoryByteSource bytes_;
};

struct Read {
  TextEncoding encoding;
  std::vector<std::u16string> lines;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  const char* names[] = {"ANSI", "UTF-8", "UTF-16 LE", "UTF-16 BE"};
  *out << names[static_cast<int>(read.encoding)] << " " << testing::PrintToString(read.lines);
}

Read readAll(const std::string& bytes, std::size_t linesToRead, std::size_t blockSize) {
  MemoryByteSource source(bytes);
  ByteWideLine ansi;
  TextLines lines(source, bytes.size(), linesToRead, ansi, blockSize);
  Read read{lines.encoding(), {}};
  while (!lines.atEnd()) read.lines.push_back(lines.readLine());
  return read;
}

std::u16string bytesAsAnsi(std::string_view bytes) {
  std::u16string text;
  for (char c : bytes) text.push_back(static_cast<unsigned char>(c));
  return text;
}


struct EncodingCase {
  const char* name;
  std::string bytes;
  Read read;
  std::size_t linesToRead = kEveryLine;
};

// Beyond the BMP, and neither cp932 nor Latin: they must come through whole.
const std::u16string kWorldText = u"한국어 Ελληνικά 😀";

std::vector<EncodingCase> encodingCases() {
  const std::string memoChouCp932 = "\x83\x81\x83\x82\x92\xA0";
  return {
      {"empty file", "", {TextEncoding::Ansi, {}}},
      {"ASCII alone is ANSI",
       "notepad\r\nnotepad.exe\r\n",
       {TextEncoding::Ansi, {u"notepad", u"notepad.exe"}}},
      {"cp932 is ANSI",
       memoChouCp932 + "\r\nnotepad.exe",
       {TextEncoding::Ansi, {bytesAsAnsi(memoChouCp932), u"notepad.exe"}}},
      {"UTF-8 without a mark",
       "メモ帳\r\n\"C:\\メモ\\予定.txt\"\r\n",
       {TextEncoding::Utf8, {u"メモ帳", u"\"C:\\メモ\\予定.txt\""}}},
      {"UTF-8 beyond cp932", "한국어 Ελληνικά 😀\rx", {TextEncoding::Utf8, {kWorldText, u"x"}}},
      {"UTF-8 mark is not text",
       "\xEF\xBB\xBFname\r\ncmd",
       {TextEncoding::Utf8, {u"name", u"cmd"}}},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", {TextEncoding::Utf8, {}}},
      {"UTF-8 mark, then the mark again as text",
       "\xEF\xBB\xBF\xEF\xBB\xBFx",
       {TextEncoding::Utf8, {u"\uFEFFx"}}},
      {"UTF-16 LE",
       utf16le(u"メモ帳\r\nnotepad.exe\r\n" + kWorldText),
       {TextEncoding::Utf16LittleEndian, {u"メモ帳", u"notepad.exe", kWorldText}}},
      {"UTF-16 BE",
       utf16be(u"メモ帳\r\nnotepad.exe\r\n"),
       {TextEncoding::Utf16BigEndian, {u"メモ帳", u"notepad.exe"}}},
      {"UTF-16 mark alone", "\xFF\xFE", {TextEncoding::Utf16LittleEndian, {}}},
      // The line rules apply to units: bytes 0D 0A inside units end nothing.
      {"UTF-16 units that hold the bytes of CR and LF",
       utf16le(u"\u0A0D\u0D0A\r\u0D00"),
       {TextEncoding::Utf16LittleEndian, {u"\u0A0D\u0D0A", u"\u0D00"}}},
      {"UTF-16 CR alone, lone LF and CR CR LF",
       utf16le(u"a\rb\nc\r\r\nd"),
       {TextEncoding::Utf16LittleEndian, {u"a", u"b\nc", u"", u"d"}}},
      {"UTF-16 NUL units are text",
       utf16le(std::u16string(u"a\0b", 3)),
       {TextEncoding::Utf16LittleEndian, {std::u16string(u"a\0b", 3)}}},
  };
}

// Each case at block sizes that cut marks, units, pairs and sequences at
// every place.
TEST(TextLines, TellsTheEncodingAndReadsTheLines) {
  for (const EncodingCase& c : encodingCases()) {
    for (std::size_t blockSize : {1u, 2u, 3u, 5u, 64u, 65536u}) {
      EXPECT_EQ(readAll(c.bytes, c.linesToRead, blockSize), c.read)
          << c.name << ", block " << blockSize;
    }
  }
}

TEST(TextLines, IllFormedUnicodeBecomesReplacementCharacters) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::vector<EncodingCase> cases = {
      {"UTF-8 sequence cut by the line end",
       mark + "\xE3\x81\r\xF0\x9F\x98",
       {TextEncoding::Utf8, {u"\uFFFD", u"\uFFFD"}}},
      {"UTF-8 sequence cut by ASCII",
       mark + "\xE3\x81"
              "A",
       {TextEncoding::Utf8, {u"\uFFFDA"}}},
      {"UTF-8 continuation without lead",
       mark + "\x80\xBF",
       {TextEncoding::Utf8, {u"\uFFFD\uFFFD"}}},
      {"UTF-8 overlong",
       mark + "\xC0\xAF\xE0\x80\xAF",
       {TextEncoding::Utf8, {u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"}}},
      {"UTF-8 overlong four-byte form",
       mark + "\xF0\x80\x80\xAF\xF0\x8F\xBF\xBF",
       {TextEncoding::Utf8, {std::u16string(8, u'\uFFFD')}}},
      {"UTF-8 surrogate", mark + "\xED\xA0\x80", {TextEncoding::Utf8, {u"\uFFFD\uFFFD\uFFFD"}}},
      {"UTF-8 past U+10FFFF",
       mark + "\xF4\x90\x80\x80\xF5",
       {TextEncoding::Utf8, {u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"}}},
      {"UTF-8 cp932 after a mark",
       mark + "\x83\x81\x83\x82\x92\xA0\r\nx",
       {TextEncoding::Utf8, {u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", u"x"}}},
      {"UTF-16 odd last byte",
       utf16le(u"ab") + "c",
       {TextEncoding::Utf16LittleEndian, {u"ab\uFFFD"}}},
      {"UTF-16 high surrogate alone",
       utf16le(u"\xD83D"
               u"a\r\xD83D"),
       {TextEncoding::Utf16LittleEndian, {u"\uFFFDa", u"\uFFFD"}}},
      {"UTF-16 low surrogate alone",
       utf16be(u"\xDE00\xDE00"),
       {TextEncoding::Utf16BigEndian, {u"\uFFFD\uFFFD"}}},
      {"UTF-16 high surrogate, then the odd byte",
       utf16le(u"\xD83D") + "x",
       {TextEncoding::Utf16LittleEndian, {u"\uFFFD\uFFFD"}}},
  };
  for (const EncodingCase& c : cases) {
    for (std::size_t blockSize : {1u, 2u, 3u, 64u}) {
      EXPECT_EQ(readAll(c.bytes, c.linesToRead, blockSize), c.read)
          << c.name << ", block " << blockSize;
    }
  }
}

// Only the lines to be read tell: what comes after them may be anything.
TEST(TextLines, UnmarkedUtf8OnlyWhenEveryByteOfTheLinesToReadIsWellFormed) {
  const std::string kana = "メモ";
  const std::string invalid = "\x83\x81";  // メ in cp932
  const std::vector<EncodingCase> cases = {
      {"bad third line, two to read",
       kana + "\r\n" + kana + "\r\n" + invalid,
       {TextEncoding::Utf8, {u"メモ", u"メモ", u"\uFFFD\uFFFD"}},
       2},
      {"bad third line, three to read",
       kana + "\r\n" + kana + "\r\n" + invalid,
       {TextEncoding::Ansi, {bytesAsAnsi(kana), bytesAsAnsi(kana), bytesAsAnsi(invalid)}},
       3},
      {"ASCII lines to read, UTF-8 after them",
       "a\r\nb\r\n" + kana,
       {TextEncoding::Ansi, {u"a", u"b", bytesAsAnsi(kana)}},
       2},
      {"sequence cut by CR", "\xE3\x83\r\xA1", {TextEncoding::Ansi, {u"\u00E3\u0083", u"\u00A1"}}},
      // The ASCII start of the line that turned the guess stays in that line.
      {"LF lines, cp932 after an ASCII start",
       "1. " + invalid + "\nnotepad.exe\n2. x",
       {TextEncoding::Ansi, {u"1. " + bytesAsAnsi(invalid), u"notepad.exe", u"2. x"}}},
      {"ASCII lines, then cp932 inside a line",
       "ab\r\ncd" + invalid + "e\r\nf",
       {TextEncoding::Ansi, {u"ab", u"cd" + bytesAsAnsi(invalid) + u"e", u"f"}}},
      {"ASCII, then a lead byte and ASCII",
       "ab\xE3"
       "c",
       {TextEncoding::Ansi, {u"ab\u00E3c"}}},
      {"UTF-8, then cp932 in the same line",
       "a" + kana + invalid,
       {TextEncoding::Ansi, {bytesAsAnsi("a" + kana + invalid)}}},
      {"sequence cut by the end",
       kana + "\xE3\x83",
       {TextEncoding::Ansi, {bytesAsAnsi(kana + "\xE3\x83")}}},
      {"overlong", "\xC1\xBF", {TextEncoding::Ansi, {u"\u00C1\u00BF"}}},
      {"overlong four-byte form",
       kana + "\xF0\x8F\xBF\xBF",
       {TextEncoding::Ansi, {bytesAsAnsi(kana + "\xF0\x8F\xBF\xBF")}}},
      {"surrogate", "\xED\xB0\x80", {TextEncoding::Ansi, {u"\u00ED\u00B0\u0080"}}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {TextEncoding::Ansi, {u"\u00F4\u0090\u0080\u0080"}}},
      {"no line to read", kana, {TextEncoding::Ansi, {bytesAsAnsi(kana)}}, 0},
  };
  for (const EncodingCase& c : cases) {
    for (std::size_t blockSize : {1u, 2u, 64u}) {
      EXPECT_EQ(readAll(c.bytes, c.linesToRead, blockSize), c.read)
          << c.name << ", block " << blockSize;
    }
  }
}

// The same line-end rules in every encoding: LF ends lines only while the
// lines to be read hold no CR; "M" stands for a non-ASCII character.
TEST(TextLines, LineFeedEndsLinesOnlyWhenTheLinesToReadHoldNoCarriageReturn) {
  struct LineEndCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    std::size_t linesToRead = kEveryLine;
  };
  const std::vector<LineEndCase> cases = {
      {"LF alone", "M\nb\nc", {"M", "b", "c"}},
      {"LF alone, last line ended", "M\nb\n", {"M", "b"}},
      {"LF LF is an empty line", "M\n\nb", {"M", "", "b"}},
      {"CR LF, then a lone LF", "M\r\nb\nc", {"M", "b\nc"}},
      {"a lone LF before the first CR", "M\nb\r\nc", {"M\nb", "c"}},
      {"a lone LF, then CR alone", "M\nb\rc\n", {"M\nb", "c\n"}},
      {"CR past the lines to read", "M\nb\nc\rd", {"M", "b", "c\rd"}, 2},
      {"CR right after the lines to read", "M\nb\n\rc", {"M", "b", "\rc"}, 2},
      {"CR in the last line to read", "M\nb\rc\nd", {"M\nb", "c\nd"}, 2},
      {"CR and LF astride the lines to read", "M\r\nb\nc", {"M", "b\nc"}, 1},
  };
  struct Encoding {
    const char* name;
    TextEncoding encoding;
    const char* mark;  // a byte-order mark; UTF-16 when it has two bytes
    const char* m;     // the bytes of "M" otherwise
  };
  const std::vector<Encoding> encodings = {
      {"ASCII", TextEncoding::Ansi, "", "m"},
      {"cp932", TextEncoding::Ansi, "", "\x83\x81"},
      {"UTF-8", TextEncoding::Utf8, "", "メ"},
      {"UTF-8 with a mark", TextEncoding::Utf8, "\xEF\xBB\xBF", "メ"},
      {"UTF-16 LE", TextEncoding::Utf16LittleEndian, "\xFF\xFE", nullptr},
      {"UTF-16 BE", TextEncoding::Utf16BigEndian, "\xFE\xFF", nullptr},
  };
  const auto spell = [](const std::string& text, const char* m) {
    std::string bytes;
    for (char c : text) bytes += c == 'M' ? std::string(m) : std::string(1, c);
    return bytes;
  };
  const auto units = [](const std::string& text) {
    std::u16string units;
    for (char c : text) units.push_back(c == 'M' ? u'メ' : static_cast<char16_t>(c));
    return units;
  };
  const auto file = [&](const Encoding& e, const std::string& text) {
    if (!e.m)
      return e.encoding == TextEncoding::Utf16BigEndian ? utf16be(units(text))
                                                        : utf16le(units(text));
    return e.mark + spell(text, e.m);
  };
  const auto line = [&](const Encoding& e, const std::string& text) {
    return e.encoding == TextEncoding::Ansi ? bytesAsAnsi(spell(text, e.m)) : units(text);
  };
  for (const LineEndCase& c : cases) {
    for (const Encoding& e : encodings) {
      Read expected{e.encoding, {}};
      for (const std::string& text : c.lines) expected.lines.push_back(line(e, text));
      for (std::size_t blockSize : {1u, 2u, 3u, 64u}) {
        EXPECT_EQ(readAll(file(e, c.text), c.linesToRead, blockSize), expected)
            << c.name << ", " << e.name << ", block " << blockSize;
      }
    }
  }
}

// The lines that tell the encoding and the line ends are decoded as they are
// looked at: the file is read once, even when that look runs to the end of a
// long line or turns to ANSI late in it. Only a guess proved wrong (UTF-8
// that is not ASCII, then an ill-formed byte; a lone LF, then a CR) reads it
// again.
TEST(TextLines, ReadsEachByteOnce) {
  constexpr std::size_t kBlock = 64;
  const std::string kana = "メモ";
  const std::string me = "\x83\x81";  // メ in cp932
  const std::string longLine(100 * kBlock, 'x');
  struct File {
    const char* name;
    std::string bytes;
    bool readAgain = false;
  };
  const std::vector<File> files = {
      {"cp932, CR LF", me + "\r\nnotepad.exe\r\n"},
      {"ASCII, CR LF", "notepad\r\nnotepad.exe\r\n"},
      {"ASCII line of a hundred blocks", longLine},
      {"ASCII lines, then cp932 late in a long line", "a\nb\n" + longLine + me + "\nc"},
      {"cp932 sequence cut by a block end", std::string(kBlock - 1, 'x') + me + "\r\n"},
      {"UTF-8, LF", kana + "\n" + longLine + "\n" + kana},
      {"UTF-16, LF", utf16le(u"メモ\n" + std::u16string(100 * kBlock, u'x') + u"\nb")},
      {"empty file", ""},
      {"UTF-8, then an ill-formed byte", kana + "\r\n" + longLine + me, true},
      {"a lone LF, then a CR", "a\n" + longLine + "\r\nb", true},
  };
  for (const File& f : files) {
    for (std::size_t blockSize : {std::size_t{1}, std::size_t{3}, kBlock}) {
      CountingSource source(f.bytes);
      ByteWideLine ansi;
      TextLines lines(source, f.bytes.size(), kEveryLine, ansi, blockSize);
      while (!lines.atEnd()) lines.readLine();
      if (f.readAgain)
        EXPECT_LE(source.bytesRead, 2 * f.bytes.size()) << f.name << ", block " << blockSize;
      else
        EXPECT_EQ(source.bytesRead, f.bytes.size()) << f.name << ", block " << blockSize;
    }
  }
}

// The look at the first lines stops where they do, or at the first byte
// that tells, so that reading the lines to be read reads little more.
TEST(TextLines, LooksAheadNoFurtherThanItMust) {
  constexpr std::size_t kBlock = 64;
  const std::string tail(100 * kBlock, 'x');
  std::string cp932;
  for (int i = 0; i < 1000; ++i) cp932 += "\x83\x81\x83\x82\x92\xA0\r\n";
  struct LookAhead {
    const char* name;
    std::string bytes;
    std::size_t linesEnd;  // of the two lines to be read, their line end included
  };
  for (const LookAhead& c : {
           LookAhead{"cp932", cp932, 16},
           LookAhead{"ASCII, CR LF", "ab\r\ncd\r\n" + tail, 8},
           LookAhead{"UTF-8, CR", "メモ\rメモ\r" + tail, 14},
           LookAhead{"UTF-8, LF", "メモ\nメモ\n" + tail, 14},
           LookAhead{"ASCII, LF", "ab\ncd\n" + tail, 6},
       }) {
    CountingSource source(c.bytes);
    ByteWideLine ansi;
    TextLines lines(source, c.bytes.size(), 2, ansi, kBlock);
    lines.readLine();
    lines.readLine();
    EXPECT_LE(source.bytesRead, c.linesEnd + 2 * kBlock) << c.name;
  }
}

}  // namespace

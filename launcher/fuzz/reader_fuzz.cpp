// Arbitrary bytes as Data.txt: the reader and its line splitting must agree
// with a deliberately naive splitter on every input, and never crash or hang.
//
// Input layout: the first byte picks the splitter's block size, the rest is
// the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "launcher/launch_table.h"
#include "platform/line_splitter.h"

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
std::vector<NaiveLine> naiveLines(std::string_view bytes) {
  std::vector<NaiveLine> lines;
  NaiveLine line{{}, 0};
  bool open = false;  // bytes since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      line.bytes.push_back(bytes[i]);
      open = true;
      continue;
    }
    lines.push_back(std::move(line));
    open = false;
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    line = {{}, i + 1};
  }
  if (open) lines.push_back(std::move(line));
  return lines;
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
                   const std::vector<NaiveLine>& lines) {
  MemoryByteSource source(file);
  LineSplitter splitter(source, expectedSize, blockSize);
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

void checkReader(const std::string& file, std::size_t blockSize,
                 const std::vector<NaiveLine>& lines) {
  FakePlatform platform;
  platform.decode = widen;
  platform.blockSize = blockSize;
  platform.setDataFile(file);  // the fake passes the file's real size on
  const auto [table, count, failure] = readLaunchFile(platform);

  const std::size_t whole = std::min(lines.size() / 2, kLaunchTableCapacity);
  const bool endsInsidePair = whole < kLaunchTableCapacity && lines.size() % 2 == 1;
  check(platform.openFiles == 0, "file left open");

  if (failure) {
    check(*failure == FailureKind::ReadPastEndOfFile, "failure of the wrong kind");
    check(endsInsidePair, "failure for a file of whole pairs");
    // The name read, then the command that raised.
    check(platform.readLineCalls == static_cast<int>(2 * whole + 2), "read on past the failure");
    return;
  }
  check(!endsInsidePair, "a pair cut short went unnoticed");
  check(count == whole, "wrong number of entries");
  check(platform.readLineCalls == static_cast<int>(2 * count), "lines read past the last pair");
  for (std::size_t i = 0; i < kLaunchTableCapacity; ++i) {
    const bool filled = i < count;
    check(table.names[i] == (filled ? widen(lines[2 * i].bytes) : u""), "name differs");
    check(table.commands[i] == (filled ? widen(lines[2 * i + 1].bytes) : u""), "command differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t blockSize = blockSizeFrom(size > 0 ? data[0] : 0);
  const std::string file(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                         size > 0 ? size - 1 : 0);
  const std::vector<NaiveLine> lines = naiveLines(file);

  // Once with the size unknown, once with it known: the bounds handed out
  // with long lines differ and must not change a byte.
  checkSplitter(file, blockSize, 0, lines);
  checkSplitter(file, blockSize, file.size(), lines);
  checkReader(file, blockSize, lines);
  return 0;
}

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

// The line rules read literally, one byte at a time, with nothing shared
// with LineSplitter.
std::vector<std::string> naiveLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      line.push_back(bytes[i]);
      open = true;
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
    open = false;
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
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

void checkSplitter(const std::string& file, std::size_t blockSize, std::uint64_t expectedSize,
                   const std::vector<std::string>& lines) {
  MemoryByteSource source(file);
  LineSplitter splitter(source, expectedSize, blockSize);
  std::size_t k = 0;
  while (!splitter.atEnd()) {
    check(k < lines.size(), "splitter gives more lines than the file has");
    check(splitter.nextLine() == lines[k], "splitter line differs");
    ++k;
  }
  check(k == lines.size(), "splitter ends early");
  check(splitter.atEnd(), "end of the file is not lasting");
}

void checkReader(const std::string& file, std::size_t blockSize,
                 const std::vector<std::string>& lines) {
  FakePlatform platform;
  platform.decode = widen;
  platform.blockSize = blockSize;
  platform.setDataFile(file);  // the fake passes the file's real size on
  LaunchTable table;

  std::optional<FailureKind> failure;
  std::size_t count = 0;
  try {
    count = LaunchFileReader(platform, table);
  } catch (const DialogFailure& e) {
    failure = e.kind();
  }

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
    check(table.names[i] == (filled ? widen(lines[2 * i]) : u""), "name differs");
    check(table.commands[i] == (filled ? widen(lines[2 * i + 1]) : u""), "command differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t blockSize = blockSizeFrom(size > 0 ? data[0] : 0);
  const std::string file(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                         size > 0 ? size - 1 : 0);
  const std::vector<std::string> lines = naiveLines(file);

  // Once with the size unknown, once with it known: the buffer sizing for
  // long lines differs and must not change a byte.
  checkSplitter(file, blockSize, 0, lines);
  checkSplitter(file, blockSize, file.size(), lines);
  checkReader(file, blockSize, lines);
  return 0;
}

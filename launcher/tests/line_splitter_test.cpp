#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/line_splitter.h"

namespace {

std::vector<std::string> splitAll(const std::string& bytes, std::size_t blockSize,
                                  std::uint64_t expectedSize) {
  MemoryByteSource source(bytes);
  LineSplitter lines(source, expectedSize, blockSize);
  std::vector<std::string> out;
  while (!lines.atEnd()) out.emplace_back(lines.nextLine());
  return out;
}

struct SplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// Every block size puts the CR, the LF and the line ends at another block
// boundary; the lines must never depend on it.
TEST(LineSplitter, LinesDoNotDependOnBlockBoundaries) {
  const std::vector<SplitCase> cases = {
      {"", {}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\n", {"\n"}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\r\ncd", {"ab", "cd"}},
      {"ab\rcd\r", {"ab", "cd"}},
      {"ab\r\r\ncd", {"ab", "", "cd"}},
      {"a\nb\r\n\nc", {"a\nb", "\nc"}},
      {"\r\n\r\n\r\n", {"", "", ""}},
      {std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
      {std::string(300, 'x') + "\r\n" + std::string(5, 'y'), {std::string(300, 'x'), "yyyyy"}},
  };
  for (const SplitCase& c : cases) {
    for (std::size_t block : {1u, 2u, 3u, 5u, 64u, 65536u}) {
      for (std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{c.bytes.size()}}) {
        EXPECT_EQ(splitAll(c.bytes, block, expected), c.lines)
            << "block " << block << ", bytes " << testing::PrintToString(c.bytes);
      }
    }
  }
}

TEST(LineSplitter, LongLineBufferStaysWithinTheSourceSize) {
  const std::string bytes(1'000'000, 'z');
  MemoryByteSource source(bytes);
  LineSplitter lines(source, bytes.size(), 4096);
  ASSERT_FALSE(lines.atEnd());
  const std::string_view line = lines.nextLine();
  EXPECT_EQ(line.size(), bytes.size());
  EXPECT_TRUE(lines.atEnd());
}

}  // namespace

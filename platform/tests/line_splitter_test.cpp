// Tests of the line splitting: line ends across blocks, and the bytes read.
#include "platform/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/memory_text.h"

namespace {

std::vector<std::string> splitAll(const std::string& bytes, std::size_t blockSize,
                                  std::uint64_t expectedSize) {
  MemoryByteSource source(bytes);
  LineSplitter lines(source, expectedSize, blockSize);
  std::vector<std::string> out;
  while (!lines.atEnd()) out.push_back(readJoinedLine(lines));
  return out;
}

struct SplitCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// Every block size puts the CR, the LF and the line ends at another block
// boundary; the lines must never depend on it.
TEST(LineSplitter, LinesDoNotDependOnBlockBoundaries) {
  const std::string block(64, 'x');  // one block of the 64-byte size below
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
      // A line exactly one block long, with and without its end.
      {block, {block}},
      {block + "\r\nb", {block, "b"}},
      // The CR last in a block, its LF (or text) first in the next.
      {block.substr(1) + "\r\nb", {block.substr(1), "b"}},
      {block.substr(1) + "\r\n\nb", {block.substr(1), "\nb"}},
      {block.substr(1) + "\rb", {block.substr(1), "b"}},
      {block + block + "\r", {block + block}},
  };
  for (const SplitCase& c : cases) {
    for (std::size_t blockSize : {1u, 2u, 3u, 5u, 64u, 65536u}) {
      for (std::uint64_t expected : {std::uint64_t{0}, std::uint64_t{c.bytes.size()}}) {
        EXPECT_EQ(splitAll(c.bytes, blockSize, expected), c.lines)
            << "block " << blockSize << ", bytes " << testing::PrintToString(c.bytes);
      }
    }
  }
}

// What a consumer is told with each piece of a line.
struct Piece {
  std::size_t size;
  std::uint64_t mostToFollow;
  bool operator==(const Piece&) const = default;
};

class RecordedLine final : public LinePieces {
 public:
  void append(std::string_view piece, std::uint64_t mostToFollow) override {
    pieces.push_back({piece.size(), mostToFollow});
  }
  std::vector<Piece> pieces;
};

std::vector<Piece> piecesOfFirstLine(const std::string& bytes, std::size_t blockSize,
                                     std::uint64_t expectedSize) {
  MemoryByteSource source(bytes);
  LineSplitter lines(source, expectedSize, blockSize);
  RecordedLine line;
  lines.readLine(line);
  return line.pieces;
}

// A piece per block the line touches, each with room for the rest of the file
// and no more: that is what lets a consumer size its text once.
TEST(LineSplitter, LongLineComesBlockByBlockBoundedByTheRestOfTheFile) {
  constexpr auto kUnknown = LinePieces::kUnknownLength;
  struct PiecesCase {
    const char* name;
    std::string bytes;
    std::uint64_t expectedSize;
    std::vector<Piece> pieces;
  };
  const std::vector<PiecesCase> cases = {
      {"line within a block", "abc\r\nd", 6, {{3, 0}}},
      {"empty line", "\r\nd", 3, {}},
      {"unended line of 2.5 blocks", std::string(10, 'z'), 10, {{4, 6}, {4, 2}, {2, 0}}},
      {"size unknown", std::string(10, 'z'), 0, {{4, kUnknown}, {4, kUnknown}, {2, kUnknown}}},
      {"exactly one block, then CR", "zzzz\r\nd", 7, {{4, 3}}},
      {"CR first in the second block", "zzzz\rd", 6, {{4, 2}}},
      {"CR last in the second block", "zzzzzzz\r\nd", 10, {{4, 6}, {3, 0}}},
      {"file larger than expected", std::string(10, 'z'), 5, {{4, 1}, {4, 0}, {2, 0}}},
  };
  for (const PiecesCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(piecesOfFirstLine(c.bytes, 4, c.expectedSize), c.pieces);
  }
}

TEST(LineSplitter, LineOfAMegabyteNeverTakesMoreThanABlockAtATime) {
  const std::string bytes(1'000'000, 'z');
  const std::vector<Piece> pieces = piecesOfFirstLine(bytes, 4096, bytes.size());
  std::uint64_t total = 0;
  for (const Piece& piece : pieces) {
    ASSERT_LE(piece.size, 4096u);
    total += piece.size;
    EXPECT_EQ(piece.mostToFollow, bytes.size() - total);
  }
  EXPECT_EQ(total, bytes.size());
}

}  // namespace

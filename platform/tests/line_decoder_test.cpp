// Tests of a line's own room: what a decoded line keeps.
#include "platform/line_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = LineSplitter::kDefaultBlockSize;

struct RoomCase {
  const char* what;
  std::vector<std::size_t> pieces;  // bytes of each piece of the line
  std::uint64_t laterLines;         // bytes of the file after the line
  bool copiedAtTheEnd;
};

// A line of `blocks` whole blocks and `bytes` more. From 32 blocks, at half
// a unit per byte, it is long enough to take room for the rest of the file.
std::vector<std::size_t> blocksAnd(std::size_t blocks, std::size_t bytes) {
  std::vector<std::size_t> pieces(blocks, kBlock);
  pieces.push_back(bytes);
  return pieces;
}

// Double-byte text: half a unit per byte, the rest of each piece's room
// unused, as a code page's conversion leaves it.
TEST(LineText, GivesBackOnlyRoomThatCostsMemory) {
  const std::vector<RoomCase> cases = {
      // The conversion wrote over the room it did not fill.
      {"a line of one piece", {1000}, 0, true},
      {"a line of one piece before others", {1000}, 5 * kBlock, true},
      // Its room was reserved for the rest of the file, later lines' too.
      {"a long line before other lines", blocksAnd(32, 10), 200 * kBlock, true},
      // Grown by doubling: the room past its last piece was never written.
      {"a line of a few blocks before other lines", blocksAnd(5, 10), 200 * kBlock, false},
      // Never written past the last piece: a copy would only hold it twice.
      {"a long line to the end of the file", {kBlock, kBlock, kBlock, kBlock}, 0, false},
      {"a long line and a line end", blocksAnd(40, 100), 2, false},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    LineText line;
    std::uint64_t left = c.laterLines;
    for (std::size_t bytes : c.pieces) left += bytes;
    std::size_t written = 0;
    for (std::size_t bytes : c.pieces) {
      left -= bytes;
      line.makeRoom(bytes, left);
      line.text().append(bytes / 2, u'字');
      written += bytes / 2;
    }
    const char16_t* const before = line.text().data();
    const std::u16string text = line.finish();
    EXPECT_EQ(text.size(), written);
    EXPECT_EQ(text.data() != before, c.copiedAtTheEnd);
    if (c.copiedAtTheEnd) {
      EXPECT_LE(text.capacity() - text.size(), text.size() / 8);
    }
    // Ready for the next line.
    EXPECT_TRUE(line.text().empty());
  }
}

// The reader keeps one LineText for the whole file: each line's own room is
// its own, so a long line before others gives back the room it took for
// their bytes however long the lines before it were.
TEST(LineText, EachLineGivesBackRoomAsIfItWereTheFirst) {
  LineText line;
  const auto readLine = [&](const std::vector<std::size_t>& pieces, std::uint64_t laterLines) {
    std::uint64_t left = laterLines;
    for (std::size_t bytes : pieces) left += bytes;
    for (std::size_t bytes : pieces) {
      left -= bytes;
      line.makeRoom(bytes, left);
      line.text().append(bytes / 2, u'字');
    }
    return line.finish();
  };
  const std::vector<std::size_t> longer(40, kBlock);
  const std::vector<std::size_t> longBeforeOthers = {kBlock, kBlock, kBlock, 10};
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE(file == 0 ? "first in the file" : "after a longer line");
    if (file == 1) readLine(longer, 30 * kBlock);
    const std::u16string text = readLine(longBeforeOthers, 30 * kBlock);
    EXPECT_EQ(text.size(), (3 * kBlock + 10) / 2);
    EXPECT_LE(text.capacity() - text.size(), text.size() / 8);
  }
}

}  // namespace

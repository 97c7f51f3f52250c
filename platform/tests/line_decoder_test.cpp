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
// their bytes however long the lines before it were. The line is the
// shortest that takes room for the rest of the file, found so, whatever
// the growth policy: a shorter one grows by doubling and gives back
// nothing, which would pass with the room kept.
TEST(LineText, EachLineGivesBackRoomAsIfItWereTheFirst) {
  const std::uint64_t laterLines = 100 * kBlock;
  // The text and the room it held before its end.
  const auto readLine = [&](LineText& line, const std::vector<std::size_t>& pieces,
                            std::size_t& room) {
    std::uint64_t left = laterLines;
    for (std::size_t bytes : pieces) left += bytes;
    for (std::size_t bytes : pieces) {
      left -= bytes;
      line.makeRoom(bytes, left);
      line.text().append(bytes / 2, u'字');
    }
    room = line.text().capacity();
    return line.finish();
  };
  std::vector<std::size_t> longBeforeOthers;
  for (std::size_t blocks = 1; blocks <= 256 && longBeforeOthers.empty(); ++blocks) {
    LineText line;
    std::size_t room = 0;
    readLine(line, blocksAnd(blocks, 10), room);
    // Doubling holds at most a unit per byte of its own and a block or two;
    // room for the rest, the later lines' bytes too.
    if (room > blocks * kBlock + 10 + laterLines / 2) longBeforeOthers = blocksAnd(blocks, 10);
  }
  ASSERT_FALSE(longBeforeOthers.empty()) << "no line of up to 256 blocks takes room for the "
                                            "rest of the file";
  // Longer than the room that line takes for the later lines.
  const std::vector<std::size_t> longer(longBeforeOthers.size() + laterLines / kBlock, kBlock);
  LineText line;
  for (int file = 0; file < 2; ++file) {
    SCOPED_TRACE(file == 0 ? "first in the file" : "after a longer line");
    std::size_t room = 0;
    if (file == 1) readLine(line, longer, room);
    const std::u16string text = readLine(line, longBeforeOthers, room);
    EXPECT_EQ(text.size(), ((longBeforeOthers.size() - 1) * kBlock + 10) / 2);
    EXPECT_LE(text.capacity() - text.size(), text.size() / 8);
  }
}

}  // namespace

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

// Double-byte text: half a unit per byte, the rest of each piece's room
// unused, as a code page's conversion leaves it.
TEST(LineText, GivesBackOnlyRoomThatCostsMemory) {
  const std::vector<RoomCase> cases = {
      // The conversion wrote over the room it did not fill.
      {"a line of one piece", {1000}, 0, true},
      {"a line of one piece before others", {1000}, 5 * kBlock, true},
      // Its room was reserved for the rest of the file, later lines' too.
      {"a long line before other lines", {kBlock, kBlock, kBlock, 10}, 200 * kBlock, true},
      // Never written past the last piece: a copy would only hold it twice.
      {"a long line to the end of the file", {kBlock, kBlock, kBlock, kBlock}, 0, false},
      {"a long line and a line end", {kBlock, kBlock, kBlock, 100}, 2, false},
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

}  // namespace

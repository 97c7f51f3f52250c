// The UTF-8 line decoder and a line's own room.
#include "platform/line_decoder.h"

#include <algorithm>
#include <new>

void LineText::makeRoom(std::size_t units, std::uint64_t mostToFollow) {
  const std::size_t needed = text_.size() + units;
  const bool spansBlocks = spansBlocks_;
  spansBlocks_ = true;
  ownRoom_ += units;
  if (needed <= text_.capacity()) return;
  const std::size_t doubled = std::max(needed, 2 * text_.capacity());
  std::size_t room = needed;
  if (mostToFollow == LinePieces::kUnknownLength || mostToFollow > text_.max_size() - needed)
    room = doubled;
  else if (spansBlocks)
    room = needed + static_cast<std::size_t>(mostToFollow);
  try {
    reserveExactly(room);
  } catch (const std::bad_alloc&) {
    // The rest of a very large file may not fit the address space; this
    // line may still.
    if (room == doubled) throw;
    reserveExactly(doubled);
  }
}

// reserve() itself would round a growth up to twice the old room.
void LineText::reserveExactly(std::size_t room) {
  std::u16string larger;
  larger.reserve(room);
  larger.append(text_);
  text_.swap(larger);
}

std::u16string LineText::finish() {
  // Double-byte text leaves up to half of a unit per byte unused. That room
  // goes back where a conversion wrote over it (the last piece's, a block
  // at most), and so does room taken for bytes that turned out to be later
  // lines'. A long line's own room past the last piece was never written and
  // costs no memory, while a copy would hold the line twice for a moment.
  const std::size_t unused = text_.capacity() - text_.size();
  const bool writtenOver = unused <= kBlockUnits;
  const bool roomForOthers = text_.capacity() > ownRoom_ + kBlockUnits;
  if (unused > text_.size() / 8 && (writtenOver || roomForOthers)) text_.shrink_to_fit();
  std::u16string line = std::move(text_);
  text_ = std::u16string();
  spansBlocks_ = false;
  ownRoom_ = 0;
  return line;
}

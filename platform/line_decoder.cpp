#include "platform/line_decoder.h"

#include <algorithm>
#include <new>

void LineText::makeRoom(std::size_t units, std::uint64_t mostToFollow) {
  const std::size_t needed = text_.size() + units;
  const bool spansBlocks = spansBlocks_;
  spansBlocks_ = true;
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
  // Double-byte text leaves up to half of a unit per byte unused.
  if (text_.capacity() - text_.size() > text_.size() / 8) text_.shrink_to_fit();
  std::u16string line = std::move(text_);
  text_ = std::u16string();
  spansBlocks_ = false;
  return line;
}

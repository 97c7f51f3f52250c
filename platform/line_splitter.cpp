#include "platform/line_splitter.h"

#include <algorithm>
#include <cstring>

LineSplitter::LineSplitter(ByteSource& source, std::uint64_t expectedSize,
                           std::size_t blockSize)
    : source_(source), expectedSize_(expectedSize), block_(std::max<std::size_t>(blockSize, 1)) {}

bool LineSplitter::fill() {
  if (begin_ < end_) return true;
  if (sourceEnded_) return false;
  begin_ = 0;
  end_ = source_.read(block_.data(), block_.size());
  if (end_ == 0) sourceEnded_ = true;
  return end_ != 0;
}

void LineSplitter::dropLineFeedAfterCarriageReturn() {
  if (!lineFeedMayFollow_) return;
  if (!fill()) return;
  lineFeedMayFollow_ = false;
  if (block_[begin_] == '\n') {
    ++begin_;
    ++consumed_;
  }
}

bool LineSplitter::atEnd() {
  dropLineFeedAfterCarriageReturn();
  return !fill();
}

void LineSplitter::growLongLine(std::size_t needed) {
  if (needed <= longLine_.capacity()) return;
  std::size_t wanted = std::max(needed, longLine_.capacity() * 2);
  // Past the source's known size no byte can come, so do not reserve for it.
  if (expectedSize_ > consumed_) {
    const std::uint64_t longest = longLine_.size() + (expectedSize_ - consumed_);
    if (longest >= needed && longest < wanted) wanted = static_cast<std::size_t>(longest);
  }
  longLine_.reserve(wanted);
}

std::string_view LineSplitter::nextLine() {
  dropLineFeedAfterCarriageReturn();
  longLine_.clear();
  bool spansBlocks = false;
  while (fill()) {
    const char* start = block_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', available));
    const std::size_t length = cr ? static_cast<std::size_t>(cr - start) : available;
    const std::size_t taken = cr ? length + 1 : length;
    begin_ += taken;
    if (cr) lineFeedMayFollow_ = true;
    if (!spansBlocks && cr) {
      consumed_ += taken;
      return std::string_view(start, length);
    }
    growLongLine(longLine_.size() + length);
    longLine_.append(start, length);
    consumed_ += taken;
    spansBlocks = true;
    if (cr) break;
  }
  return longLine_;
}

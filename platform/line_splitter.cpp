// Cutting a file's bytes into lines at CR or LF, a block at a time.
#include "platform/line_splitter.h"

#include <algorithm>
#include <cstring>

LineSplitter::LineSplitter(ByteSource& source, std::uint64_t expectedSize, std::size_t blockSize,
                           LineEnd lineEnd)
    : source_(source),
      expectedSize_(expectedSize),
      lineEnd_(lineEnd),
      block_(std::max<std::size_t>(blockSize, 1)) {}

bool LineSplitter::fill() {
  if (begin_ < end_) return true;
  if (sourceEnded_) return false;
  begin_ = 0;
  nextCrKnown_ = false;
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

std::uint64_t LineSplitter::mostLeft() const {
  if (expectedSize_ == 0) return LinePieces::kUnknownLength;
  return expectedSize_ > consumed_ ? expectedSize_ - consumed_ : 0;
}

// The end of the line that begins at `start`, or null when the block holds
// none.
const char* LineSplitter::findLineEnd(const char* start, std::size_t available) {
  if (lineEnd_ != LineEnd::Unknown)
    return static_cast<const char*>(
        std::memchr(start, lineEnd_ == LineEnd::LineFeed ? '\n' : '\r', available));
  // Each LF-ended line looks for an LF only up to the first CR, found once
  // per block.
  if (!nextCrKnown_ || nextCr_ < begin_) {
    const void* cr = std::memchr(start, '\r', available);
    nextCr_ = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - block_.data()) : end_;
    nextCrKnown_ = true;
  }
  if (const void* lf = std::memchr(start, '\n', nextCr_ - begin_))
    return static_cast<const char*>(lf);
  if (nextCr_ == end_) return nullptr;
  lineEnd_ = LineEnd::CarriageReturn;
  return block_.data() + nextCr_;
}

void LineSplitter::readLine(LinePieces& line) {
  dropLineFeedAfterCarriageReturn();
  while (fill()) {
    const char* start = block_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const char* end = findLineEnd(start, available);
    const std::size_t length = end ? static_cast<std::size_t>(end - start) : available;
    const std::size_t taken = end ? length + 1 : length;
    begin_ += taken;
    consumed_ += taken;
    if (end) {
      lineFeedMayFollow_ = *end == '\r';
      if (length != 0) line.append(std::string_view(start, length), 0);
      return;
    }
    line.append(std::string_view(start, length), mostLeft());
  }
}

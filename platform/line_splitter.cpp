#include "platform/line_splitter.h"

#include <algorithm>
#include <cstring>

LineSplitter::LineSplitter(ByteSource& source, std::uint64_t expectedSize, std::size_t blockSize,
                           LineEnd lineEnd)
    : source_(source),
      expectedSize_(expectedSize),
      lineEnd_(lineEnd == LineEnd::LineFeed ? '\n' : '\r'),
      block_(std::max<std::size_t>(blockSize, 1)) {}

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

std::uint64_t LineSplitter::mostLeft() const {
  if (expectedSize_ == 0) return LinePieces::kUnknownLength;
  return expectedSize_ > consumed_ ? expectedSize_ - consumed_ : 0;
}

void LineSplitter::readLine(LinePieces& line) {
  dropLineFeedAfterCarriageReturn();
  while (fill()) {
    const char* start = block_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const char* end = static_cast<const char*>(std::memchr(start, lineEnd_, available));
    const std::size_t length = end ? static_cast<std::size_t>(end - start) : available;
    const std::size_t taken = end ? length + 1 : length;
    begin_ += taken;
    consumed_ += taken;
    if (end) {
      lineFeedMayFollow_ = lineEnd_ == '\r';
      if (length != 0) line.append(std::string_view(start, length), 0);
      return;
    }
    line.append(std::string_view(start, length), mostLeft());
  }
}

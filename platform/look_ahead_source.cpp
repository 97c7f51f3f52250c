#include "platform/look_ahead_source.h"

#include <algorithm>
#include <cstring>

std::string_view LookAheadSource::lookAhead(std::size_t size) {
  if (kept_.empty() || kept_.back().capacity - kept_.back().size < size) {
    Chunk chunk;
    chunk.capacity = std::max(size, kChunkSize);
    chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
    kept_.push_back(std::move(chunk));
  }
  Chunk& last = kept_.back();
  char* const start = last.bytes.get() + last.size;
  const std::size_t got = source_.read(start, size);
  last.size += got;
  return std::string_view(start, got);
}

std::size_t LookAheadSource::takeKept(char* buffer, std::size_t capacity) {
  std::size_t taken = 0;
  while (taken < capacity && !kept_.empty()) {
    const Chunk& front = kept_.front();
    const std::size_t n = std::min(capacity - taken, front.size - begin_);
    if (buffer) std::memcpy(buffer + taken, front.bytes.get() + begin_, n);
    taken += n;
    begin_ += n;
    if (begin_ == front.size) {
      kept_.pop_front();
      begin_ = 0;
    }
  }
  return taken;
}

void LookAheadSource::skip(std::size_t count) { takeKept(nullptr, count); }

std::size_t LookAheadSource::read(char* buffer, std::size_t capacity) {
  if (const std::size_t n = takeKept(buffer, capacity)) return n;
  return source_.read(buffer, capacity);
}

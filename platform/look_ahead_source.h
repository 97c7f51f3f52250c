#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

#include "platform/line_splitter.h"

// A source whose first bytes can be looked at before they are read: what is
// looked at is kept and handed out again by read(), so that the source itself
// is read once. Kept bytes are given back as they are read.
class LookAheadSource final : public ByteSource {
 public:
  explicit LookAheadSource(ByteSource& source) : source_(source) {}
  LookAheadSource(const LookAheadSource&) = delete;
  LookAheadSource& operator=(const LookAheadSource&) = delete;

  // The next unseen bytes of the source, at most `size` (one read of it);
  // empty only at its end. Valid until read() has passed them.
  std::string_view lookAhead(std::size_t size);
  // Passes over the first `count` kept bytes as if they were read.
  void skip(std::size_t count);

  std::size_t read(char* buffer, std::size_t capacity) override;

 private:
  // Large enough that the heap gives each one back to the system when it
  // is freed, so a long line's raw bytes go as its text grows.
  static constexpr std::size_t kChunkSize = 1024 * 1024;

  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };

  // Hands out up to `capacity` kept bytes, copied to `buffer` unless null.
  std::size_t takeKept(char* buffer, std::size_t capacity);

  ByteSource& source_;  // not owned
  std::deque<Chunk> kept_;
  std::size_t begin_ = 0;  // bytes of kept_.front() already read
};

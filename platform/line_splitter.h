#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a LineSplitter gets its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `capacity` bytes; returns how many, 0 only at the end.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// Splits a byte stream into lines: a line ends at CR (0x0D), an LF (0x0A)
// right after that CR belongs to the same line end, any other LF is an
// ordinary byte, and the last line may lack a line end. Reads the source in
// large blocks, never a byte at a time.
class LineSplitter {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  // `expectedSize`, when known (0 otherwise), keeps a long line's buffer from
  // growing past what the source can still deliver.
  explicit LineSplitter(ByteSource& source, std::uint64_t expectedSize = 0,
                        std::size_t blockSize = kDefaultBlockSize);
  LineSplitter(const LineSplitter&) = delete;
  LineSplitter& operator=(const LineSplitter&) = delete;

  // True when no byte is left.
  bool atEnd();

  // The next line's bytes without its line end. The view stays valid until
  // the next call. Only call it when atEnd() is false.
  std::string_view nextLine();

 private:
  bool fill();
  void dropLineFeedAfterCarriageReturn();
  void growLongLine(std::size_t needed);

  ByteSource& source_;  // not owned
  std::uint64_t expectedSize_;
  std::uint64_t consumed_ = 0;  // bytes handed out, line ends included
  std::vector<char> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool sourceEnded_ = false;
  bool lineFeedMayFollow_ = false;  // the last line ended with a CR
  std::string longLine_;            // a line that spans blocks
};

// Cutting a file's bytes into lines, a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

// Where a LineSplitter gets its bytes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to `capacity` bytes; returns how many, 0 only at the end.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

// Takes one line's bytes as they are read: a line within one block comes as
// one piece, a longer one as a piece per block it touches, so it is never
// copied whole on the way.
class LinePieces {
 public:
  static constexpr std::uint64_t kUnknownLength = std::numeric_limits<std::uint64_t>::max();

  // `piece` (never empty) is valid only during the call. At most
  // `mostToFollow` more bytes of the line can come after it, as far as the
  // source's expected size tells: 0 when the line ends here, kUnknownLength
  // when that size is not known. A bound for sizing, never a promise of bytes.
  virtual void append(std::string_view piece, std::uint64_t mostToFollow) = 0;

 protected:
  ~LinePieces() = default;
};

// What ends a line.
enum class LineEnd {
  // CR (0x0D); an LF (0x0A) right after that CR belongs to the same line
  // end, any other LF is an ordinary byte.
  CarriageReturn,
  // LF alone; a CR is an ordinary byte.
  LineFeed,
  // Not known yet: a line ends at LF, or at CR, and the first CR makes it
  // CarriageReturn from there on.
  Unknown,
};

// Splits a byte stream into lines, each ended as `lineEnd` says; the last
// line may lack a line end. Reads the source in large blocks, never a byte
// at a time.
class LineSplitter {
 public:
  static constexpr std::size_t kDefaultBlockSize = 64 * 1024;

  // `expectedSize`, when known (0 otherwise), bounds how long a line that
  // spans blocks can still grow.
  explicit LineSplitter(ByteSource& source, std::uint64_t expectedSize = 0,
                        std::size_t blockSize = kDefaultBlockSize,
                        LineEnd lineEnd = LineEnd::CarriageReturn);
  LineSplitter(const LineSplitter&) = delete;
  LineSplitter& operator=(const LineSplitter&) = delete;

  // True when no byte is left.
  bool atEnd();

  // Hands the next line's bytes, without its line end, to `line`; an empty
  // line hands nothing. Only call it when atEnd() is false.
  void readLine(LinePieces& line);

  LineEnd lineEnd() const noexcept { return lineEnd_; }
  // From Unknown to what the lines so far show.
  void settle(LineEnd lineEnd) noexcept { lineEnd_ = lineEnd; }

 private:
  bool fill();
  const char* findLineEnd(const char* start, std::size_t available);
  void dropLineFeedAfterCarriageReturn();
  std::uint64_t mostLeft() const;

  ByteSource& source_;  // not owned
  std::uint64_t expectedSize_;
  LineEnd lineEnd_;
  std::uint64_t consumed_ = 0;  // bytes handed out, line ends included
  std::vector<char> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool sourceEnded_ = false;
  bool lineFeedMayFollow_ = false;  // the last line ended with a CR
  std::size_t nextCr_ = 0;          // in block_, from begin_ on, while LineEnd::Unknown
  bool nextCrKnown_ = false;
};

// Turning a line's bytes, piece by piece, into UTF-16 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line_splitter.h"

// Converts one line, handed over piece by piece, into UTF-16.
class LineDecoder : public LinePieces {
 public:
  // The line's text; the decoder is then ready for the next line.
  virtual std::u16string finish() = 0;

 protected:
  ~LineDecoder() = default;
};

// The UTF-16 text of a line as its pieces are converted straight into the
// end of it: the raw line is never held whole, and a long line is not copied
// again and again as it grows.
class LineText {
 public:
  // Room for `units` more units of a piece after which at most `mostToFollow`
  // bytes of the line can come (LinePieces' bound). A unit per byte is room
  // enough. Once the line spans its third piece, room for all that can still
  // follow, so the text is never copied again: pages never written to cost
  // nothing, and finish() gives back what later lines' bytes took.
  void makeRoom(std::size_t units, std::uint64_t mostToFollow);

  // The text so far, to be written at its end.
  std::u16string& text() noexcept { return text_; }

  // The whole line; empty again afterwards.
  std::u16string finish();

 private:
  void reserveExactly(std::size_t room);

  // What a piece's conversion may write past the text it leaves.
  static constexpr std::size_t kBlockUnits = LineSplitter::kDefaultBlockSize;

  std::u16string text_;
  bool spansBlocks_ = false;  // a piece came before this one
  std::size_t ownRoom_ = 0;   // a unit per byte of the line's pieces so far
};

// The background picture, read from the .bmp bytes compiled into the exe.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>

#include "dialog/gdi_handles.h"

// Where the parts of an 8-bit run-length encoded .bmp file lie in its bytes.
struct PackedBitmapLayout {
  BITMAPINFOHEADER header;  // copied out: the file's bytes need not be aligned
  std::size_t paletteOffset;
  std::size_t paletteSize;  // bytes
  std::size_t pixelsOffset;
  std::size_t pixelsSize;  // bytes of run-length code
};

// The layout, or nothing when the bytes are not a whole bottom-up 8-bit RLE
// picture: every part must lie inside the file before it is decoded.
std::optional<PackedBitmapLayout> findPackedBitmap(std::span<const unsigned char> file);

// A picture decoded once for drawing on the screen.
class Picture {
 public:
  Picture() = default;
  // Empty when the file or its run-length code is malformed, or the picture
  // is larger than kMaxPictureSide either way.
  explicit Picture(std::span<const unsigned char> file);

  explicit operator bool() const noexcept { return static_cast<bool>(bitmap_); }
  SIZE size() const noexcept { return size_; }

  // Draws at the DC's origin, at its own size; pure magenta pixels are left
  // out so that whatever was there shows through.
  void draw(HDC dc) const;

 private:
  UniqueBitmap bitmap_;
  SIZE size_{0, 0};
};

inline constexpr COLORREF kTransparentColour = RGB(255, 0, 255);
inline constexpr int kMaxPictureSide = 4096;

// The background picture: its .bmp read in place and drawn with the face colour
// where it is magenta.
#include "dialog/picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kFileHeaderSize = 14;  // BITMAPFILEHEADER without padding

std::uint32_t readUint32(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Writes the 8-bit run-length code into a top-down picture of 32-bit pixels
// that starts out all transparent. False when the code would put a pixel
// outside the picture, names a colour the palette does not have, or reads
// past its own end; code that simply stops leaves the rest transparent.
bool decodeRunLengths(std::span<const unsigned char> code, std::span<const std::uint32_t> palette,
                      int width, int height, std::uint32_t* pixels) {
  std::size_t at = 0;
  int x = 0;
  int row = 0;  // from the bottom
  auto put = [&](unsigned char index) {
    if (index >= palette.size()) return false;
    pixels[static_cast<std::size_t>(height - 1 - row) * width + x++] = palette[index];
    return true;
  };
  while (code.size() - at >= 2) {
    const unsigned char count = code[at];
    const unsigned char value = code[at + 1];
    at += 2;
    if (count > 0) {
      if (row >= height || count > width - x) return false;
      for (int i = 0; i < count; ++i)
        if (!put(value)) return false;
    } else if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // move right and up
      if (code.size() - at < 2) return false;
      x += code[at];
      row += code[at + 1];
      at += 2;
      if (x > width || row > height) return false;
    } else {  // that many indices as they stand, padded to a whole word
      const std::size_t padded = value + (value & 1u);
      if (row >= height || value > width - x || padded > code.size() - at) return false;
      for (std::size_t i = 0; i < value; ++i)
        if (!put(code[at + i])) return false;
      at += padded;
    }
  }
  return at == code.size();
}

}  // namespace

std::optional<PackedBitmapLayout> findPackedBitmap(std::span<const unsigned char> file) {
  if (file.size() < kFileHeaderSize + sizeof(BITMAPINFOHEADER)) return std::nullopt;
  if (file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const std::size_t pixelsOffset = readUint32(file, 10);
  const std::size_t headerSize = readUint32(file, kFileHeaderSize);
  if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > file.size() - kFileHeaderSize)
    return std::nullopt;

  PackedBitmapLayout layout{};
  std::memcpy(&layout.header, file.data() + kFileHeaderSize, sizeof layout.header);
  const BITMAPINFOHEADER& header = layout.header;
  // Run-length code is always bottom-up.
  if (header.biWidth <= 0 || header.biHeight <= 0 || header.biPlanes != 1 ||
      header.biBitCount != 8 || header.biCompression != BI_RLE8)
    return std::nullopt;
  const std::size_t colours = header.biClrUsed == 0 ? 256 : header.biClrUsed;
  if (colours > 256) return std::nullopt;

  layout.paletteOffset = kFileHeaderSize + headerSize;
  layout.paletteSize = colours * sizeof(RGBQUAD);
  if (layout.paletteSize > pixelsOffset || layout.paletteOffset > pixelsOffset - layout.paletteSize)
    return std::nullopt;
  if (pixelsOffset > file.size()) return std::nullopt;
  // The code runs up to biSizeImage bytes, so those must all be here;
  // a writer that left it 0 means "the rest of the file".
  layout.pixelsOffset = pixelsOffset;
  layout.pixelsSize = header.biSizeImage == 0 ? file.size() - pixelsOffset : header.biSizeImage;
  if (layout.pixelsSize == 0 || layout.pixelsSize > file.size() - pixelsOffset) return std::nullopt;
  layout.header.biSizeImage = static_cast<DWORD>(layout.pixelsSize);
  return layout;
}

// Decoded here rather than by GDI from a screen DC: under Wine that made a
// device bitmap through the display driver, the dearest part of start-up
// after the window itself.
Picture::Picture(std::span<const unsigned char> file) {
  const std::optional<PackedBitmapLayout> layout = findPackedBitmap(file);
  if (!layout) return;
  const int width = layout->header.biWidth;
  const int height = layout->header.biHeight;
  // Pixels of a sane picture stay far below what a DIB section can hold.
  if (width > kMaxPictureSide || height > kMaxPictureSide) return;

  // Palette entries are blue, green, red, unused: the layout of a 32-bit pixel.
  std::vector<std::uint32_t> palette(layout->paletteSize / sizeof(RGBQUAD));
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = readUint32(file, layout->paletteOffset + i * sizeof(RGBQUAD)) & 0xffffffu;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  const std::uint32_t transparent = GetRValue(kTransparentColour) << 16 |
                                    GetGValue(kTransparentColour) << 8 |
                                    GetBValue(kTransparentColour);
  std::fill_n(pixels, static_cast<std::size_t>(width) * height, transparent);
  if (!decodeRunLengths(file.subspan(layout->pixelsOffset, layout->pixelsSize), palette, width,
                        height, pixels))
    return;
  bitmap_ = std::move(bitmap);
  size_ = SIZE{width, height};
}

void Picture::draw(HDC dc) const {
  if (!bitmap_) return;
  const UniqueMemoryDc source(::CreateCompatibleDC(dc));
  if (!source) return;
  const ScopedSelection selected(source.get(), bitmap_.get());
  ::GdiTransparentBlt(dc, 0, 0, size_.cx, size_.cy, source.get(), 0, 0, size_.cx, size_.cy,
                      kTransparentColour);
}

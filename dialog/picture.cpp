#include "dialog/picture.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kFileHeaderSize = 14;  // BITMAPFILEHEADER without padding

std::uint32_t readUint32(std::span<const unsigned char> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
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
  // GDI reads the code up to biSizeImage bytes, so those must all be here;
  // a writer that left it 0 means "the rest of the file".
  layout.pixelsOffset = pixelsOffset;
  layout.pixelsSize = header.biSizeImage == 0 ? file.size() - pixelsOffset : header.biSizeImage;
  if (layout.pixelsSize == 0 || layout.pixelsSize > file.size() - pixelsOffset) return std::nullopt;
  layout.header.biSizeImage = static_cast<DWORD>(layout.pixelsSize);
  return layout;
}

Picture::Picture(std::span<const unsigned char> file) {
  const std::optional<PackedBitmapLayout> layout = findPackedBitmap(file);
  if (!layout) return;

  // BITMAPINFO wants the palette right after a plain header, DWORD aligned.
  std::vector<DWORD> info((sizeof(BITMAPINFOHEADER) + layout->paletteSize) / sizeof(DWORD));
  BITMAPINFOHEADER header = layout->header;
  header.biSize = sizeof header;
  std::memcpy(info.data(), &header, sizeof header);
  std::memcpy(reinterpret_cast<unsigned char*>(info.data()) + sizeof header,
              file.data() + layout->paletteOffset, layout->paletteSize);

  const ScreenDc screen;
  if (!screen.get()) return;
  bitmap_.reset(::CreateDIBitmap(screen.get(), &header, CBM_INIT,
                                 file.data() + layout->pixelsOffset,
                                 reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS));
  if (bitmap_) size_ = SIZE{header.biWidth, header.biHeight};
}

void Picture::draw(HDC dc) const {
  if (!bitmap_) return;
  const UniqueMemoryDc source(::CreateCompatibleDC(dc));
  if (!source) return;
  const ScopedSelection selected(source.get(), bitmap_.get());
  ::GdiTransparentBlt(dc, 0, 0, size_.cx, size_.cy, source.get(), 0, 0, size_.cx, size_.cy,
                      kTransparentColour);
}

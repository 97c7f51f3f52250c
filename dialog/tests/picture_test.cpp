// Tests of the background picture's reading and drawing.
#include "dialog/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "resources/background_picture.h"

namespace {

using Bytes = std::vector<unsigned char>;

void putUint16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<unsigned char>(value);
  bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}
void putUint32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Offsets of the fields the cases spoil.
constexpr std::size_t kPixelsOffsetField = 10;
constexpr std::size_t kHeightField = 22;
constexpr std::size_t kBitCountField = 28;
constexpr std::size_t kCompressionField = 30;
constexpr std::size_t kSizeImageField = 34;
constexpr std::size_t kColoursUsedField = 46;

constexpr COLORREF kNavy = RGB(0, 0, 51);

// 4 x 2 pixels, palette magenta and navy. Bottom row first:
// navy, magenta, magenta, navy; then a top row all magenta.
const Bytes kSmallCode = {0x01, 0x01, 0x02, 0x00,
                          0x01, 0x01, 0x00, 0x00,   // bottom row, end of line
                          0x04, 0x00, 0x00, 0x01};  // top row, end of picture

Bytes smallPicture(const Bytes& code = kSmallCode) {
  const std::uint32_t pixelsOffset = 14 + 40 + 2 * 4;
  Bytes file(pixelsOffset + code.size(), 0);
  file[0] = 'B';
  file[1] = 'M';
  putUint32(file, 2, static_cast<std::uint32_t>(pixelsOffset + code.size()));
  putUint32(file, kPixelsOffsetField, pixelsOffset);
  putUint32(file, 14, 40);
  putUint32(file, 18, 4);
  putUint32(file, kHeightField, 2);
  putUint16(file, 26, 1);
  putUint16(file, kBitCountField, 8);
  putUint32(file, kCompressionField, BI_RLE8);
  putUint32(file, kSizeImageField, static_cast<std::uint32_t>(code.size()));
  putUint32(file, kColoursUsedField, 2);
  const unsigned char palette[] = {255, 0, 255, 0, 51, 0, 0, 0};  // blue, green, red, 0
  std::copy(std::begin(palette), std::end(palette), file.begin() + 54);
  std::copy(code.begin(), code.end(), file.begin() + pixelsOffset);
  return file;
}

TEST(FindPackedBitmap, FindsEveryPartOfAWholePicture) {
  const Bytes file = smallPicture();
  const auto layout = findPackedBitmap(file);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->header.biWidth, 4);
  EXPECT_EQ(layout->header.biHeight, 2);
  EXPECT_EQ(layout->paletteOffset, 54u);
  EXPECT_EQ(layout->paletteSize, 8u);
  EXPECT_EQ(layout->pixelsOffset, 62u);
  EXPECT_EQ(layout->pixelsSize, 12u);
}

TEST(FindPackedBitmap, TakesTheRestOfTheFileWhenTheCodeSizeIsLeftZero) {
  Bytes file = smallPicture();
  putUint32(file, kSizeImageField, 0);
  const auto layout = findPackedBitmap(file);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->pixelsSize, 12u);
  EXPECT_EQ(layout->header.biSizeImage, 12u);
}

struct Spoiled {
  const char* what;
  std::function<void(Bytes&)> spoil;
};

TEST(FindPackedBitmap, RefusesWhatGdiWouldReadPastOrMisread) {
  const Spoiled cases[] = {
      {"empty", [](Bytes& f) { f.clear(); }},
      {"cut inside the header", [](Bytes& f) { f.resize(30); }},
      {"not a bitmap file", [](Bytes& f) { f[1] = 'X'; }},
      {"24 bits a pixel", [](Bytes& f) { putUint16(f, kBitCountField, 24); }},
      {"not run-length coded", [](Bytes& f) { putUint32(f, kCompressionField, BI_RGB); }},
      {"top-down", [](Bytes& f) { putUint32(f, kHeightField, static_cast<std::uint32_t>(-2)); }},
      {"pixels start past the end",
       [](Bytes& f) {
         putUint32(f, kPixelsOffsetField, static_cast<std::uint32_t>(f.size() + 1));
       }},
      {"code cut off", [](Bytes& f) { f.pop_back(); }},
      {"code size past the end", [](Bytes& f) { putUint32(f, kSizeImageField, 0x7fffffff); }},
      {"palette runs into the pixels", [](Bytes& f) { putUint32(f, kColoursUsedField, 3); }},
      {"more than 256 colours", [](Bytes& f) { putUint32(f, kColoursUsedField, 257); }},
      {"header size past the end", [](Bytes& f) { putUint32(f, 14, 0xffffff00u); }},
  };
  for (const Spoiled& c : cases) {
    Bytes file = smallPicture();
    c.spoil(file);
    EXPECT_FALSE(findPackedBitmap(file)) << c.what;
  }
}

// Draws over a known face colour into 32-bit top-down memory and reads it back.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF face) : width_(width) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    pixels_ = static_cast<const std::uint32_t*>(bits);
    dc_.reset(::CreateCompatibleDC(nullptr));
    previous_ = ::SelectObject(dc_.get(), bitmap_.get());
    HBRUSH brush = ::CreateSolidBrush(face);
    const RECT all{0, 0, width, height};
    ::FillRect(dc_.get(), &all, brush);
    ::DeleteObject(brush);
  }
  ~Canvas() { ::SelectObject(dc_.get(), previous_); }

  HDC dc() const { return dc_.get(); }
  COLORREF at(int x, int y) const {
    ::GdiFlush();
    const std::uint32_t bgra = pixels_[y * width_ + x];
    return RGB((bgra >> 16) & 0xff, (bgra >> 8) & 0xff, bgra & 0xff);
  }

 private:
  int width_;
  UniqueBitmap bitmap_;
  UniqueMemoryDc dc_;
  HGDIOBJ previous_ = nullptr;
  const std::uint32_t* pixels_ = nullptr;
};

constexpr COLORREF kFace = RGB(10, 20, 30);

TEST(Picture, ShowsTheFaceColourThroughMagentaOnly) {
  const Picture picture(smallPicture());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture.size().cx, 4);
  EXPECT_EQ(picture.size().cy, 2);
  Canvas canvas(4, 2, kFace);
  picture.draw(canvas.dc());
  const COLORREF expected[2][4] = {{kFace, kFace, kFace, kFace}, {kNavy, kFace, kFace, kNavy}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, y), expected[y][x]) << x << "," << y;
}

// The other forms of the code: indices as they stand (padded to a word), a
// move, and code that stops early, leaving the rest see-through.
TEST(Picture, DecodesAbsoluteRunsMovesAndAnEarlyEnd) {
  struct Case {
    const char* what;
    Bytes code;
    COLORREF expected[2][4];  // top row first
  };
  const COLORREF f = kFace;
  const COLORREF n = kNavy;
  const Case cases[] = {
      {"absolute runs of 3 (padded) and 4",
       {0x00, 0x03, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00,
        0x01},
       {{n, f, f, n}, {n, f, n, n}}},
      {"move right 1 and up 1, then a run",
       {0x01, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x01},
       {{f, f, n, n}, {n, f, f, f}}},
      {"code that ends without its end mark", {0x04, 0x01}, {{f, f, f, f}, {n, n, n, n}}},
  };
  for (const Case& c : cases) {
    const Picture picture(smallPicture(c.code));
    ASSERT_TRUE(picture) << c.what;
    Canvas canvas(4, 2, kFace);
    picture.draw(canvas.dc());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(canvas.at(x, y), c.expected[y][x]) << c.what << " at " << x << "," << y;
  }
}

// The decoder writes into a fixed block of pixels: code that would write
// outside it, or read past its own end, leaves no picture at all.
TEST(Picture, RefusesCodeThatWritesOutsideThePictureOrReadsPastItsEnd) {
  const struct {
    const char* what;
    Bytes code;
  } cases[] = {
      {"run longer than the row", {0x05, 0x01}},
      {"run past the row after others", {0x03, 0x00, 0x02, 0x01}},
      {"third row of two", {0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01}},
      {"absolute run longer than the row", {0x00, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00}},
      {"absolute run past the end of the code", {0x00, 0x04, 0x01, 0x01}},
      {"absolute run missing its padding", {0x00, 0x03, 0x01, 0x01, 0x01}},
      {"move past the right edge", {0x00, 0x02, 0x05, 0x00}},
      {"move past the top", {0x00, 0x02, 0x00, 0x03}},
      {"move cut off", {0x00, 0x02, 0x01}},
      {"run after a move to the top", {0x00, 0x02, 0x00, 0x02, 0x01, 0x01}},
      {"colour the palette lacks", {0x01, 0x02}},
      {"colour the palette lacks, absolute", {0x00, 0x03, 0x00, 0x02, 0x00, 0x00}},
      {"a lone byte after the code", {0x04, 0x01, 0x00}},
  };
  for (const auto& c : cases) EXPECT_FALSE(Picture(smallPicture(c.code))) << c.what;
}

TEST(Picture, RefusesAPictureTooLargeToHold) {
  Bytes file = smallPicture();
  putUint32(file, 18, kMaxPictureSide + 1);
  EXPECT_FALSE(Picture(file));
}

TEST(Picture, IsEmptyAndDrawsNothingWhenTheFileIsBroken) {
  Bytes file = smallPicture();
  file.resize(40);
  const Picture picture(file);
  EXPECT_FALSE(picture);
  Canvas canvas(4, 2, kFace);
  picture.draw(canvas.dc());
  EXPECT_EQ(canvas.at(0, 1), kFace);
}

// The shipped picture: the whole client area, its top-left corner and the
// list's place see-through, the warning text in navy below the list and
// nowhere above the buttons.
TEST(Picture, TheBackgroundFillsTheClientAreaWithTheWarningBelowTheList) {
  const Picture picture(
      {reinterpret_cast<const unsigned char*>(kBackgroundBitmap), kBackgroundBitmapSize});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture.size().cx, 368);
  EXPECT_EQ(picture.size().cy, 236);
  Canvas canvas(368, 236, kFace);
  picture.draw(canvas.dc());
  EXPECT_EQ(canvas.at(0, 0), kFace);
  int navyInText = 0;
  int navyElsewhere = 0;
  int faceInList = 0;
  for (int y = 0; y < 236; ++y) {
    for (int x = 0; x < 368; ++x) {
      const COLORREF colour = canvas.at(x, y);
      const bool inText = x >= 18 && x <= 340 && y >= 152 && y <= 186;
      // Rows from 200 down hold the drawn button faces and their labels.
      if (colour == kNavy && y < 200) ++(inText ? navyInText : navyElsewhere);
      if (x >= 12 && x <= 354 && y >= 8 && y <= 131 && colour == kFace) ++faceInList;
    }
  }
  EXPECT_GT(navyInText, 500);
  EXPECT_EQ(navyElsewhere, 0);
  EXPECT_EQ(faceInList, 343 * 124);
}

}  // namespace

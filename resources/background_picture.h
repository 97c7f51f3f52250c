// The window's background picture: a whole .bmp file, bottom-up, 8 bits per
// pixel in BI_RLE8 with a five-colour palette. Pure magenta is transparent.
#pragma once

#include <cstddef>

extern const unsigned char kBackgroundBitmap[];
extern const std::size_t kBackgroundBitmapSize;

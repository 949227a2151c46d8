#pragma once
// Test-side codecs that are not ours: they make the inputs our decoders read and read back what
// our encoders write, straight through the libraries' own interfaces.

#include "imaging/image.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace rvl::imaging::testing {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A picture filled by fn(x, y) -> RGBA as four bytes.
template <class Fn>
Image makeImage(int w, int h, Fn fn) {
  Image image = *Image::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto px = fn(x, y);
      std::copy(px.begin(), px.end(), image.row(y) + 4 * x);
    }
  return image;
}

// A GIF read by giflib: the first image's indices and the colour table in force for it.
struct ForeignGif {
  int screenW = 0, screenH = 0, imageCount = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<Rgb> colours;
};
ForeignGif readGif(const std::vector<uint8_t>& gif);

// One frame for writeGif: placed at (left, top) with its own indices.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;
  int transparent = -1;
  bool interlaced = false;
};
// Written by giflib with one global colour table.
std::vector<uint8_t> writeGif(int screenW, int screenH, const std::vector<Rgb>& colours,
                              const std::vector<GifFrame>& frames);

// RGBA8 pixels as libspng decodes the file.
struct ForeignPng {
  int width = 0, height = 0, colourType = 0;
  std::vector<uint8_t> rgba;
};
ForeignPng readPng(const std::vector<uint8_t>& png);

// RGBA pixels as TurboJPEG decodes the file.
struct ForeignJpeg {
  int width = 0, height = 0, subsampling = -1;
  std::vector<uint8_t> rgba;
};
ForeignJpeg readJpeg(const std::vector<uint8_t>& jpeg);
std::vector<uint8_t> writeJpeg(const Image& image, int quality, bool progressive = false);

// Lossless WebP of the picture, still or as a two-frame animation whose second frame is `next`.
std::vector<uint8_t> writeWebp(const Image& image);
std::vector<uint8_t> writeAnimatedWebp(const Image& first, const Image& next);

// A file of the given bytes with a valid chunk CRC, for headers that claim absurd sizes.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height);

}  // namespace rvl::imaging::testing

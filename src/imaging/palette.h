#pragma once
// Colour reduction for the palette GIF type: a grey, dithered black-and-white picture for two
// colours, otherwise a median-cut palette of the picture's own colours.

#include "imaging/image.h"

#include <zif/zif.h>

#include <array>
#include <vector>

namespace rvl::imaging {

// GIF colour tables hold at most 256 entries; larger requested counts are clamped to this.
inline constexpr int64_t kMaxPaletteColors = 256;

// One index byte per pixel, rows packed (stride == width), and the palette the indices refer to.
struct PalettedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;
  std::vector<zif::Rgba8> palette;

  zif::PalettedView view() const;
};

// 8-bit grey, rows packed.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Y = (19595 R + 38470 G + 7471 B + 32768) >> 24 on the 16-bit alpha-multiplied components.
GreyImage toGrey(const Image& image);

// Floyd-Steinberg to pure black (0) and white (255): threshold 128, error / 16 truncated toward
// zero, shares 7, 3, 5, 1 to the right, lower-left, lower and lower-right, each clamped to 0..255.
void ditherBlackWhite(GreyImage& grey);

// The 256-colour Plan 9 colour map; entry 0 is black, entry 255 white.
const std::array<zif::Rgba8, 256>& plan9Palette();

// n == 2: toGrey + ditherBlackWhite, written with the Plan 9 palette (indices 0 and 255 only).
// Otherwise median cut to at most n colours (n above 256 is clamped to 256), each pixel mapped to
// its nearest entry; the palette holds the boxes' most frequent colours as they are (straight
// alpha), compared with alpha multiplied in. Fails with "invalid colour count: N" for n below 1.
Result<PalettedImage> gifPalette(const Image& image, int64_t n);

}  // namespace rvl::imaging

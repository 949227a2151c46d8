#pragma once
// The distinct colours of a picture with their pixel counts, and for every pixel the number of
// its colour in that list. Colours are told apart by what they show: every fully transparent
// pixel is the same colour, whatever its RGB bytes.

#include "imaging/image.h"
#include "imaging/pixel.h"

#include <vector>

namespace rvl::imaging {

struct ColourCount {
  Rgba16 colour;       // as compared
  uint32_t rgba = 0;   // the straight RGBA8 bytes in memory order; 0 for every invisible pixel
  uint64_t count = 0;
};

struct ColourTable {
  std::vector<ColourCount> colours;  // in order of first appearance
  std::vector<uint32_t> pixelColour; // per pixel, an index into `colours`
};

ColourTable countColours(const Image& image);

}  // namespace rvl::imaging

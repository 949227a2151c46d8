#pragma once
// GIF encoding of a picture, by the two GIF picture types: "zif" (the parallel web-safe encoder)
// and "gif" (the picture's own palette of up to n colours).

#include "imaging/image.h"
#include "imaging/palette.h"

#include <vector>

namespace rvl::imaging {

// The web-safe GIF of zif::Encode with its default options.
Result<std::vector<uint8_t>> encodeZif(const Image& image);

// A paletted picture with its own palette, as a single-frame GIF.
Result<std::vector<uint8_t>> encodeGif(const PalettedImage& image);

// gifPalette(image, n) then encodeGif: the "gif" picture type.
Result<std::vector<uint8_t>> encodePaletteGif(const Image& image, int64_t n);

}  // namespace rvl::imaging

#pragma once
// JPEG decoding and baseline encoding through TurboJPEG.

#include "imaging/image.h"

#include <vector>

namespace rvl::imaging {

// Decodes to opaque RGBA; CMYK files (Adobe's inverted kind too) are converted to RGB. A truncated
// file decodes as far as its data goes, as browsers show it.
Result<Image> decodeJpeg(Bytes jpeg);

// The same with a pixel limit of the caller's instead of kMaxImagePixels.
Result<Image> decodeJpegWithin(Bytes jpeg, uint64_t maxPixels);

// Baseline JPEG with 4:2:0 chroma at `quality`, clamped to 1..100. JPEG has no alpha: a pixel is
// written as its colour multiplied by its alpha, as the other encoders of this library see it.
Result<std::vector<uint8_t>> encodeJpeg(const Image& image, int quality);

}  // namespace rvl::imaging

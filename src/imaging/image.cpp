/*
 * Checks a picture's size before its pixels are allocated, and tests for or removes transparency
 * by walking the packed RGBA bytes four at a time.
 */
#include "imaging/image.h"

#include <fmt/format.h>

namespace rvl::imaging {

Status checkImageSize(uint64_t width, uint64_t height, uint64_t maxPixels) {
  if (width == 0 || height == 0) return fail(fmt::format("image is empty: {}x{}", width, height));
  // Each side is checked first so the product stays far below 2^64.
  if (width > maxPixels || height > maxPixels || width * height > maxPixels)
    return fail(fmt::format("image is too large: {}x{}", width, height));
  return {};
}

Result<Image> Image::create(uint64_t width, uint64_t height, uint64_t maxPixels) {
  RVL_TRY_STATUS(checkImageSize(width, height, maxPixels));
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // byteSize() is computed from width and height, so both must be set before this line.
  image.pixels = makeLargeArray<uint8_t>(image.byteSize());
  return image;
}

bool isOpaque(const Image& image) {
  const uint8_t* p = image.pixels.get();
  const size_t n = image.byteSize();
  for (size_t i = 3; i < n; i += 4)
    if (p[i] != 255) return false;
  return true;
}

void flattenOntoWhite(Image& image) {
  uint8_t* p = image.pixels.get();
  const size_t n = image.byteSize();
  for (size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds the division to nearest: black at alpha 128 gives (0 + 32385 + 127) / 255
    // = 127, and alpha 0 gives 255 whatever the colour.
    for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>((p[i + c] * a + 255 * (255 - a) + 127) / 255);
    p[i + 3] = 255;
  }
}

}  // namespace rvl::imaging

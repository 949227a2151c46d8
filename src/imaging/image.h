#pragma once
// The picture type that every codec and palette operation shares: 8-bit RGBA rows with straight
// (not premultiplied) alpha, tightly packed. Pixel memory is allocated only after the size has
// passed the pixel-count limit, so a hostile header cannot make us reserve gigabytes.

#include "util/error.h"
#include "util/large_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace rvl::imaging {

using Bytes = std::span<const uint8_t>;

// The largest picture any decoder accepts from outside, in pixels (50 megapixels: 200 MB of
// RGBA). Anything above is refused from its header with "image is too large: WxH" before pixels
// are allocated.
inline constexpr uint64_t kMaxImagePixels = 50'000'000;

// The browser's own screenshots are no bomb: a whole page may be as tall as a GIF can hold (65,535
// px) at any width up to 2048 px, so at most 2048 x 65535 pixels (537 MB of RGBA). This is also
// the most that the encoders take, since every picture they see passed one of the two limits.
inline constexpr uint64_t kMaxScreenshotPixels = 2048ull * 65535;

// Refuses sizes whose pixel count is above `maxPixels` ("image is too large: WxH") and empty sizes
// ("image is empty: WxH"). Works on 64-bit values, so width * height cannot overflow.
Status checkImageSize(uint64_t width, uint64_t height, uint64_t maxPixels = kMaxImagePixels);

struct Size {
  int width = 0;
  int height = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  // width * height * 4 bytes, row after row; left uninitialised by create(). A screenshot's
  // pixels are tens of megabytes written through at once: see large_buffer.h.
  LargeArray<uint8_t> pixels;

  // Allocates a picture of the given size after checkImageSize; the pixel bytes are not cleared.
  static Result<Image> create(uint64_t width, uint64_t height, uint64_t maxPixels = kMaxImagePixels);

  size_t stride() const { return static_cast<size_t>(width) * 4; }
  size_t byteSize() const { return stride() * static_cast<size_t>(height); }
  uint8_t* row(int y) { return pixels.get() + stride() * static_cast<size_t>(y); }
  const uint8_t* row(int y) const { return pixels.get() + stride() * static_cast<size_t>(y); }
};

// True when every pixel has alpha 255.
bool isOpaque(const Image& image);

// Makes every pixel opaque as if the picture lay on white paper: a transparent pixel becomes
// white, a half-transparent one its colour mixed with white. For formats without alpha (JPEG) or
// with only on/off transparency (GIF), where a dark logo on a transparent background would
// otherwise turn into a black box.
void flattenOntoWhite(Image& image);

}  // namespace rvl::imaging

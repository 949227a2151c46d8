/*
 * Turns RGBA pixels into one grey byte each, and reduces such a grey picture in place to black and
 * white, passing the rounding error on to neighbours the scan has not reached yet.
 */
#include "imaging/palette.h"
#include "imaging/pixel.h"

#include <algorithm>

namespace rvl::imaging {

GreyImage toGrey(const Image& image) {
  GreyImage grey{image.width, image.height, std::vector<uint8_t>(static_cast<size_t>(image.width) * image.height)};
  const uint8_t* src = image.pixels.get();
  for (uint8_t& out : grey.pixels) {
    const Rgba16 c = toRgba16(src);
    // The weights sum to 65536, so the shift drops their 16 bits and the low 8 of a 16-bit
    // channel: 65535 in all three gives 255.
    out = static_cast<uint8_t>((19595 * c.r + 38470 * c.g + 7471 * c.b + (1u << 15)) >> 24);
    src += 4;
  }
  return grey;
}

void ditherBlackWhite(GreyImage& grey) {
  const int w = grey.width, h = grey.height;
  auto at = [&](int x, int y) -> uint8_t& { return grey.pixels[static_cast<size_t>(y) * w + x]; };
  auto spread = [&](int x, int y, int amount) {
    if (x < 0 || x >= w || y >= h) return;
    uint8_t& p = at(x, y);
    p = static_cast<uint8_t>(std::clamp(p + amount, 0, 255));
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int old = at(x, y);
      const int now = old >= 128 ? 255 : 0;
      at(x, y) = static_cast<uint8_t>(now);
      // For old = 100 share is 6, so the neighbours get 42, 18, 30 and 6, and the remaining 4 is
      // dropped.
      const int share = (old - now) / 16;  // integer division truncates toward zero
      spread(x + 1, y, share * 7);
      spread(x - 1, y + 1, share * 3);
      spread(x, y + 1, share * 5);
      spread(x + 1, y + 1, share * 1);
    }
  }
}

}  // namespace rvl::imaging

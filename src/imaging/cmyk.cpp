#include "imaging/cmyk.h"

namespace rvl::imaging {

bool hasAdobeMarker(Bytes jpeg) {
  // Walk the markers ahead of the first scan; each is FF xx with a two-byte length.
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // start of scan, end of image
    const size_t length = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (length < 2) return false;
    if (marker == 0xEE && length >= 7 && i + 9 <= jpeg.size() && jpeg[i + 4] == 'A' &&
        jpeg[i + 5] == 'd' && jpeg[i + 6] == 'o' && jpeg[i + 7] == 'b' && jpeg[i + 8] == 'e')
      return true;
    i += 2 + length;
  }
  return false;
}

void cmykToRgba(const uint8_t* cmyk, bool inverted, Image& image) {
  uint8_t* out = image.pixels.get();
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t p = 0; p < pixels; ++p, cmyk += 4, out += 4) {
    // With inverted inks the stored value is already "how much paper shows": 255 - ink.
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned paper = inverted ? cmyk[c] : 255u - cmyk[c];
      out[c] = static_cast<uint8_t>((paper * k + 127) / 255);
    }
    out[3] = 255;
  }
}

}  // namespace rvl::imaging

#pragma once
// Fixture images made in the test, and read-back through libraries we did not write (giflib,
// libspng, TurboJPEG), so that a fault of our codecs cannot hide behind itself.

#include <cstdint>
#include <string>
#include <string_view>

namespace rvl::testing {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// An opaque picture of one colour, as PNG (through our encoder).
std::string solidPng(int w, int h, Rgb colour);
// A two-frame animated GIF: first frame `first`, second frame `second` (giflib's encoder).
std::string animatedGif(int w, int h, Rgb first, Rgb second);
// A lossless WebP of one colour (libwebp's encoder).
std::string solidWebp(int w, int h, Rgb colour);
// A GIF whose screen and frame claim w x h with data for one pixel: tiny file, huge picture.
std::string gifSizeBomb(int w, int h);
// A w x h PNG with straight alpha: transparent black around one opaque black pixel in the
// middle, as a dark logo on a transparent background.
std::string logoPng(int w, int h);
// A 16 x 8 CMYK JPEG with the Adobe marker and inverted inks, as print programs write them:
// C=0 M=255 Y=255 K=64 everywhere, which is RGB (191, 0, 0).
std::string cmykJpeg();

struct Decoded {
  std::string type;  // "gif", "png", "jpg" or "" when none of them reads it
  int w = 0, h = 0;
  Rgb topLeft;
};

// Reads the picture with the reference decoders (first frame of a GIF).
Decoded readBack(std::string_view bytes);

}  // namespace rvl::testing

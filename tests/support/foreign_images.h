#pragma once
// Pictures for the tests, written and read back by libraries we did not write: giflib for GIF,
// libspng for PNG, TurboJPEG for JPEG and libwebp for WebP. What our codecs write is checked by
// someone else's reader, and what our decoders read was written by someone else, so a fault of
// ours cannot hide behind itself.
//
// Reading back: readGif, readPng, readJpeg and readPicture take the file's bytes in whatever form
// the test holds them (FileBytes: a std::string, a string_view or a byte vector) and give what
// the file holds, or the library's complaint as the error. They never throw.
//
// Writing: the inputs for our decoders come as byte vectors (the decoders' own form, and easy to
// damage byte by byte); the pictures that a fixture site serves, or that a caller is handed as a
// text, come as std::string.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace rvl::testing {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  // 0xRRGGBB, the way the tests write colours.
  std::uint32_t hex() const { return std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b; }
};

// The bytes of a file, borrowed for one call: anything contiguous of one-byte elements.
class FileBytes {
 public:
  template <std::ranges::contiguous_range R>
    requires(sizeof(std::ranges::range_value_t<R>) == 1)
  FileBytes(const R& bytes)  // implicit: every form of bytes is taken as it is
      : bytes_(reinterpret_cast<const std::uint8_t*>(std::ranges::data(bytes)), std::ranges::size(bytes)) {}
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

template <class T>
using Read = std::expected<T, std::string>;

// ---- Reading back ----

// A GIF as giflib reads it: the logical screen, the number of images, and the first image with
// the colour table in force for it (its own, else the global one; empty when it has neither).
struct ForeignGif {
  int screenW = 0, screenH = 0, imageCount = 0;
  int width = 0, height = 0;           // of the first image
  std::vector<Rgb> colours;            // every entry of the table, padding included
  std::vector<std::uint8_t> indices;   // one per pixel of the first image, row by row
  // The colours (0xRRGGBB) and the indices that the first image's pixels use. An index past the
  // table throws std::out_of_range.
  std::set<std::uint32_t> usedColours() const;
  std::set<int> usedIndices() const;
};
Read<ForeignGif> readGif(FileBytes gif);

// Pixels as RGBA8, four bytes a pixel, row by row.
struct ForeignPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Rgb pixel(int x, int y) const;  // the colour at (x, y), alpha left out
};

// A PNG as libspng decodes it, tRNS applied; colourType is the header's.
struct ForeignPng : ForeignPixels {
  int colourType = 0;
};
Read<ForeignPng> readPng(FileBytes png);

// A JPEG as TurboJPEG decodes it (alpha 255); subsampling is TurboJPEG's TJSAMP_* value.
struct ForeignJpeg : ForeignPixels {
  int subsampling = -1;
};
Read<ForeignJpeg> readJpeg(FileBytes jpeg);

// Any GIF, PNG or JPEG, told apart by its signature and read by the readers above.
struct ForeignPicture {
  std::string type;  // "gif", "png" or "jpg"
  int width = 0, height = 0;  // for a GIF, its logical screen
  Rgb topLeft;                // for a GIF, the first pixel of its first image
};
Read<ForeignPicture> readPicture(FileBytes file);

// ---- Inputs for our decoders ----

// A picture filled by fn(x, y) -> RGBA as four bytes.
template <class Fn>
imaging::Image makeImage(int w, int h, Fn fn) {
  imaging::Image image = *imaging::Image::create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto px = fn(x, y);
      std::copy(px.begin(), px.end(), image.row(y) + 4 * x);
    }
  return image;
}

// One image for writeGif: placed at (left, top) with its own indices, a 10 ms delay.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> indices;
  int transparent = -1;  // the transparent index, -1 for none
  bool interlaced = false;
};
// Written by giflib (GIF89a) with one global colour table, whose size must be a power of two.
// A writer fault throws std::runtime_error naming the step.
std::vector<std::uint8_t> writeGif(int screenW, int screenH, const std::vector<Rgb>& colours,
                                   const std::vector<GifFrame>& frames);

// Written by TurboJPEG at 4:4:4; a writer fault throws std::runtime_error.
std::vector<std::uint8_t> writeJpeg(const imaging::Image& image, int quality, bool progressive = false);

// Lossless WebP by libwebp, still or as a two-frame animation whose second frame is `next`; a
// writer fault throws std::runtime_error.
std::vector<std::uint8_t> writeWebp(const imaging::Image& image);
std::vector<std::uint8_t> writeAnimatedWebp(const imaging::Image& first, const imaging::Image& next);

// The signature and header of an 8-bit PNG with a valid CRC, and nothing after: enough where a
// size is judged before any pixel is read, even for absurd sizes.
enum class PngColour : std::uint8_t { rgb = 2, rgba = 6 };
std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height,
                                        PngColour colour = PngColour::rgba);

// ---- Pictures as text ----

std::string asString(std::span<const std::uint8_t> bytes);

// An opaque picture of one colour, as PNG (through our encoder).
std::string solidPng(int w, int h, Rgb colour);
// A w x h PNG with straight alpha: transparent black around one opaque black pixel in the
// middle, as a dark logo on a transparent background (through our encoder).
std::string logoPng(int w, int h);
// A black 8-bit RGB PNG made straight from rows of zeros: quick even at tens of megapixels.
std::string blackPng(std::uint32_t width, std::uint32_t height);
// A two-frame animated GIF: first frame all `first`, second all `second` (giflib's encoder).
std::string animatedGif(int w, int h, Rgb first, Rgb second);
// A lossless WebP of one colour (libwebp's encoder).
std::string solidWebp(int w, int h, Rgb colour);
// A GIF whose screen and frame claim w x h with data for one pixel: tiny file, huge picture.
std::string gifSizeBomb(int w, int h);
// A 16 x 8 CMYK JPEG with the Adobe marker and inverted inks, as print programs write them:
// C=0 M=255 Y=255 K=64 everywhere, which is RGB (191, 0, 0).
std::string cmykJpeg();

}  // namespace rvl::testing

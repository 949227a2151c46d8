#pragma once
// The GIF stream writer shared by `Encode` and `encodeGIF`: header, colour table, image descriptor,
// LZW data in sub-blocks, terminator and trailer.

#include "zif/zif.h"

namespace zif::detail {

// Palette indices, row y starting at pix + y * stride; width and height below 65536; a palette of
// at least one colour, whose colour table holds every index.
struct IndexImage {
  const std::uint8_t* pix;
  std::ptrdiff_t stride;
  std::int64_t width, height;
  std::span<const Rgba8> palette;
};

// Writes the whole stream through a 4096-byte buffer. `workers` gathers the rows and must be the
// band count that splitRows gives for this height (0 when it has no rows).
Status writeGif(Writer& w, const IndexImage& image, std::ptrdiff_t workers);

// Colour table entries written for a palette of `n` colours: a power of two from 2 to 256.
std::size_t colorTableSize(std::size_t n);

}  // namespace zif::detail

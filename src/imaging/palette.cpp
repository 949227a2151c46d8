#include "imaging/palette.h"

#include "imaging/colour_table.h"
#include "imaging/median_cut.h"

#include <fmt/format.h>

#include <cstring>

namespace rvl::imaging {
namespace {

uint32_t sqDiff(uint32_t x, uint32_t y) {
  const uint32_t d = x - y;  // wraps for x < y; the square is still exact for 16-bit inputs
  return (d * d) >> 2;
}

// The first entry with the least distance; an exact match ends the search.
uint8_t nearest(const Rgba16& c, const std::vector<ColourCount>& palette) {
  size_t best = 0;
  uint32_t bestSum = UINT32_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    const Rgba16& p = palette[i].colour;
    const uint32_t sum = sqDiff(c.r, p.r) + sqDiff(c.g, p.g) + sqDiff(c.b, p.b) + sqDiff(c.a, p.a);
    if (sum < bestSum) {
      if (sum == 0) return static_cast<uint8_t>(i);
      best = i;
      bestSum = sum;
    }
  }
  return static_cast<uint8_t>(best);
}

PalettedImage blackAndWhite(const Image& image) {
  GreyImage grey = toGrey(image);
  ditherBlackWhite(grey);
  // Black and white are entries 0 and 255 of the Plan 9 map, so the dithered pixels are their
  // own indices.
  const auto& plan9 = plan9Palette();
  return {grey.width, grey.height, std::move(grey.pixels), {plan9.begin(), plan9.end()}};
}

}  // namespace

zif::PalettedView PalettedImage::view() const {
  return {indices.data(), width, zif::Rect{0, 0, width, height}, palette};
}

Result<PalettedImage> gifPalette(const Image& image, int64_t n) {
  if (n < 1) return fail(fmt::format("invalid colour count: {}", n));
  RVL_TRY_STATUS(checkImageSize(image.width, image.height, kMaxScreenshotPixels));
  if (n == 2) return blackAndWhite(image);
  n = std::min(n, kMaxPaletteColors);

  ColourTable table = countColours(image);
  const std::vector<ColourCount> colours = medianCut(table.colours, static_cast<size_t>(n));

  // Every pixel of one colour maps to the same entry, so the search runs once per distinct colour.
  std::vector<uint8_t> entryOf(table.colours.size());
  for (size_t i = 0; i < table.colours.size(); ++i) entryOf[i] = nearest(table.colours[i].colour, colours);

  PalettedImage out{image.width, image.height, std::vector<uint8_t>(table.pixelColour.size()), {}};
  for (size_t i = 0; i < table.pixelColour.size(); ++i) out.indices[i] = entryOf[table.pixelColour[i]];
  out.palette.reserve(colours.size());
  for (const ColourCount& c : colours) {
    uint8_t b[4];
    std::memcpy(b, &c.rgba, 4);
    out.palette.push_back({b[0], b[1], b[2], b[3]});
  }
  return out;
}

}  // namespace rvl::imaging

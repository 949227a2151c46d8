#include "imaging/palette.h"

#include <algorithm>

namespace rvl::imaging {
namespace {

// The Plan 9 map divides the RGB cube into 4x4x4 cells and splits each cell into four shades
// along the grey diagonal. Index bits: red level in the top two, a shade v in the next two, and
// the low four bits hold green and blue levels rotated by (v - red). A cell's colour is its level
// vector scaled so that the largest level reaches 17 * (4 * level + v); the black cell is a grey.
std::array<zif::Rgba8, 256> buildPlan9() {
  std::array<zif::Rgba8, 256> map{};
  for (int index = 0; index < 256; ++index) {
    const int red = index >> 6;
    const int shade = (index >> 4) & 3;
    const int rotated = (index - shade + red) & 15;
    const int green = rotated >> 2;
    const int blue = rotated & 3;
    const int top = std::max({red, green, blue});
    auto component = [&](int level) {
      if (top == 0) return 17 * shade;
      return level * 17 * (4 * top + shade) / top;
    };
    map[static_cast<size_t>(index)] = {static_cast<uint8_t>(component(red)),
                                       static_cast<uint8_t>(component(green)),
                                       static_cast<uint8_t>(component(blue)), 255};
  }
  return map;
}

}  // namespace

const std::array<zif::Rgba8, 256>& plan9Palette() {
  static const std::array<zif::Rgba8, 256> map = buildPlan9();
  return map;
}

}  // namespace rvl::imaging

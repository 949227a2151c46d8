/*
 * Builds both colour-mapping tables from constexpr functions, so they are ready before dynamic
 * initialisers run. A level from the first table, 0 to 5, is one base-6 digit of an index into the
 * second.
 */
#include "zif/zif.h"

namespace zif {
namespace {

constexpr std::array<int, 256> makeLut() {
  std::array<int, 256> lut{};
  for (int v = 0; v < 256; ++v) lut[v] = (5 * v + 127) / 255;
  return lut;
}

// Red varies slowest: pure red is 36 * 5 = 180.
constexpr std::array<Rgba8, 216> makeWebSafe() {
  std::array<Rgba8, 216> p{};
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p[36 * r + 6 * g + b] = Rgba8{static_cast<std::uint8_t>(51 * r),
                                      static_cast<std::uint8_t>(51 * g),
                                      static_cast<std::uint8_t>(51 * b), 255};
  return p;
}

}  // namespace

const std::array<int, 256> FastGifLut = makeLut();
const std::array<Rgba8, 216> WebSafePalette = makeWebSafe();

}  // namespace zif

#pragma once
// One pixel as the colour operations compare it: 16-bit components multiplied by alpha, the form
// in which a pixel of any picture kind reports its colour. Opaque pixels are simply v * 257.

#include <cstdint>

namespace rvl::imaging {

struct Rgba16 {
  uint32_t r, g, b, a;
  bool operator==(const Rgba16&) const = default;
};

// `p` points at one straight-alpha RGBA8 pixel.
inline Rgba16 toRgba16(const uint8_t* p) {
  uint32_t r = p[0] * 0x101u, g = p[1] * 0x101u, b = p[2] * 0x101u;
  const uint32_t a = p[3];
  if (a != 255) {
    r = r * a / 255;
    g = g * a / 255;
    b = b * a / 255;
  }
  return {r, g, b, a * 0x101u};
}

// The 8-bit colour of a pixel once its alpha is multiplied in (the high bytes of toRgba16).
inline void premultiply8(const uint8_t* in, uint8_t* out) {
  const Rgba16 c = toRgba16(in);
  out[0] = static_cast<uint8_t>(c.r >> 8);
  out[1] = static_cast<uint8_t>(c.g >> 8);
  out[2] = static_cast<uint8_t>(c.b >> 8);
  out[3] = in[3];
}

}  // namespace rvl::imaging

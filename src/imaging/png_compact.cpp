#include "imaging/png_compact.h"

#include <libdeflate.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace rvl::imaging {
namespace {

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, std::string_view type, const uint8_t* data, size_t size) {
  putBe32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data, data + size);
  putBe32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

uint32_t rgbOf(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// The palette of an opaque picture with at most 256 colours, and each colour's index; nothing
// when it has more. Runs of one colour (most of a page) cost a comparison each.
bool paletteOf(const Image& image, std::vector<uint32_t>& palette,
               std::unordered_map<uint32_t, uint8_t>& index) {
  uint32_t last = 0xFFFFFFFF;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; ++x, p += 4) {
      const uint32_t c = rgbOf(p);
      if (c == last) continue;
      last = c;
      if (index.contains(c)) continue;
      if (palette.size() == 256) return false;
      index.emplace(c, static_cast<uint8_t>(palette.size()));
      palette.push_back(c);
    }
  }
  return true;
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Writes `cur` filtered with `type` into `out` (bpp bytes per pixel); `prev` is the row above
// (zeros for the first). Returns the sum of the bytes read as signed values, the usual measure of
// how well the row will compress.
unsigned filterRow(int type, const uint8_t* cur, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
  unsigned cost = 0;
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= size_t(bpp) ? cur[i - bpp] : 0, b = prev[i], c = i >= size_t(bpp) ? prev[i - bpp] : 0;
    uint8_t v = cur[i];
    switch (type) {
      case 1: v = static_cast<uint8_t>(v - a); break;
      case 2: v = static_cast<uint8_t>(v - b); break;
      case 3: v = static_cast<uint8_t>(v - ((a + b) >> 1)); break;
      case 4: v = static_cast<uint8_t>(v - paeth(a, b, c)); break;
      default: break;
    }
    out[i] = v;
    cost += v < 128 ? v : 256 - v;
  }
  return cost;
}

}  // namespace

Result<std::vector<uint8_t>> encodeCompactPng(const Image& image, int level) {
  if (auto ok = checkImageSize(image.width, image.height, kMaxScreenshotPixels); !ok) return std::unexpected(ok.error());
  const bool opaque = isOpaque(image);
  std::vector<uint32_t> palette;
  std::unordered_map<uint32_t, uint8_t> index;
  const bool paletted = opaque && paletteOf(image, palette, index);
  const int bpp = paletted ? 1 : opaque ? 3 : 4;
  const size_t rowBytes = size_t(image.width) * bpp;

  // The filtered rows, each after its filter type byte.
  std::vector<uint8_t> raw((rowBytes + 1) * size_t(image.height));
  std::vector<uint8_t> cur(rowBytes), prev(rowBytes, 0), trial(rowBytes);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = image.row(y);
    if (paletted) {
      // Consecutive pixels mostly share a colour: the last lookup is reused.
      uint32_t lastColour = 0xFFFFFFFF;
      uint8_t lastIndex = 0;
      for (int x = 0; x < image.width; ++x, src += 4) {
        const uint32_t c = rgbOf(src);
        if (c != lastColour) lastColour = c, lastIndex = index.at(c);
        cur[x] = lastIndex;
      }
    } else if (opaque) {
      for (int x = 0; x < image.width; ++x) std::memcpy(&cur[size_t(x) * 3], src + size_t(x) * 4, 3);
    } else {
      std::memcpy(cur.data(), src, rowBytes);
    }
    uint8_t* out = &raw[(rowBytes + 1) * size_t(y)];
    if (paletted) {
      // Differences of palette indices mean nothing: palette rows are left unfiltered.
      out[0] = 0;
      std::memcpy(out + 1, cur.data(), rowBytes);
    } else {
      unsigned best = filterRow(0, cur.data(), prev.data(), rowBytes, bpp, out + 1);
      out[0] = 0;
      for (int type = 1; type <= 4; ++type) {
        unsigned cost = filterRow(type, cur.data(), prev.data(), rowBytes, bpp, trial.data());
        if (cost < best) {
          best = cost;
          out[0] = static_cast<uint8_t>(type);
          std::memcpy(out + 1, trial.data(), rowBytes);
        }
      }
    }
    std::swap(cur, prev);
  }

  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> z(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  if (!z) return fail("png: out of memory");
  std::vector<uint8_t> idat(libdeflate_zlib_compress_bound(z.get(), raw.size()));
  idat.resize(libdeflate_zlib_compress(z.get(), raw.data(), raw.size(), idat.data(), idat.size()));
  if (idat.empty()) return fail("png: compression failed");

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  putBe32(ihdr, static_cast<uint32_t>(image.width));
  putBe32(ihdr, static_cast<uint32_t>(image.height));
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(paletted ? 3 : opaque ? 2 : 6), 0, 0, 0});
  png.reserve(idat.size() + 1024);
  putChunk(png, "IHDR", ihdr.data(), ihdr.size());
  if (paletted) {
    std::vector<uint8_t> plte;
    for (uint32_t c : palette) plte.insert(plte.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    putChunk(png, "PLTE", plte.data(), plte.size());
  }
  putChunk(png, "IDAT", idat.data(), idat.size());
  putChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace rvl::imaging

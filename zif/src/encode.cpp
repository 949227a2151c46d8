// Encode: maps every source pixel onto the web-safe palette, a band of rows per worker, and hands
// the finished indices to the stream writer. Each source layout has its own row loop so that the
// per-pixel work stays a few table look-ups with no virtual call; all loops agree with
// webSafeIndex() applied to the pixel's 16-bit premultiplied colour.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "bands.h"
#include "stream.h"

namespace zif {
namespace {

using detail::BandSplit;

// Look-up tables for the 8-bit layouts, built at compile time.
struct Tables {
  std::uint8_t r[256], g[256], b[256];  // 36 * level, 6 * level, level of a component's high byte
  std::uint8_t gray[256];               // index of an opaque grey
  // High byte of the 16-bit premultiplied component of straight colour c under alpha a,
  // at [a << 8 | c]: (c * 0x101 * a / 0xFF) >> 8.
  std::uint8_t premulHigh[256 * 256];
};

constexpr Tables makeTables() {
  Tables t{};
  for (int v = 0; v < 256; ++v) {
    int level = (5 * v + 127) / 255;
    t.r[v] = static_cast<std::uint8_t>(36 * level);
    t.g[v] = static_cast<std::uint8_t>(6 * level);
    t.b[v] = static_cast<std::uint8_t>(level);
    t.gray[v] = static_cast<std::uint8_t>(43 * level);
  }
  for (std::uint32_t a = 0; a < 256; ++a)
    for (std::uint32_t c = 0; c < 256; ++c)
      t.premulHigh[a << 8 | c] = static_cast<std::uint8_t>((c * 0x101u * a / 0xFFu) >> 8);
  return t;
}

constexpr Tables kTables = makeTables();

Status tooLarge() { return std::unexpected(std::string("gif: image is too large to encode")); }
Status badRect() { return std::unexpected(std::string("gif: invalid image rectangle")); }

// Shared frame of every Encode: checks, target image, mapping on workers, stream.
// mapRow(y, out) writes the indices of source row y (counted from the top of the rectangle).
template <class MapRow>
Status encodeWith(Writer& w, Rect rect, const std::optional<Options>& options, const MapRow& mapRow) {
  try {
    const std::ptrdiff_t workers =
        options && options->Workers > 0 ? options->Workers : detail::defaultWorkers();
    const std::int64_t width = rect.width(), height = rect.height();
    if (width < 0 || height < 0) return badRect();
    if (width >= 65536 || height >= 65536) return tooLarge();

    const BandSplit split = detail::splitRows(height, workers);
    std::unique_ptr<std::uint8_t[]> target(new std::uint8_t[width * height]);
    detail::forEachBand(split, height, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t y = first; y < last; ++y) mapRow(y, target.get() + y * width);
    });
    // The target's rows lie back to back from (0, 0) whatever the source rectangle was.
    return detail::writeGif(w, {target.get(), width, width, height, WebSafePalette}, split.workers);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("gif: not enough memory to encode image"));
  }
}

// Maps one row of 4-byte pixels; index(p) gives the index of the pixel at p. Page captures repeat
// the same pixel for long stretches, so a pixel equal to the one before reuses its index.
template <class Index>
void mapRgbaRow(const std::uint8_t* p, std::int64_t width, std::uint8_t* out, const Index& index) {
  std::uint32_t last = 0;
  std::uint8_t lastIndex = 0;
  if (width > 0) {
    std::memcpy(&last, p, 4);
    lastIndex = index(p);
  }
  for (std::int64_t x = 0; x < width; ++x, p += 4) {
    std::uint32_t px;
    std::memcpy(&px, p, 4);
    if (px != last) {
      last = px;
      lastIndex = index(p);
    }
    out[x] = lastIndex;
  }
}

}  // namespace

Status Encode(Writer& w, const NRGBA8View& img, std::optional<Options> options) {
  const std::int64_t width = img.rect.width();
  return encodeWith(w, img.rect, options, [&](std::int64_t y, std::uint8_t* out) {
    mapRgbaRow(img.pix + y * img.stride, width, out, [](const std::uint8_t* p) -> std::uint8_t {
      const std::uint32_t a = p[3];
      if (a == 0xFF) return kTables.r[p[0]] + kTables.g[p[1]] + kTables.b[p[2]];
      const std::uint8_t* high = kTables.premulHigh + (a << 8);
      return kTables.r[high[p[0]]] + kTables.g[high[p[1]]] + kTables.b[high[p[2]]];
    });
  });
}

Status Encode(Writer& w, const RGBA8View& img, std::optional<Options> options) {
  const std::int64_t width = img.rect.width();
  return encodeWith(w, img.rect, options, [&](std::int64_t y, std::uint8_t* out) {
    mapRgbaRow(img.pix + y * img.stride, width, out, [](const std::uint8_t* p) -> std::uint8_t {
      return kTables.r[p[0]] + kTables.g[p[1]] + kTables.b[p[2]];
    });
  });
}

Status Encode(Writer& w, const Gray8View& img, std::optional<Options> options) {
  const std::int64_t width = img.rect.width();
  return encodeWith(w, img.rect, options, [&](std::int64_t y, std::uint8_t* out) {
    const std::uint8_t* p = img.pix + y * img.stride;
    for (std::int64_t x = 0; x < width; ++x) out[x] = kTables.gray[p[x]];
  });
}

Status Encode(Writer& w, const PalettedView& img, std::optional<Options> options) {
  // Every source index maps through its palette colour once, here, not once per pixel.
  std::uint8_t map[256] = {};
  for (std::size_t i = 0; i < img.palette.size() && i < 256; ++i)
    map[i] = static_cast<std::uint8_t>(webSafeIndex(premultiply(img.palette[i])));
  const std::int64_t width = img.rect.width();
  return encodeWith(w, img.rect, options, [&](std::int64_t y, std::uint8_t* out) {
    const std::uint8_t* p = img.pix + y * img.stride;
    for (std::int64_t x = 0; x < width; ++x) out[x] = map[p[x]];
  });
}

Status Encode(Writer& w, const Source& img, std::optional<Options> options) {
  const Rect rect = img.bounds();
  const std::int64_t width = rect.width();
  return encodeWith(w, rect, options, [&](std::int64_t y, std::uint8_t* out) {
    const int sy = static_cast<int>(rect.minY + y);
    for (std::int64_t x = 0; x < width; ++x)
      out[x] = static_cast<std::uint8_t>(webSafeIndex(img.rgba16At(static_cast<int>(rect.minX + x), sy)));
  });
}

Status encodeGIF(Writer& w, const PalettedView& img, std::ptrdiff_t workers) {
  try {
    if (img.palette.empty())
      return std::unexpected(std::string("gif: cannot encode image block with empty palette"));
    const std::int64_t width = img.rect.width(), height = img.rect.height();
    if (width < 0 || height < 0) return badRect();
    if (width >= 65536 || height >= 65536) return tooLarge();
    if (workers <= 0) workers = detail::defaultWorkers();
    const BandSplit split = detail::splitRows(height, workers);

    // An index the colour table does not hold would collide with the LZW control codes once it
    // reaches 1 << minimum code size; refuse it before anything is written.
    const std::size_t tableSize = detail::colorTableSize(img.palette.size());
    if (tableSize < 256) {
      std::atomic<bool> outside{false};
      detail::forEachBand(split, height, [&](std::int64_t first, std::int64_t last) {
        std::uint8_t highest = 0;
        for (std::int64_t y = first; y < last; ++y) {
          const std::uint8_t* p = img.pix + y * img.stride;
          for (std::int64_t x = 0; x < width; ++x) highest = std::max(highest, p[x]);
        }
        if (highest >= tableSize) outside = true;
      });
      if (outside) return std::unexpected(std::string("gif: pixel index beyond the colour table"));
    }
    return detail::writeGif(w, {img.pix, img.stride, width, height, img.palette}, split.workers);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("gif: not enough memory to encode image"));
  }
}

}  // namespace zif

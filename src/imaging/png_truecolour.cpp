#include "imaging/png_truecolour.h"

#include <libdeflate.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace rvl::imaging {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxSide = 0x7FFFFFFF;  // the largest width or height a PNG header may state
static_assert(std::endian::native == std::endian::little, "pixels are assembled as little-endian words");
constexpr uint32_t kOpaque = 0xFF000000;  // the alpha byte of an RGBA word

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isType(const uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;  // 3 for RGB, 4 for RGBA
};

// What the chunk walk found: the header and the IDAT payloads in file order.
struct Layout {
  Header header;
  std::vector<Bytes> idat;
};

// Reads a header this road can take: 8-bit RGB or RGBA, deflate, adaptive filters, no interlace.
std::optional<Header> readHeader(const uint8_t* data) {
  Header h{be32(data), be32(data + 4), 0};
  const uint8_t depth = data[8], colour = data[9], method = data[10], filter = data[11],
                interlace = data[12];
  if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) return std::nullopt;
  if (depth != 8 || method != 0 || filter != 0 || interlace != 0) return std::nullopt;
  if (colour == 2) h.channels = 3;
  else if (colour == 6) h.channels = 4;
  else return std::nullopt;
  return h;
}

// Walks the chunks, checking every length and CRC. Nothing when the file is not one this road
// takes as it stands: a colour key, an unknown critical chunk, IDAT not in one run, no IEND...
// `tooLarge` is set, and the walk stops, when the header is sound but the size is refused.
std::optional<Layout> walkChunks(Bytes png, uint64_t maxPixels, std::optional<Error>& tooLarge) {
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return std::nullopt;
  Layout layout;
  bool haveHeader = false, idatDone = false;
  size_t at = 8;
  while (true) {
    if (png.size() - at < 12) return std::nullopt;
    const uint8_t* chunk = png.data() + at;
    const uint32_t length = be32(chunk);
    if (length > kMaxSide || png.size() - at - 12 < length) return std::nullopt;
    const uint8_t* type = chunk + 4;
    const uint8_t* data = chunk + 8;
    if (libdeflate_crc32(0, type, size_t(length) + 4) != be32(data + length)) return std::nullopt;
    at += size_t(length) + 12;

    if (!haveHeader) {
      if (!isType(type, "IHDR") || length != 13) return std::nullopt;
      auto header = readHeader(data);
      if (!header) return std::nullopt;
      if (auto ok = checkImageSize(header->width, header->height, maxPixels); !ok) {
        tooLarge = ok.error();
        return std::nullopt;
      }
      layout.header = *header;
      haveHeader = true;
      continue;
    }
    if (isType(type, "IDAT")) {
      if (idatDone) return std::nullopt;
      layout.idat.push_back({data, length});
      continue;
    }
    if (!layout.idat.empty()) idatDone = true;
    if (isType(type, "IEND")) return layout.idat.empty() ? std::nullopt : std::optional(layout);
    // A palette is only a suggestion for truecolour and is ignored, as the general decoder does;
    // it must still come before the pixels. Any other critical chunk, or a second header, and the
    // colour key (which changes the pixels), are the general decoder's business.
    if (isType(type, "PLTE") && !idatDone) continue;
    const bool critical = (type[0] & 0x20) == 0;
    if (critical || isType(type, "tRNS")) return std::nullopt;
  }
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter from `in` into `cur`, given the previous unfiltered row `prev` (zeros
// above the first row). False for an unknown filter type.
template <int C>
bool unfilterRow(uint8_t type, const uint8_t* in, uint8_t* __restrict cur,
                 const uint8_t* __restrict prev, size_t n) {
  switch (type) {
    case 0:
      std::memcpy(cur, in, n);
      return true;
    case 1:
      for (size_t i = 0; i < C; ++i) cur[i] = in[i];
      for (size_t i = C; i < n; ++i) cur[i] = uint8_t(in[i] + cur[i - C]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(in[i] + prev[i]);
      return true;
    case 3:
      for (size_t i = 0; i < C; ++i) cur[i] = uint8_t(in[i] + (prev[i] >> 1));
      for (size_t i = C; i < n; ++i) cur[i] = uint8_t(in[i] + ((cur[i - C] + prev[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < C; ++i) cur[i] = uint8_t(in[i] + prev[i]);
      for (size_t i = C; i < n; ++i) cur[i] = uint8_t(in[i] + paeth(cur[i - C], prev[i], prev[i - C]));
      return true;
    default:
      return false;
  }
}

// The filtered rows lie at `buf + base` (each a filter byte and width * C bytes); they become
// RGBA rows from `buf` on. Row y's RGBA ends no later than row y + 1's filtered bytes begin (the
// base is chosen so), and row y itself is first unfiltered into a side row, so no byte is
// overwritten before it is read.
template <int C>
bool unfilterInPlace(uint8_t* buf, size_t base, const Header& h) {
  const size_t n = size_t(h.width) * C;
  std::vector<uint8_t> rows(2 * n, 0);
  uint8_t* prev = rows.data();
  uint8_t* cur = prev + n;
  for (size_t y = 0; y < h.height; ++y) {
    const uint8_t* in = buf + base + y * (n + 1);
    if (!unfilterRow<C>(in[0], in + 1, cur, prev, n)) return false;
    uint8_t* out = buf + y * size_t(h.width) * 4;
    if constexpr (C == 4) {
      std::memcpy(out, cur, n);
    } else {
      // Four bytes at a time with the fourth made opaque; the last pixel has no fourth to read.
      const size_t last = h.width - 1;
      for (size_t x = 0; x < last; ++x) {
        uint32_t px;
        std::memcpy(&px, cur + 3 * x, 4);
        px |= kOpaque;
        std::memcpy(out + 4 * x, &px, 4);
      }
      out[4 * last] = cur[3 * last];
      out[4 * last + 1] = cur[3 * last + 1];
      out[4 * last + 2] = cur[3 * last + 2];
      out[4 * last + 3] = 255;
    }
    std::swap(prev, cur);
  }
  return true;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::optional<Result<Image>> decodeTruecolourPng(Bytes png, uint64_t maxPixels) {
  std::optional<Error> tooLarge;
  auto layout = walkChunks(png, maxPixels, tooLarge);
  if (tooLarge) return std::unexpected(*tooLarge);
  if (!layout) return std::nullopt;
  const Header& h = layout->header;

  // The stream comes in one piece when the file has one IDAT; else the pieces are joined.
  std::vector<uint8_t> joined;
  Bytes stream = layout->idat.front();
  if (layout->idat.size() > 1) {
    size_t total = 0;
    for (Bytes part : layout->idat) total += part.size();
    joined.reserve(total);
    for (Bytes part : layout->idat) joined.insert(joined.end(), part.begin(), part.end());
    stream = joined;
  }

  // RGB rows are shorter than their RGBA form, so the filtered data fits at the buffer's end; RGBA
  // rows are one filter byte longer, which a few spare bytes at the end make room for.
  Image image;
  image.width = static_cast<int>(h.width);
  image.height = static_cast<int>(h.height);
  const size_t raw = size_t(h.height) * (1 + size_t(h.width) * h.channels);
  const size_t room = std::max(image.byteSize(), raw);
  image.pixels = makeLargeArray<uint8_t>(room);
  const size_t base = room - raw;

  std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return std::nullopt;
  if (libdeflate_zlib_decompress(inflater.get(), stream.data(), stream.size(),
                                 image.pixels.get() + base, raw, nullptr) != LIBDEFLATE_SUCCESS)
    return std::nullopt;
  const bool ok = h.channels == 3 ? unfilterInPlace<3>(image.pixels.get(), base, h)
                                  : unfilterInPlace<4>(image.pixels.get(), base, h);
  if (!ok) return std::nullopt;
  return image;
}

}  // namespace rvl::imaging

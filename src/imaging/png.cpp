#include "imaging/png.h"

#include "imaging/png_truecolour.h"

#include <fmt/format.h>
#include <spng.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace rvl::imaging {
namespace {

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

std::unexpected<Error> pngError(int code) { return fail(fmt::format("png: {}", spng_strerror(code))); }

// Opens a decoder on the bytes and reads the header; the IHDR is validated by the library.
Result<std::pair<Ctx, spng_ihdr>> openDecoder(Bytes png) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail("png: out of memory");
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return pngError(rc);
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return pngError(rc);
  return std::pair{std::move(ctx), ihdr};
}

// RGBA for every sample value of a grey or palette file of up to 8 bits a pixel, the colour key
// or the palette's alpha applied. Palette indices the file gives no colour for are opaque black.
using Colour = std::array<uint8_t, 4>;

std::array<Colour, 256> sampleColours(spng_ctx* ctx, const spng_ihdr& ihdr) {
  std::array<Colour, 256> table;
  table.fill({0, 0, 0, 255});
  spng_trns trns{};
  const bool haveTrns = spng_get_trns(ctx, &trns) == 0;
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    if (spng_get_plte(ctx, &plte) != 0) return table;
    for (uint32_t i = 0; i < plte.n_entries && i < table.size(); ++i) {
      const uint8_t alpha = haveTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
      table[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, alpha};
    }
    return table;
  }
  const uint32_t top = (1u << ihdr.bit_depth) - 1;
  for (uint32_t v = 0; v <= top; ++v) {
    const auto grey = static_cast<uint8_t>(v * 255 / top);
    table[v] = {grey, grey, grey, static_cast<uint8_t>(haveTrns && trns.gray == v ? 0 : 255)};
  }
  return table;
}

// Grey and palette files of up to 8 bits a pixel. The library's own conversion of these to RGBA
// costs up to 250 ns a pixel (a 6 KB file of 50 one-bit megapixels took 12 s), so the library only
// inflates and unfilters them a scanline at a time in the file's own layout, and each sample
// becomes its colour through a table, placed where its interlace pass puts it.
Result<Image> decodeThroughTable(spng_ctx* ctx, const spng_ihdr& ihdr, Image image) {
  if (int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) return pngError(rc);
  const std::array<Colour, 256> colours = sampleColours(ctx, ihdr);
  const unsigned depth = ihdr.bit_depth, mask = (1u << depth) - 1;
  // Where each pass starts and how far apart its pixels lie (Adam7); one pass without interlace.
  constexpr int kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  std::vector<uint8_t> scanline((static_cast<size_t>(image.width) * depth + 7) / 8);
  int rc = 0;
  while (rc == 0) {
    spng_row_info info{};
    if ((rc = spng_get_row_info(ctx, &info))) break;
    // The last scanline comes with SPNG_EOI.
    rc = spng_decode_scanline(ctx, scanline.data(), scanline.size());
    if (rc != 0 && rc != SPNG_EOI) break;
    const int pass = interlaced ? info.pass : 6;
    const size_t start = static_cast<size_t>(kStartX[pass]), step = static_cast<size_t>(kStepX[pass]);
    uint8_t* out = image.row(static_cast<int>(info.row_num));
    for (size_t x = start, bit = 0; x < static_cast<size_t>(image.width); x += step, bit += depth) {
      const unsigned sample = (scanline[bit / 8] >> (8 - depth - bit % 8)) & mask;
      std::memcpy(out + 4 * x, colours[sample].data(), 4);
    }
  }
  if (rc != SPNG_EOI) return pngError(rc);
  return image;
}

}  // namespace

Result<Size> pngSize(Bytes png) {
  RVL_TRY(opened, openDecoder(png));
  const spng_ihdr& ihdr = opened.second;
  return Size{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
}

Result<Image> decodePng(Bytes png) { return decodePngWithin(png, kMaxImagePixels); }

Result<Image> decodePngWithin(Bytes png, uint64_t maxPixels) {
  if (auto fast = decodeTruecolourPng(png, maxPixels)) return std::move(*fast);
  RVL_TRY(opened, openDecoder(png));
  auto& [ctx, ihdr] = opened;
  auto image = Image::create(ihdr.width, ihdr.height, maxPixels);
  if (!image) return image;
  if ((ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) &&
      ihdr.bit_depth <= 8)
    return decodeThroughTable(ctx.get(), ihdr, std::move(*image));
  size_t need = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &need)) return pngError(rc);
  if (need != image->byteSize()) return fail("png: unexpected decoded size");
  if (int rc = spng_decode_image(ctx.get(), image->pixels.get(), need, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return pngError(rc);
  return image;
}

Result<std::vector<uint8_t>> encodePng(const Image& image) {
  RVL_TRY_STATUS(checkImageSize(image.width, image.height, kMaxScreenshotPixels));
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("png: out of memory");
  if (int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) return pngError(rc);

  const bool opaque = isOpaque(image);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return pngError(rc);

  int rc = 0;
  if (opaque) {
    // The library takes rows in the file's own layout, so the alpha bytes are dropped here.
    std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * image.height * 3);
    const uint8_t* src = image.pixels.get();
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
      rgb[j] = src[i];
      rgb[j + 1] = src[i + 1];
      rgb[j + 2] = src[i + 2];
    }
    rc = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  } else {
    rc = spng_encode_image(ctx.get(), image.pixels.get(), image.byteSize(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
  }
  if (rc) return pngError(rc);

  size_t len = 0;
  int err = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> buf(
      static_cast<uint8_t*>(spng_get_png_buffer(ctx.get(), &len, &err)), &std::free);
  if (!buf) return pngError(err);
  return std::vector<uint8_t>(buf.get(), buf.get() + len);
}

}  // namespace rvl::imaging

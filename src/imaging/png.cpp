#include "imaging/png.h"

#include "imaging/png_truecolour.h"

#include <fmt/format.h>
#include <spng.h>

#include <cstdlib>
#include <memory>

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

}  // namespace

Result<Size> pngSize(Bytes png) {
  auto opened = openDecoder(png);
  if (!opened) return std::unexpected(opened.error());
  const spng_ihdr& ihdr = opened->second;
  return Size{static_cast<int>(ihdr.width), static_cast<int>(ihdr.height)};
}

Result<Image> decodePng(Bytes png) { return decodePngWithin(png, kMaxImagePixels); }

Result<Image> decodePngWithin(Bytes png, uint64_t maxPixels) {
  if (auto fast = decodeTruecolourPng(png, maxPixels)) return std::move(*fast);
  auto opened = openDecoder(png);
  if (!opened) return std::unexpected(opened.error());
  auto& [ctx, ihdr] = *opened;
  auto image = Image::create(ihdr.width, ihdr.height, maxPixels);
  if (!image) return image;
  size_t need = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &need)) return pngError(rc);
  if (need != image->byteSize()) return fail("png: unexpected decoded size");
  if (int rc = spng_decode_image(ctx.get(), image->pixels.get(), need, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return pngError(rc);
  return image;
}

Result<std::vector<uint8_t>> encodePng(const Image& image) {
  if (auto ok = checkImageSize(image.width, image.height, kMaxScreenshotPixels); !ok) return std::unexpected(ok.error());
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

#include "imaging/webp.h"

#include <fmt/format.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace rvl::imaging {
namespace {

std::unexpected<Error> statusError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return fail("webp: out of memory");
    case VP8_STATUS_INVALID_PARAM: return fail("webp: invalid parameter");
    case VP8_STATUS_BITSTREAM_ERROR: return fail("webp: invalid bitstream");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return fail("webp: unsupported feature");
    case VP8_STATUS_SUSPENDED: return fail("webp: decoding suspended");
    case VP8_STATUS_USER_ABORT: return fail("webp: decoding aborted");
    case VP8_STATUS_NOT_ENOUGH_DATA: return fail("webp: not enough data");
    default: return fail("webp: decoding failed");
  }
}

struct AnimFree {
  void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
};

// The demuxer composites the first frame onto the animation's canvas, as a browser shows it.
Result<Image> firstAnimationFrame(Bytes webp, Image image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return fail("webp: library version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{webp.data(), webp.size()};
  std::unique_ptr<WebPAnimDecoder, AnimFree> dec(WebPAnimDecoderNew(&data, &options));
  if (!dec) return fail("webp: invalid animation");
  WebPAnimInfo info{};
  if (!WebPAnimDecoderGetInfo(dec.get(), &info)) return fail("webp: invalid animation");
  if (info.canvas_width != static_cast<uint32_t>(image.width) ||
      info.canvas_height != static_cast<uint32_t>(image.height))
    return fail("webp: inconsistent canvas size");
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp)) return fail("webp: invalid animation frame");
  std::memcpy(image.pixels.get(), frame, image.byteSize());
  return image;
}

}  // namespace

Result<Image> decodeWebp(Bytes webp) {
  WebPBitstreamFeatures features{};
  if (VP8StatusCode status = WebPGetFeatures(webp.data(), webp.size(), &features); status != VP8_STATUS_OK)
    return statusError(status);
  // For an animation these are the canvas's dimensions, so the limit holds before any decoding.
  auto image = Image::create(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height));
  if (!image) return image;
  if (features.has_animation) return firstAnimationFrame(webp, std::move(*image));
  if (!WebPDecodeRGBAInto(webp.data(), webp.size(), image->pixels.get(), image->byteSize(),
                          static_cast<int>(image->stride())))
    return fail("webp: invalid image data");
  return image;
}

}  // namespace rvl::imaging

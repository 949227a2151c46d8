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

struct DemuxFree {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct FrameRelease {
  void operator()(WebPIterator* it) const { WebPDemuxReleaseIterator(it); }
};

// The library keeps a working copy of the whole picture for lossless data and for an alpha
// plane, on top of the picture we decode into; that copy counts against the pixel limit, so a
// decode never needs much more than the limit's 200 MB.
Status checkDecodeCost(uint64_t canvasPixels, const WebPBitstreamFeatures& frame, uint64_t width,
                       uint64_t height, uint64_t maxPixels) {
  const bool workingCopy = frame.has_alpha || frame.format == 2;  // 2: lossless
  const uint64_t framePixels = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
  if (workingCopy && canvasPixels + framePixels > maxPixels)
    return fail(fmt::format("image is too large: {}x{}", width, height));
  return {};
}

// The first frame of an animation drawn at its offset on a transparent canvas, as a browser shows
// it before the animation runs. It is decoded straight into the canvas: the library's animation
// decoder would keep two canvases of its own besides ours.
Result<Image> firstAnimationFrame(Bytes webp, Image canvas, uint64_t maxPixels) {
  const WebPData data{webp.data(), webp.size()};
  std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
  if (!demux) return fail("webp: invalid animation");
  if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != static_cast<uint32_t>(canvas.width) ||
      WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != static_cast<uint32_t>(canvas.height))
    return fail("webp: inconsistent canvas size");
  WebPIterator it{};
  if (!WebPDemuxGetFrame(demux.get(), 1, &it)) return fail("webp: invalid animation frame");
  std::unique_ptr<WebPIterator, FrameRelease> release(&it);
  // The demuxer has checked that the frame lies inside the canvas.
  if (it.x_offset < 0 || it.y_offset < 0 || it.x_offset + it.width > canvas.width ||
      it.y_offset + it.height > canvas.height)
    return fail("webp: invalid animation frame");
  WebPBitstreamFeatures frame{};
  if (VP8StatusCode status = WebPGetFeatures(it.fragment.bytes, it.fragment.size, &frame); status != VP8_STATUS_OK)
    return statusError(status);
  RVL_TRY_STATUS(
      checkDecodeCost(static_cast<uint64_t>(canvas.width) * canvas.height, frame, canvas.width, canvas.height, maxPixels));
  std::memset(canvas.pixels.get(), 0, canvas.byteSize());
  uint8_t* at = canvas.row(it.y_offset) + static_cast<size_t>(it.x_offset) * 4;
  const size_t room = canvas.byteSize() - static_cast<size_t>(at - canvas.pixels.get());
  if (!WebPDecodeRGBAInto(it.fragment.bytes, it.fragment.size, at, room, static_cast<int>(canvas.stride())))
    return fail("webp: invalid animation frame");
  return canvas;
}

}  // namespace

Result<Image> decodeWebp(Bytes webp) { return decodeWebpWithin(webp, kMaxImagePixels); }

Result<Image> decodeWebpWithin(Bytes webp, uint64_t maxPixels) {
  WebPBitstreamFeatures features{};
  if (VP8StatusCode status = WebPGetFeatures(webp.data(), webp.size(), &features); status != VP8_STATUS_OK)
    return statusError(status);
  // For an animation these are the canvas's dimensions, so the limit holds before any decoding.
  if (!features.has_animation) {
    const auto pixels = static_cast<uint64_t>(features.width) * static_cast<uint64_t>(features.height);
    RVL_TRY_STATUS(checkDecodeCost(pixels, features, features.width, features.height, maxPixels));
  }
  auto image = Image::create(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), maxPixels);
  if (!image) return image;
  if (features.has_animation) return firstAnimationFrame(webp, std::move(*image), maxPixels);
  if (!WebPDecodeRGBAInto(webp.data(), webp.size(), image->pixels.get(), image->byteSize(),
                          static_cast<int>(image->stride())))
    return fail("webp: invalid image data");
  return image;
}

}  // namespace rvl::imaging

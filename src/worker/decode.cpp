/*
 * Chooses the decoder by the format named in the request, not by looking at the bytes, and passes
 * its pixels or error back unchanged. Only the SVG rasteriser gets maxSize; the bitmap decoders
 * are given maxPixels alone.
 */
#include "worker/decode.h"

#include "imaging/gif_decode.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/webp.h"
#include "worker/svg.h"

namespace rvl::worker {

Result<imaging::Image> decodeFile(const imaging::WorkerRequest& request, imaging::Bytes file) {
  using imaging::WorkerFormat;
  switch (request.format) {
    case WorkerFormat::svg: return imaging::rasteriseSvg(file, request.maxSize, request.maxPixels);
    case WorkerFormat::gif: return imaging::decodeGifWithin(file, request.maxPixels);
    case WorkerFormat::png: return imaging::decodePngWithin(file, request.maxPixels);
    case WorkerFormat::jpeg: return imaging::decodeJpegWithin(file, request.maxPixels);
    case WorkerFormat::webp: return imaging::decodeWebpWithin(file, request.maxPixels);
  }
  // Reached when the format holds none of the values above.
  return fail("unknown kind of file");
}

}  // namespace rvl::worker

#include "imaging/jpeg.h"

#include "imaging/cmyk.h"
#include "imaging/pixel.h"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace rvl::imaging {
namespace {

struct HandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

std::unexpected<Error> jpegError(tjhandle handle) {
  return fail(fmt::format("jpeg: {}", tjGetErrorStr2(handle)));
}

// CMYK and YCCK files decode only to CMYK, four bytes a pixel as RGBA is, so they decode into the
// picture's own buffer and the inks become RGB in place: a second buffer would double the
// memory the pixel limit promises. CMYK rows carry no alpha that would tell a whole picture from
// a decode that stopped half-way, so any complaint of the decoder, a warning too, refuses the file.
Result<Image> decodeCmyk(tjhandle handle, Bytes jpeg, Image image) {
  if (tjDecompress2(handle, jpeg.data(), jpeg.size(), image.pixels.get(), image.width, 0, image.height,
                    TJPF_CMYK, TJFLAG_LIMITSCANS) != 0)
    return jpegError(handle);
  cmykToRgba(image.pixels.get(), hasAdobeMarker(jpeg), image);
  return image;
}

}  // namespace

Result<Image> decodeJpeg(Bytes jpeg) { return decodeJpegWithin(jpeg, kMaxImagePixels); }

Result<Image> decodeJpegWithin(Bytes jpeg, uint64_t maxPixels) {
  Handle handle(tjInitDecompress());
  if (!handle) return fail(fmt::format("jpeg: {}", tjGetErrorStr2(nullptr)));
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsamp,
                          &colorspace) != 0)
    return jpegError(handle.get());
  // A file cut off among its tables reads as a header without a frame.
  if (width <= 0 || height <= 0) return fail("jpeg: the file holds no image frame");
  auto image = Image::create(width, height, maxPixels);
  if (!image) return image;
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return decodeCmyk(handle.get(), jpeg, std::move(*image));
  // Cleared first: a row the decoder never reaches must not carry what the heap held before.
  std::memset(image->pixels.get(), 0, image->byteSize());
  // LIMITSCANS refuses progressive files with absurd scan counts, a CPU bomb of its own kind.
  if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), image->pixels.get(), width, 0, height,
                    TJPF_RGBA, TJFLAG_LIMITSCANS) != 0) {
    // Once a call has warned, the library reports even a later fatal error as a warning, so the
    // code alone cannot tell a cut-off file (every row written, the missing data grey) from a
    // decode that stopped half-way. Rows go out top to bottom with alpha 255: a written last row
    // means a whole picture.
    const bool complete = image->row(height - 1)[3] == 255;
    if (tjGetErrorCode(handle.get()) != TJERR_WARNING || !complete) return jpegError(handle.get());
  }
  return image;
}

Result<std::vector<uint8_t>> encodeJpeg(const Image& image, int quality) {
  RVL_TRY_STATUS(checkImageSize(image.width, image.height, kMaxScreenshotPixels));
  quality = std::clamp(quality, 1, 100);
  Handle handle(tjInitCompress());
  if (!handle) return fail(fmt::format("jpeg: {}", tjGetErrorStr2(nullptr)));

  const uint8_t* src = image.pixels.get();
  std::unique_ptr<uint8_t[]> premultiplied;
  if (!isOpaque(image)) {
    premultiplied = std::make_unique_for_overwrite<uint8_t[]>(image.byteSize());
    for (size_t i = 0; i < image.byteSize(); i += 4) premultiply8(src + i, premultiplied.get() + i);
    src = premultiplied.get();
  }

  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(handle.get(), src, image.width, 0, image.height, TJPF_RGBA, &out, &outSize,
                       TJSAMP_420, quality, 0);
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
  if (rc != 0) return jpegError(handle.get());
  return std::vector<uint8_t>(out, out + outSize);
}

}  // namespace rvl::imaging

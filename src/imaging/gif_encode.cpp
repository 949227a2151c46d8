/*
 * Runs the two GIF encoders over a picture, each writing through a VectorWriter into a local byte
 * vector that finish turns into either the bytes or an error. encodePaletteGif builds a palette
 * first and then goes through encodeGif.
 */
#include "imaging/gif_encode.h"

namespace rvl::imaging {
namespace {

Result<std::vector<uint8_t>> finish(const zif::Status& status, std::vector<uint8_t>& out) {
  if (!status) return fail(status.error());
  // out is a reference, so without the move the encoded bytes would be copied.
  return std::move(out);
}

}  // namespace

Result<std::vector<uint8_t>> encodeZif(const Image& image) {
  std::vector<uint8_t> out;
  zif::VectorWriter writer(out);
  const zif::NRGBA8View view{image.pixels.get(), static_cast<ptrdiff_t>(image.stride()),
                             zif::Rect{0, 0, image.width, image.height}};
  return finish(zif::Encode(writer, view), out);
}

Result<std::vector<uint8_t>> encodeGif(const PalettedImage& image) {
  std::vector<uint8_t> out;
  zif::VectorWriter writer(out);
  return finish(zif::encodeGIF(writer, image.view()), out);
}

Result<std::vector<uint8_t>> encodePaletteGif(const Image& image, int64_t n) {
  RVL_TRY(paletted, gifPalette(image, n));
  return encodeGif(paletted);
}

}  // namespace rvl::imaging

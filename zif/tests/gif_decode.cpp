/*
 * Decodes a GIF held in memory by letting giflib pull bytes through a read callback, then copies
 * the results into plain vectors. Exactly one image is accepted. Every exit after a successful
 * open closes the giflib handle, so anything needed from it is copied out first.
 */
#include "gif_decode.h"

#include <gif_lib.h>

#include <cstring>

namespace ziftest {
namespace {

std::string errorText(int code) {
  // giflib returns null for codes it does not know, hence the numeric fallback.
  const char* text = GifErrorString(code);
  return text ? text : "giflib error " + std::to_string(code);
}

struct Reader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos = 0;
};

int readFn(GifFileType* gif, GifByteType* dst, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  // Clamped to what is left, so a truncated stream yields a short count, which giflib treats as a
  // read failure.
  std::size_t k = std::min<std::size_t>(n, r->bytes->size() - r->pos);
  std::memcpy(dst, r->bytes->data() + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

}  // namespace

std::expected<DecodedGif, std::string> decodeGif(const std::vector<std::uint8_t>& bytes) {
  Reader reader{&bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, readFn, &err);
  if (!gif) return std::unexpected(errorText(err));
  DecodedGif out;
  if (DGifSlurp(gif) != GIF_OK) {
    // Taken before the close, which frees gif.
    std::string msg = errorText(gif->Error);
    DGifCloseFile(gif, &err);
    return std::unexpected(msg);
  }
  out.screenWidth = gif->SWidth;
  out.screenHeight = gif->SHeight;
  if (gif->SColorMap) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.colors.push_back({c.Red, c.Green, c.Blue, 255});
    }
  }
  out.extensionBlocks = gif->ExtensionBlockCount;
  if (gif->ImageCount == 1) {
    const SavedImage& img = gif->SavedImages[0];
    out.left = img.ImageDesc.Left;
    out.top = img.ImageDesc.Top;
    out.width = img.ImageDesc.Width;
    out.height = img.ImageDesc.Height;
    // giflib attaches extensions that precede an image to that image and keeps only trailing ones
    // on the file, so both counts are added.
    out.extensionBlocks += img.ExtensionBlockCount;
    std::size_t n = std::size_t(out.width) * out.height;
    if (img.RasterBits) out.indices.assign(img.RasterBits, img.RasterBits + n);
  } else {
    int count = gif->ImageCount;
    DGifCloseFile(gif, &err);
    return std::unexpected("expected one image, found " + std::to_string(count));
  }
  DGifCloseFile(gif, &err);
  return out;
}

}  // namespace ziftest

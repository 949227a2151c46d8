#include "imaging/gif_decode.h"

#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace rvl::imaging {
namespace {

struct Reader {
  Bytes data;
  size_t pos = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(len), reader->data.size() - reader->pos);
  std::memcpy(buf, reader->data.data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

std::unexpected<Error> gifError(int code) {
  const char* text = GifErrorString(code);
  return fail(fmt::format("gif: {}", text ? text : "unknown error"));
}

// Rows of an interlaced frame arrive in four passes; this lists them in arrival order.
std::vector<int> rowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int start[] = {0, 4, 2, 1};
  constexpr int step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  return rows;
}

// Reads the frame whose descriptor has just been read and draws it onto a fresh canvas.
Result<Image> drawFirstFrame(GifFileType* gif, int transparent, uint64_t maxPixels) {
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) return fail("gif: the image has no colour table");

  // Every index as RGBA; indices past the table are drawn as nothing, like the transparent colour.
  std::array<std::array<uint8_t, 4>, 256> colours{};
  for (int i = 0; i < map->ColorCount && i < 256; ++i)
    if (i != transparent) colours[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255};

  // The frame alone, at its own size: a logical screen far larger than its first frame (a few
  // bytes can claim 65535 x 65535) would cost a canvas of transparent pixels for nothing. Every
  // pixel is written as its row arrives, so the picture is not cleared first: a frame whose data
  // ends early then costs no more than the rows it has.
  auto image = Image::create(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height), maxPixels);
  if (!image) return image;

  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  for (int y : rowOrder(desc.Height, desc.Interlace)) {
    if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return gifError(gif->Error);
    uint8_t* out = image->row(y);
    for (int x = 0; x < desc.Width; ++x, out += 4) std::memcpy(out, colours[line[static_cast<size_t>(x)]].data(), 4);
  }
  return image;
}

}  // namespace

Result<Image> decodeGif(Bytes data) { return decodeGifWithin(data, kMaxImagePixels); }

Result<Image> decodeGifWithin(Bytes data, uint64_t maxPixels) {
  Reader reader{data};
  int err = 0;
  Gif gif(DGifOpen(&reader, readFromMemory, &err));
  if (!gif) return gifError(err);

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return gifError(gif->Error);
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return gifError(gif->Error);
        return drawFirstFrame(gif.get(), transparent, maxPixels);
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return gifError(gif->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
          GraphicsControlBlock gcb{};
          if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        while (block) {
          if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return gifError(gif->Error);
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        return fail("gif: the file holds no image");
      default:
        return fail("gif: unexpected record in the file");
    }
  }
}

}  // namespace rvl::imaging

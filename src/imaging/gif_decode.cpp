#include "imaging/gif_decode.h"

#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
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
Result<Image> drawFirstFrame(GifFileType* gif, int transparent) {
  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) return fail("gif: the image has no colour table");

  // The frame alone, at its own size: a logical screen far larger than its first frame (a few
  // bytes can claim 65535 x 65535) would cost a canvas of transparent pixels for nothing.
  auto image = Image::create(static_cast<uint64_t>(desc.Width), static_cast<uint64_t>(desc.Height));
  if (!image) return image;
  std::memset(image->pixels.get(), 0, image->byteSize());

  std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
  for (int y : rowOrder(desc.Height, desc.Interlace)) {
    if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return gifError(gif->Error);
    uint8_t* out = image->row(y);
    for (int x = 0; x < desc.Width; ++x, out += 4) {
      const int index = line[static_cast<size_t>(x)];
      // Indices past the table are drawn as nothing, like the transparent colour.
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      out[0] = c.Red;
      out[1] = c.Green;
      out[2] = c.Blue;
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace

Result<Image> decodeGif(Bytes data) {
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
        return drawFirstFrame(gif.get(), transparent);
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

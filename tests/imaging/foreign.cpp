/*
 * Makes and reads GIF, PNG, JPEG and WebP files in memory for tests, with giflib, libspng,
 * TurboJPEG, libwebp and zlib doing the format work. Giflib works through callbacks, so its two
 * functions hand it a read cursor or an output vector as user data; the other libraries take or
 * return whole buffers. Library calls run in the order their interface requires, and the result is
 * copied into a vector or struct before the library's own memory is released. A failed check
 * throws instead of returning a partial result.
 */
#include "foreign.h"

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace rvl::imaging::testing {
namespace {

// Read position in bytes it does not own: the vector must outlive the GIF handle. pos never passes
// the size, because readMem adds only what it copied.
struct MemIn {
  const std::vector<uint8_t>* data;
  size_t pos = 0;
};

// At the end of the data giflib gets a short count, which it takes as a read error. With 10 bytes
// left and len 16, this copies and returns 10.
int readMem(GifFileType* gif, GifByteType* buf, int len) {
  auto* in = static_cast<MemIn*>(gif->UserData);
  size_t n = std::min<size_t>(static_cast<size_t>(len), in->data->size() - in->pos);
  std::memcpy(buf, in->data->data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

int writeMem(GifFileType* gif, const GifByteType* buf, int len) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), buf, buf + len);
  return len;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

ForeignGif readGif(const std::vector<uint8_t>& data) {
  MemIn in{&data};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, readMem, &err);
  check(gif != nullptr, "DGifOpen");
  // ImageCount and SavedImages are filled by this call, so it must come before the reads below.
  check(DGifSlurp(gif) == GIF_OK, "DGifSlurp");
  ForeignGif out;
  out.screenW = gif->SWidth;
  out.screenH = gif->SHeight;
  out.imageCount = gif->ImageCount;
  check(gif->ImageCount >= 1, "no image");
  const SavedImage& image = gif->SavedImages[0];
  out.width = image.ImageDesc.Width;
  out.height = image.ImageDesc.Height;
  out.indices.assign(image.RasterBits, image.RasterBits + size_t(out.width) * out.height);
  // An image's own table wins over the global one.
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  check(map != nullptr, "no colour table");
  for (int i = 0; i < map->ColorCount; ++i)
    out.colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  // Closing frees the raster and tables that image and map point into, so the copies above must
  // come first.
  DGifCloseFile(gif, &err);
  return out;
}

// A frame needs width * height indices, and the number of colours must be a power of two. Giflib
// writes rows in the order given, so interlacing is done here.
std::vector<uint8_t> writeGif(int screenW, int screenH, const std::vector<Rgb>& colours,
                              const std::vector<GifFrame>& frames) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, writeMem, &err);
  check(gif != nullptr, "EGifOpen");
  // The version goes out with the screen descriptor, so it is set first; graphic control
  // extensions belong to GIF89a.
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> table;
  for (const Rgb& c : colours) table.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(table.size()), table.data());
  check(map != nullptr, "colour table size must be a power of two");
  check(EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map) == GIF_OK, "screen");
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{};
    // -1 means no transparent colour to giflib. Left at zero, the block would make index 0
    // transparent.
    gcb.TransparentColor = f.transparent;
    gcb.DelayTime = 10;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK, "extension");
    check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr) == GIF_OK, "desc");
    std::vector<int> rows;
    if (f.interlaced) {
      // The four GIF passes. A height of 11 gives 0 8, then 4, then 2 6 10, then 1 3 5 7 9.
      for (int y = 0; y < f.height; y += 8) rows.push_back(y);
      for (int y = 4; y < f.height; y += 8) rows.push_back(y);
      for (int y = 2; y < f.height; y += 4) rows.push_back(y);
      for (int y = 1; y < f.height; y += 2) rows.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      std::vector<GifPixelType> line(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
      check(EGifPutLine(gif, line.data(), f.width) == GIF_OK, "line");
    }
  }
  // Closing writes the trailer, so out is complete only now. Giflib kept its own copy of map,
  // which is why ours is freed separately.
  check(EGifCloseFile(gif, &err) == GIF_OK, "close");
  GifFreeMapObject(map);
  return out;
}

ForeignPng readPng(const std::vector<uint8_t>& png) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx, &ihdr) == 0, "ihdr");
  size_t len = 0;
  // The output format decides the length, at four bytes a pixel, while colourType still reports
  // what the file stores.
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &len);
  ForeignPng out{int(ihdr.width), int(ihdr.height), ihdr.color_type, std::vector<uint8_t>(len)};
  check(spng_decode_image(ctx, out.rgba.data(), len, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0, "decode");
  spng_ctx_free(ctx);
  return out;
}

ForeignJpeg readJpeg(const std::vector<uint8_t>& jpeg) {
  tjhandle tj = tjInitDecompress();
  ForeignJpeg out;
  int colourspace = 0;
  check(tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &out.width, &out.height, &out.subsampling,
                            &colourspace) == 0,
        "header");
  out.rgba.resize(size_t(out.width) * out.height * 4);
  // Pitch 0 means tightly packed rows, which matches the width * height * 4 buffer sized from the
  // header.
  check(tjDecompress2(tj, jpeg.data(), jpeg.size(), out.rgba.data(), out.width, 0, out.height, TJPF_RGBA, 0) == 0,
        "decode");
  tjDestroy(tj);
  return out;
}

std::vector<uint8_t> writeJpeg(const Image& image, int quality, bool progressive) {
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer TurboJPEG allocates the output itself, hence tjFree. 4:4:4 keeps colour at
  // full resolution.
  check(tjCompress2(tj, image.pixels.get(), image.width, 0, image.height, TJPF_RGBA, &buf, &size, TJSAMP_444,
                    quality, progressive ? TJFLAG_PROGRESSIVE : 0) == 0,
        "compress");
  std::vector<uint8_t> out(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

std::vector<uint8_t> writeWebp(const Image& image) {
  uint8_t* buf = nullptr;
  // Returns 0 on failure. Default settings may change the colour under fully transparent pixels,
  // so only visible pixels are sure to survive exactly.
  size_t size = WebPEncodeLosslessRGBA(image.pixels.get(), image.width, image.height,
                                       static_cast<int>(image.stride()), &buf);
  check(size > 0, "webp encode");
  std::vector<uint8_t> out(buf, buf + size);
  WebPFree(buf);
  return out;
}

std::vector<uint8_t> writeAnimatedWebp(const Image& first, const Image& next) {
  WebPAnimEncoderOptions options;
  check(WebPAnimEncoderOptionsInit(&options), "options");
  WebPAnimEncoder* enc = WebPAnimEncoderNew(first.width, first.height, &options);
  WebPConfig config;
  check(WebPConfigInit(&config), "config");
  config.lossless = 1;
  int timestamp = 0;
  for (const Image* frame : {&first, &next}) {
    WebPPicture pic;
    check(WebPPictureInit(&pic), "picture");
    // Must be set before the import, which otherwise converts the pixels to YUV.
    pic.use_argb = 1;
    pic.width = frame->width;
    pic.height = frame->height;
    check(WebPPictureImportRGBA(&pic, frame->pixels.get(), static_cast<int>(frame->stride())), "import");
    check(WebPAnimEncoderAdd(enc, &pic, timestamp, &config), "add");
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  // A null picture ends the animation. Frames start at 0 and 100 ms, so the end at 200 gives the
  // last one 100 ms.
  check(WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr), "end");
  WebPData data;
  WebPDataInit(&data);
  check(WebPAnimEncoderAssemble(enc, &data), "assemble");
  std::vector<uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  // The CRC covers the type and the 13 data bytes, 17 in all, but not the length before them, so
  // it starts at offset 12.
  const size_t chunk = out.size();
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  be32(width);
  be32(height);
  out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  be32(static_cast<uint32_t>(crc32(0, out.data() + chunk, static_cast<uInt>(out.size() - chunk))));
  return out;
}

}  // namespace rvl::imaging::testing

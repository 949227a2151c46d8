/*
 * Builds the pictures the image tests need and reads results back. The makers fill a pixel buffer
 * and pass it to an encoder, or write the file's bytes directly when no encoder would produce such
 * a file. The reader picks a decoder by the first bytes and reports type, size and top-left
 * colour. giflib works through callbacks, so two small structs stand in for its output and input
 * files.
 */
#include "test_images.h"

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/png.h"
#include "util/base64.h"

namespace rvl::testing {
namespace {

struct GifSink {
  std::string out;
};
// giflib hands back the pointer given to EGifOpen as UserData. Returning n reports that all bytes
// were written.
int gifWrite(GifFileType* f, const GifByteType* data, int n) {
  static_cast<GifSink*>(f->UserData)->out.append(reinterpret_cast<const char*>(data), n);
  return n;
}

struct GifSource {
  std::string_view data;
  std::size_t at = 0;
};
// Copies no more than is left, so a truncated file gives a short count, and 0 at the end, instead
// of reading past the view.
int gifRead(GifFileType* f, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(f->UserData);
  auto take = std::min<std::size_t>(n, src->data.size() - src->at);
  std::memcpy(buf, src->data.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

}  // namespace

std::string solidPng(int w, int h, Rgb c) {
  auto image = imaging::Image::create(w, h).value();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pixels are four bytes each, in the order red, green, blue, alpha.
      std::uint8_t* p = image.row(y) + 4 * x;
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
  }
  auto png = imaging::encodePng(image).value();
  return std::string(png.begin(), png.end());
}

std::string logoPng(int w, int h) {
  auto image = imaging::Image::create(w, h).value();
  // Clears colour and alpha together, which makes the whole picture transparent black.
  std::fill_n(image.pixels.get(), image.byteSize(), std::uint8_t{0});
  // Sets only the alpha of the middle pixel, whose colour stays black. For 40 x 40 that is byte 4
  // * 20 + 3 = 83 of row 20.
  image.row(h / 2)[4 * (w / 2) + 3] = 255;
  auto png = imaging::encodePng(image).value();
  return std::string(png.begin(), png.end());
}

std::string cmykJpeg() {
  // Made with PIL: Image.new("CMYK", (16, 8), (0, 255, 255, 64)).save(f, quality=95)
  return base64::decode(
             "/9j/7gAOQWRvYmUAZAAAAAAA/9sAQwACAQEBAQECAQEBAgICAgIEAwICAgIFBAQDBAYFBgYGBQYGBgcJCAYHCQcGBggLCAkKCgoKCgYICwwLCgwJCgoK/8AAFAgACAAQBEMRAE0RAFkRAEsRAP/EAB8AAAEFAQEBAQEBAAAAAAAAAAABAgMEBQYHCAkKC//EALUQAAIBAwMCBAMFBQQEAAABfQECAwAEEQUSITFBBhNRYQcicRQygZGhCCNCscEVUtHwJDNicoIJChYXGBkaJSYnKCkqNDU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6g4SFhoeIiYqSk5SVlpeYmZqio6Slpqeoqaqys7S1tre4ubrCw8TFxsfIycrS09TV1tfY2drh4uPk5ebn6Onq8fLz9PX29/j5+v/aAA4EQwBNAFkASwAAPwD9/K/n/r+f+vvyiiiiv//Z")
      .value();
}

std::string animatedGif(int w, int h, Rgb first, Rgb second) {
  GifSink sink;
  int err = 0;
  GifFileType* f = EGifOpen(&sink, gifWrite, &err);
  GifColorType colours[2] = {{first.r, first.g, first.b}, {second.r, second.g, second.b}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  // The frame delays need the 89a format. The version goes out with the header, so it must be set
  // before the screen descriptor is written.
  EGifSetGifVersion(f, true);
  EGifPutScreenDesc(f, w, h, 1, 0, map);
  std::vector<GifPixelType> line(w);
  for (int frame = 0; frame < 2; ++frame) {
    GraphicsControlBlock gcb{};
    // Counted in hundredths of a second, so each frame shows for 0.1 s.
    gcb.DelayTime = 10;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // A graphics control block applies to the image that follows it, so it is written before the
    // image descriptor.
    EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    // No colour map of its own: the frame uses the global one.
    EGifPutImageDesc(f, 0, 0, w, h, false, nullptr);
    // The frame number doubles as the palette index: 0 is the first colour, 1 the second.
    std::fill(line.begin(), line.end(), static_cast<GifPixelType>(frame));
    for (int y = 0; y < h; ++y) EGifPutLine(f, line.data(), w);
  }
  // Closing writes the GIF trailer, so the sink is complete only after this call.
  EGifCloseFile(f, &err);
  // giflib made its own copy of the map for the screen, so this one still has to be freed here.
  GifFreeMapObject(map);
  return sink.out;
}

std::string solidWebp(int w, int h, Rgb c) {
  // The cast comes first, so that the product is computed as size_t and not as int.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = c.r, rgba[i + 1] = c.g, rgba[i + 2] = c.b, rgba[i + 3] = 255;
  }
  std::uint8_t* out = nullptr;
  std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::string webp(reinterpret_cast<char*>(out), n);
  // libwebp allocated the buffer, so it is released with libwebp's own function, after the bytes
  // have been copied.
  WebPFree(out);
  return webp;
}

std::string gifSizeBomb(int w, int h) {
  std::string g = "GIF89a";
  // GIF stores numbers low byte first: 60000 is 0xEA60 and is written as 60 EA. Two bytes hold at
  // most 65535.
  auto le16 = [&](int v) {
    g.push_back(static_cast<char>(v & 0xFF));
    g.push_back(static_cast<char>(v >> 8));
  };
  le16(w), le16(h);
  // The length is given explicitly, because the literal contains zero bytes that would otherwise
  // end the string early.
  g += std::string("\x80\x00\x00", 3);                 // global table of 2 colours
  g += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  g += ",";                                            // image descriptor: w x h at 0,0
  le16(0), le16(0), le16(w), le16(h);
  g.push_back('\0');
  g += std::string("\x02\x02\x44\x01\x00", 5);         // LZW: clear, 0, end
  g += ";";
  return g;
}

// The result stays at its defaults, with an empty type, when no signature matches or any decoding
// step fails. WebP is not among the formats read here.
Decoded readBack(std::string_view bytes) {
  Decoded d;
  if (bytes.starts_with("GIF")) {
    GifSource src{bytes};
    int err = 0;
    GifFileType* f = DGifOpen(&src, gifRead, &err);
    if (!f) return d;
    if (DGifSlurp(f) == GIF_OK && f->ImageCount > 0) {
      const SavedImage& im = f->SavedImages[0];
      // A frame's own colour map takes precedence over the global one.
      const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : f->SColorMap;
      // Copied out here, because closing the file frees the maps and the raster.
      GifColorType c = map->Colors[im.RasterBits[0]];
      d = {"gif", f->SWidth, f->SHeight, {c.Red, c.Green, c.Blue}};
    }
    DGifCloseFile(f, &err);
    return d;
  }
  if (bytes.starts_with("\x89PNG")) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
      // Sized by the decoder for four bytes per pixel; the alpha is decoded but not reported.
      std::vector<std::uint8_t> px(size);
      if (spng_decode_image(ctx, px.data(), size, SPNG_FMT_RGBA8, 0) == 0) {
        d = {"png", static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), {px[0], px[1], px[2]}};
      }
    }
    spng_ctx_free(ctx);
    return d;
  }
  if (bytes.starts_with("\xFF\xD8\xFF")) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The header is read first because the pixel buffer is sized from its width and height.
    if (tjDecompressHeader3(tj, data, bytes.size(), &w, &h, &sub, &cs) == 0) {
      std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
      // A pitch of 0 means rows without padding, which matches the buffer of w * h * 3 bytes.
      if (tjDecompress2(tj, data, bytes.size(), px.data(), w, 0, h, TJPF_RGB, 0) == 0) {
        d = {"jpg", w, h, {px[0], px[1], px[2]}};
      }
    }
    tjDestroy(tj);
  }
  return d;
}

}  // namespace rvl::testing

/*
 * Wraps giflib, libspng, TurboJPEG and libwebp so that tests can read pictures back and make
 * inputs, and builds a few PNG and GIF files byte by byte. The readers copy what they need into
 * plain structs, turn library errors into the error text of Read, and free the library's objects
 * through ScopeExit. The writers throw through check() instead, and the same guards clean up on
 * that path. The functions that return text mostly wrap a byte writer or our own PNG encoder and
 * convert the result with asString().
 */
#include "support/foreign_images.h"

#include <gif_lib.h>
#include <libdeflate.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "imaging/png.h"
#include "util/base64.h"
#include "util/scope_exit.h"

namespace rvl::testing {
namespace {

// giflib pulls its input through a callback, so this keeps the borrowed bytes and how far they
// have been read.
struct GifSource {
  FileBytes bytes;
  std::size_t at = 0;
};

// Near the end it hands over less than was asked: with 10 bytes, `at` 8 and n 5 it copies 2, and
// the next call returns 0. giflib takes a short read as an error, so a truncated file fails in
// readGif() rather than reading past the buffer.
int gifRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), src->bytes.size() - src->at);
  std::memcpy(buf, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

// Returning n tells giflib that everything was written; a smaller count would count as a write
// error.
int gifWrite(GifFileType* gif, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), buf, buf + n);
  return n;
}

std::string gifError(int code) {
  const char* text = GifErrorString(code);
  // GifErrorString gives null for a code it does not know, and a std::string must not be built
  // from null.
  return text ? text : "giflib error " + std::to_string(code);
}

// The writers have no caller that could go on after a failed step: a throw fails the test.
void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(step);
}

// PNG stores its integers with the highest byte first: 0x01020304 is appended as 01 02 03 04.
void appendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A chunk of `type` holding `data`, with its length and CRC.
void appendChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  appendBe32(out, static_cast<std::uint32_t>(data.size()));
  // The length field counts the data alone, while the CRC covers type and data but not the length,
  // so the CRC's range starts here, after the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  appendBe32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

imaging::Image solid(int w, int h, Rgb c) {
  return makeImage(w, h, [&](int, int) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; });
}

std::string ourPng(const imaging::Image& image) { return asString(imaging::encodePng(image).value()); }

}  // namespace

// Table entries of equal colour fall together here but not in usedIndices(): indices 0 and 1 that
// are both black give one colour and two indices.
std::set<std::uint32_t> ForeignGif::usedColours() const {
  std::set<std::uint32_t> used;
  for (std::uint8_t i : indices) used.insert(colours.at(i).hex());
  return used;
}

std::set<int> ForeignGif::usedIndices() const { return {indices.begin(), indices.end()}; }

Read<ForeignGif> readGif(FileBytes bytes) {
  GifSource src{bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, gifRead, &err);
  if (!gif) return std::unexpected(gifError(err));
  // Closing also frees the saved images and colour maps, so everything handed back is copied into
  // `out` first.
  ScopeExit close([&] { DGifCloseFile(gif, &err); });
  if (DGifSlurp(gif) != GIF_OK) return std::unexpected(gifError(gif->Error));
  if (gif->ImageCount < 1) return std::unexpected("the file holds no image");
  const SavedImage& image = gif->SavedImages[0];
  ForeignGif out;
  out.screenW = gif->SWidth;
  out.screenH = gif->SHeight;
  out.imageCount = gif->ImageCount;
  out.width = image.ImageDesc.Width;
  out.height = image.ImageDesc.Height;
  // giflib keeps one byte per pixel. Widening the width first makes the product a std::size_t, so
  // it is not computed in int.
  out.indices.assign(image.RasterBits, image.RasterBits + std::size_t(out.width) * out.height);
  // An image's own table takes precedence over the global one; with neither, `colours` stays empty
  // and readPicture() reports that the first pixel has no colour.
  if (const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap) {
    for (int i = 0; i < map->ColorCount; ++i)
      out.colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return out;
}

// With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. Only the end of the buffer is
// checked, by at(), so x must be below the width: a larger x lands in a following row.
Rgb ForeignPixels::pixel(int x, int y) const {
  const std::size_t at = (std::size_t(y) * width + x) * 4;
  return {rgba.at(at), rgba.at(at + 1), rgba.at(at + 2)};
}

Read<ForeignPng> readPng(FileBytes bytes) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::unexpected("spng_ctx_new failed");
  ScopeExit freeContext([&] { spng_ctx_free(ctx); });
  ForeignPng out;
  spng_ihdr ihdr{};
  std::size_t size = 0;
  // Each step runs only while rc is 0, so the first failure skips the rest and its code supplies
  // the message below.
  int rc = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  if (rc == 0) rc = spng_get_ihdr(ctx, &ihdr);
  if (rc == 0) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  if (rc == 0) {
    out.rgba.resize(size);
    rc = spng_decode_image(ctx, out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  }
  if (rc != 0) return std::unexpected(spng_strerror(rc));
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  out.colourType = ihdr.color_type;
  return out;
}

Read<ForeignJpeg> readJpeg(FileBytes bytes) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return std::unexpected(tjGetErrorStr2(nullptr));
  ScopeExit destroy([&] { tjDestroy(tj); });
  ForeignJpeg out;
  int colourspace = 0;
  // The header is read first because its size decides how large the pixel buffer must be.
  if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &out.width, &out.height, &out.subsampling,
                          &colourspace) != 0)
    return std::unexpected(tjGetErrorStr2(tj));
  out.rgba.resize(std::size_t(out.width) * out.height * 4);
  // The pitch of 0 means tightly packed rows, width * 4 bytes each, which is the layout pixel()
  // expects.
  if (tjDecompress2(tj, bytes.data(), bytes.size(), out.rgba.data(), out.width, 0, out.height, TJPF_RGBA, 0) != 0)
    return std::unexpected(tjGetErrorStr2(tj));
  return out;
}

Read<ForeignPicture> readPicture(FileBytes bytes) {
  // At most four bytes are looked at, so a shorter or empty input matches no signature and ends in
  // the last error.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4));
  if (head.starts_with("GIF")) {
    auto gif = readGif(bytes);
    if (!gif) return std::unexpected(gif.error());
    // giflib does not promise that an index lies within the table, so it is checked before it is
    // used.
    if (gif->indices.empty() || gif->indices[0] >= gif->colours.size())
      return std::unexpected("the first pixel has no colour in the table");
    return ForeignPicture{"gif", gif->screenW, gif->screenH, gif->colours[gif->indices[0]]};
  }
  // Generic, because the PNG and JPEG results are different types that share the members of
  // ForeignPixels.
  const auto pixels = [](const char* type, const auto& read) -> Read<ForeignPicture> {
    if (!read) return std::unexpected(read.error());
    if (read->rgba.empty()) return std::unexpected("the picture has no pixels");
    return ForeignPicture{type, read->width, read->height, read->pixel(0, 0)};
  };
  if (head.starts_with("\x89PNG")) return pixels("png", readPng(bytes));
  if (head.starts_with("\xFF\xD8\xFF")) return pixels("jpg", readJpeg(bytes));
  return std::unexpected("neither a GIF, a PNG nor a JPEG");
}

std::vector<std::uint8_t> writeGif(int screenW, int screenH, const std::vector<Rgb>& colours,
                                   const std::vector<GifFrame>& frames) {
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &err);
  check(gif != nullptr, "EGifOpen");
  std::vector<GifColorType> table;
  for (const Rgb& c : colours) table.push_back({c.r, c.g, c.b});
  // GifMakeMapObject returns null unless the count is a power of two. The map is a copy that stays
  // ours, as giflib copies it again for the screen, hence the separate guard.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(table.size()), table.data());
  ScopeExit freeMap([&] { GifFreeMapObject(map); });
  // EGifCloseFile frees `gif` even when it fails. The flag is therefore set before the explicit
  // close, or a failed close would throw and the guard would close it a second time.
  bool closed = false;
  ScopeExit close([&] {
    if (!closed) EGifCloseFile(gif, &err);
  });
  check(map != nullptr, "colour table size must be a power of two");
  // The graphics control extension belongs to GIF89a, and the version has to be chosen before the
  // screen descriptor, which writes the file's signature.
  EGifSetGifVersion(gif, true);
  check(EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map) == GIF_OK, "screen");
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = f.transparent;
    gcb.DelayTime = 10;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // The extension applies to the image that follows it, so it goes out before the image
    // descriptor.
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK, "extension");
    check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr) == GIF_OK, "desc");
    std::vector<int> rows;
    // giflib writes lines in the order it gets them, so the four interlace passes are laid out
    // here. For height 10 the rows go 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (f.interlaced) {
      for (int y = 0; y < f.height; y += 8) rows.push_back(y);
      for (int y = 4; y < f.height; y += 8) rows.push_back(y);
      for (int y = 2; y < f.height; y += 4) rows.push_back(y);
      for (int y = 1; y < f.height; y += 2) rows.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      // Row y is cut from the frame's indices, which must hold width * height entries. It is a
      // copy because EGifPutLine takes a pointer to writable pixels.
      std::vector<GifPixelType> line(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
      check(EGifPutLine(gif, line.data(), f.width) == GIF_OK, "line");
    }
  }
  closed = true;
  // Closing writes the trailer byte through gifWrite, so it must happen before `out` is returned.
  check(EGifCloseFile(gif, &err) == GIF_OK, "close");
  return out;
}

std::vector<std::uint8_t> writeJpeg(const imaging::Image& image, int quality, bool progressive) {
  tjhandle tj = tjInitCompress();
  check(tj != nullptr, "tjInitCompress");
  ScopeExit destroy([&] { tjDestroy(tj); });
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer TurboJPEG allocates the output itself, and tjFree must release it. The
  // guard captures `buf` by reference and so sees the pointer set later.
  ScopeExit freeBuffer([&] { tjFree(buf); });
  check(tjCompress2(tj, image.pixels.get(), image.width, 0, image.height, TJPF_RGBA, &buf, &size, TJSAMP_444,
                    quality, progressive ? TJFLAG_PROGRESSIVE : 0) == 0,
        "compress");
  return {buf, buf + size};
}

// libwebp returns size 0 on failure. Its simple lossless call may change the colour beneath fully
// transparent pixels, so only visible pixels are sure to come back unchanged.
std::vector<std::uint8_t> writeWebp(const imaging::Image& image) {
  std::uint8_t* buf = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(image.pixels.get(), image.width, image.height,
                                                  static_cast<int>(image.stride()), &buf);
  ScopeExit freeBuffer([&] { WebPFree(buf); });
  check(size > 0, "webp encode");
  return {buf, buf + size};
}

std::vector<std::uint8_t> writeAnimatedWebp(const imaging::Image& first, const imaging::Image& next) {
  WebPAnimEncoderOptions options;
  check(WebPAnimEncoderOptionsInit(&options), "options");
  // The canvas takes the size of `first`. The encoder refuses a frame of another size, so a `next`
  // that differs throws at "add".
  WebPAnimEncoder* enc = WebPAnimEncoderNew(first.width, first.height, &options);
  check(enc != nullptr, "encoder");
  ScopeExit deleteEncoder([&] { WebPAnimEncoderDelete(enc); });
  WebPConfig config;
  check(WebPConfigInit(&config), "config");
  config.lossless = 1;
  int timestamp = 0;
  for (const imaging::Image* frame : {&first, &next}) {
    WebPPicture pic;
    check(WebPPictureInit(&pic), "picture");
    ScopeExit freePicture([&] { WebPPictureFree(&pic); });
    // Lossless coding works on ARGB; this must be set before the import, which fills the planes it
    // selects.
    pic.use_argb = 1;
    pic.width = frame->width;
    pic.height = frame->height;
    check(WebPPictureImportRGBA(&pic, frame->pixels.get(), static_cast<int>(frame->stride())), "import");
    check(WebPAnimEncoderAdd(enc, &pic, timestamp, &config), "add");
    timestamp += 100;
  }
  // A null frame marks the end. Timestamps are starting times in milliseconds, so 0, 100 and this
  // final 200 give each frame 100 ms.
  check(WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr), "end");
  WebPData data;
  WebPDataInit(&data);
  ScopeExit clear([&] { WebPDataClear(&data); });
  check(WebPAnimEncoderAssemble(enc, &data), "assemble");
  return {data.bytes, data.bytes + data.size};
}

// The result is 33 bytes: 8 of signature, then length 4, type 4, header 13 and CRC 4. blackPng()
// appends its remaining chunks to it.
std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height, PngColour colour) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  appendBe32(header, width);
  appendBe32(header, height);
  header.insert(header.end(), {8, static_cast<std::uint8_t>(colour), 0, 0, 0});  // 8-bit, no interlace
  appendChunk(out, "IHDR", header);
  return out;
}

std::string asString(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::string solidPng(int w, int h, Rgb c) { return ourPng(solid(w, h, c)); }

std::string logoPng(int w, int h) {
  imaging::Image image = imaging::Image::create(w, h).value();
  std::fill_n(image.pixels.get(), image.byteSize(), std::uint8_t{0});
  // Byte 3 of a pixel is its alpha. For 10 x 6 this is row 3, offset 4 * 5 + 3 = 23; the colour
  // bytes stay zero, so the pixel is opaque black.
  image.row(h / 2)[4 * (w / 2) + 3] = 255;
  return ourPng(image);
}

std::string blackPng(std::uint32_t width, std::uint32_t height) {
  // Each row is a filter byte, 0 for none, and three bytes a pixel: 4 x 2 takes 2 * (1 + 12) = 26
  // bytes, all zero.
  const std::vector<std::uint8_t> rows(std::size_t(height) * (1 + 3 * std::size_t(width)), 0);
  libdeflate_compressor* z = libdeflate_alloc_compressor(1);
  check(z != nullptr, "libdeflate_alloc_compressor");
  ScopeExit freeCompressor([&] { libdeflate_free_compressor(z); });
  std::vector<std::uint8_t> idat(libdeflate_zlib_compress_bound(z, rows.size()));
  // The buffer starts at the worst-case size and shrinks to what was written. libdeflate returns 0
  // when the output does not fit, which leaves it empty for the check below.
  idat.resize(libdeflate_zlib_compress(z, rows.data(), rows.size(), idat.data(), idat.size()));
  check(!idat.empty(), "compress");
  std::vector<std::uint8_t> png = pngHeaderOnly(width, height, PngColour::rgb);
  appendChunk(png, "IDAT", idat);
  appendChunk(png, "IEND", {});
  return asString(png);
}

std::string animatedGif(int w, int h, Rgb first, Rgb second) {
  const std::size_t n = std::size_t(w) * h;
  // Two colours satisfy the power-of-two rule, and each frame fills the screen with a single
  // index, 0 and then 1.
  return asString(writeGif(w, h, {first, second},
                           {{0, 0, w, h, std::vector<std::uint8_t>(n, 0)}, {0, 0, w, h, std::vector<std::uint8_t>(n, 1)}}));
}

std::string solidWebp(int w, int h, Rgb c) { return asString(writeWebp(solid(w, h, c))); }

std::string gifSizeBomb(int w, int h) {
  std::string g = "GIF89a";
  // GIF stores sizes with the low byte first: 300 is 0x012C and goes out as 2C 01. Values must lie
  // within 0 to 65535.
  auto le16 = [&](int v) {
    g.push_back(static_cast<char>(v & 0xFF));
    g.push_back(static_cast<char>(v >> 8));
  };
  le16(w), le16(h);
  // The explicit lengths matter, since these literals contain zero bytes at which a plain
  // conversion would stop.
  g += std::string("\x80\x00\x00", 3);                 // global table of 2 colours
  g += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  g += ",";                                            // image descriptor: w x h at 0,0
  le16(0), le16(0), le16(w), le16(h);
  g.push_back('\0');
  // Codes are 3 bits wide and packed from the lowest bit: clear 4, index 0, end 5 make 4 + (0 <<
  // 3) + (5 << 6) = 0x144, stored as 44 01. The 02 before them is the block's length, the 00 after
  // them ends the data.
  g += std::string("\x02\x02\x44\x01\x00", 5);         // LZW: clear, 0, end
  g += ";";
  return g;
}

// Kept as encoded text because writeJpeg() takes RGBA pixels only and cannot produce CMYK. With no
// cyan, red is 255 - 64 = 191, while full magenta and yellow leave green and blue at 0.
std::string cmykJpeg() {
  // Made with PIL: Image.new("CMYK", (16, 8), (0, 255, 255, 64)).save(f, quality=95)
  return base64::decode(
             "/9j/7gAOQWRvYmUAZAAAAAAA/9sAQwACAQEBAQECAQEBAgICAgIEAwICAgIFBAQDBAYFBgYGBQYGBgcJCAYHCQcGBggLCAkKCgoKCgYICwwLCgwJCgoK/8AAFAgACAAQBEMRAE0RAFkRAEsRAP/EAB8AAAEFAQEBAQEBAAAAAAAAAAABAgMEBQYHCAkKC//EALUQAAIBAwMCBAMFBQQEAAABfQECAwAEEQUSITFBBhNRYQcicRQygZGhCCNCscEVUtHwJDNicoIJChYXGBkaJSYnKCkqNDU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6g4SFhoeIiYqSk5SVlpeYmZqio6Slpqeoqaqys7S1tre4ubrCw8TFxsfIycrS09TV1tfY2drh4uPk5ebn6Onq8fLz9PX29/j5+v/aAA4EQwBNAFkASwAAPwD9/K/n/r+f+vvyiiiiv//Z")
      .value();
}

}  // namespace rvl::testing

/*
 * Three independent readers each take a whole encoded file in memory and return a plain struct, so
 * a test can compare pixels with what it asked the encoder for. The GIF reader keeps the colour
 * table and the raw indices apart, which lets a test check the palette itself; the JPEG and PNG
 * readers share one struct of packed RGB bytes. Look at the error string before the other fields.
 */
#pragma once
// Reads back what the proxy encodes with decoders we did not write: giflib for GIF, TurboJPEG for
// JPEG and libspng for PNG. Failures come back as an empty result with the library's complaint.

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rvl::testing {

struct DecodedGif {
  std::string error;  // empty on success
  int width = 0, height = 0;
  int tableSize = 0;                      // entries of the colour table in the file
  std::vector<std::uint32_t> table;       // 0xRRGGBB per entry
  std::vector<std::uint8_t> indices;      // one per pixel of the first frame
  // Equal colours in different table entries count once here but separately in usedIndices(). An
  // index beyond the table makes at() throw, which fails the test instead of reading stray memory.
  std::set<std::uint32_t> usedColours() const {
    std::set<std::uint32_t> s;
    for (auto i : indices) s.insert(table.at(i));
    return s;
  }
  std::set<int> usedIndices() const { return {indices.begin(), indices.end()}; }
};

inline DecodedGif readGif(std::string_view bytes) {
  struct Cursor {
    std::string_view data;
    std::size_t pos = 0;
  } cur{bytes};
  auto reader = [](GifFileType* f, GifByteType* out, int n) -> int {
    auto* c = static_cast<Cursor*>(f->UserData);
    // Clamped to the bytes left, so a truncated file gives a short count, which giflib takes as a
    // read error.
    int take = static_cast<int>(std::min<std::size_t>(n, c->data.size() - c->pos));
    std::memcpy(out, c->data.data() + c->pos, take);
    c->pos += take;
    return take;
  };
  DecodedGif out;
  int err = 0;
  GifFileType* gif = DGifOpen(&cur, reader, &err);
  if (!gif) {
    out.error = GifErrorString(err);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    out.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &err);
    return out;
  }
  const SavedImage& frame = gif->SavedImages[0];
  // A frame's own colour table takes precedence over the file's global one.
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  if (map) {
    out.tableSize = map->ColorCount;
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& c = map->Colors[i];
      // Red 255, green 128, blue 0 packs to 0xFF8000.
      out.table.push_back((std::uint32_t{c.Red} << 16) | (c.Green << 8) | c.Blue);
    }
  }
  std::size_t n = std::size_t(frame.ImageDesc.Width) * frame.ImageDesc.Height;
  // Copied before the close below, which frees the raster.
  out.indices.assign(frame.RasterBits, frame.RasterBits + n);
  DGifCloseFile(gif, &err);
  return out;
}

struct DecodedRgb {
  std::string error;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel
};

inline DecodedRgb readJpeg(std::string_view bytes) {
  DecodedRgb out;
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  if (tjDecompressHeader3(tj, src, bytes.size(), &w, &h, &sub, &cs) != 0) {
    out.error = tjGetErrorStr2(tj);
  } else {
    out.width = w;
    out.height = h;
    // Rows are packed without padding (pitch 0 below): 2 by 2 pixels take 12 bytes.
    out.rgb.resize(std::size_t(w) * h * 3);
    if (tjDecompress2(tj, src, bytes.size(), out.rgb.data(), w, 0, h, TJPF_RGB, 0) != 0)
      out.error = tjGetErrorStr2(tj);
  }
  tjDestroy(tj);
  return out;
}

inline DecodedRgb readPng(std::string_view bytes) {
  DecodedRgb out;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  int rc = spng_get_ihdr(ctx, &ihdr);
  // Each step runs only after the one before succeeded, so rc keeps the first failure.
  if (rc == 0) rc = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
  if (rc == 0) {
    out.rgb.resize(size);
    rc = spng_decode_image(ctx, out.rgb.data(), size, SPNG_FMT_RGB8, SPNG_DECODE_TRNS);
  }
  if (rc != 0) out.error = spng_strerror(rc);
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  spng_ctx_free(ctx);
  return out;
}

}  // namespace rvl::testing

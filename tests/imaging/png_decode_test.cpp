// The PNG decoder against libspng on files that libspng writes: every row filter, RGB and RGBA,
// the IDAT stream cut into pieces, the files that the fast road must leave to the library, broken
// files, and the caller's pixel limit.
#include "foreign.h"
#include "imaging/png.h"

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <array>
#include <memory>

namespace rvl::imaging {
namespace {

using namespace testing;

struct Options {
  int colourType = SPNG_COLOR_TYPE_TRUECOLOR;
  int bitDepth = 8;
  int filters = SPNG_FILTER_CHOICE_ALL;
  bool interlaced = false;
  bool colourKey = false;  // tRNS naming the colour (10, 20, 30)
  int level = 6;
};

using Encoder = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

// A libspng encoder that writes to memory, its header set.
Encoder pngEncoder(int width, int height, int colourType, int bitDepth, bool interlaced) {
  Encoder ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = static_cast<uint8_t>(bitDepth);
  ihdr.color_type = static_cast<uint8_t>(colourType);
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  EXPECT_EQ(spng_set_ihdr(ctx.get(), &ihdr), 0);
  return ctx;
}

// The file of `rows`, given in the file's own layout.
std::vector<uint8_t> finishPng(spng_ctx* ctx, const std::vector<uint8_t>& rows) {
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  size_t len = 0;
  int err = 0;
  std::unique_ptr<uint8_t, decltype(&std::free)> buf(static_cast<uint8_t*>(spng_get_png_buffer(ctx, &len, &err)),
                                                     &std::free);
  return {buf.get(), buf.get() + len};
}

// `image` written by libspng in the given form; the alpha (and for grey, green and blue) dropped
// as the form needs.
std::vector<uint8_t> writePng(const Image& image, const Options& o) {
  const int channels = o.colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3
                       : o.colourType == SPNG_COLOR_TYPE_GRAYSCALE ? 1
                                                                   : 4;
  const int bytes = o.bitDepth / 8;
  std::vector<uint8_t> rows;
  rows.reserve(image.byteSize() / 4 * channels * bytes);
  for (size_t i = 0; i < image.byteSize(); i += 4)
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < bytes; ++b) rows.push_back(image.pixels[i + c]);

  auto ctx = pngEncoder(image.width, image.height, o.colourType, o.bitDepth, o.interlaced);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, o.filters);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, o.level);
  if (o.colourKey) {
    spng_trns trns{};
    trns.red = 10 * (o.bitDepth == 16 ? 257 : 1);
    trns.green = 20 * (o.bitDepth == 16 ? 257 : 1);
    trns.blue = 30 * (o.bitDepth == 16 ? 257 : 1);
    spng_set_trns(ctx.get(), &trns);
  }
  return finishPng(ctx.get(), rows);
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  putBe32(out, static_cast<uint32_t>(n));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  putBe32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The same file with its image data re-cut into IDAT chunks of at most `piece` bytes.
std::vector<uint8_t> splitIdat(const std::vector<uint8_t>& png, size_t piece) {
  std::vector<uint8_t> out(png.begin(), png.begin() + 8), stream;
  size_t at = 8;
  bool written = false;
  while (at + 12 <= png.size()) {
    const uint32_t n = be32(&png[at]);
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    const uint8_t* data = &png[at + 8];
    if (type == "IDAT") {
      stream.insert(stream.end(), data, data + n);
    } else {
      if (!stream.empty() && !written) {
        for (size_t i = 0; i < stream.size(); i += piece)
          putChunk(out, "IDAT", stream.data() + i, std::min(piece, stream.size() - i));
        written = true;
      }
      out.insert(out.end(), png.begin() + at, png.begin() + at + 12 + n);
    }
    at += 12 + n;
  }
  return out;
}

// Detail that makes every filter predict differently, a flat run, and the colour key (10, 20, 30).
Image sample(int w, int h) {
  return makeImage(w, h, [](int x, int y) {
    if (x == 1 && y == 1) return std::array<uint8_t, 4>{10, 20, 30, 255};
    if (y % 5 == 4) return std::array<uint8_t, 4>{200, 200, 200, 255};
    return std::array<uint8_t, 4>{uint8_t(x * 37 + y * 11), uint8_t((x ^ y) * 13), uint8_t(x * y + 7),
                                  uint8_t(255 - (x + y) % 97)};
  });
}

void expectSameAsLibspng(const std::vector<uint8_t>& png) {
  const ForeignPng want = readPng(png);
  ASSERT_GT(want.width, 0);
  auto got = decodePng(png);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->width, want.width);
  ASSERT_EQ(got->height, want.height);
  EXPECT_TRUE(std::equal(want.rgba.begin(), want.rgba.end(), got->pixels.get()));
}

TEST(PngDecode, EveryFilterAndLayoutReadsAsLibspngReadsIt) {
  for (int colourType : {SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA})
    for (int filters : {SPNG_DISABLE_FILTERING, SPNG_FILTER_CHOICE_SUB, SPNG_FILTER_CHOICE_UP,
                        SPNG_FILTER_CHOICE_AVG, SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL})
      for (int width : {1, 2, 37}) {
        SCOPED_TRACE(::testing::Message() << "colour type " << colourType << ", filters " << filters
                                        << ", width " << width);
        const auto png = writePng(sample(width, 23), {.colourType = colourType, .filters = filters});
        expectSameAsLibspng(png);
        expectSameAsLibspng(splitIdat(png, 7));
      }
}

TEST(PngDecode, FilesBeyondTheFastRoadStillDecode) {
  const Image image = sample(19, 11);
  struct Case {
    const char* name;
    Options options;
  };
  for (const Case& c : {Case{"colour key", {.colourKey = true}},
                        Case{"16-bit", {.bitDepth = 16}},
                        Case{"16-bit RGBA", {.colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, .bitDepth = 16}},
                        Case{"interlaced", {.interlaced = true}},
                        Case{"grey", {.colourType = SPNG_COLOR_TYPE_GRAYSCALE}}}) {
    SCOPED_TRACE(c.name);
    expectSameAsLibspng(writePng(image, c.options));
  }
  // The colour key makes exactly one pixel transparent.
  auto keyed = decodePng(writePng(image, {.colourKey = true}));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->row(1)[4 + 3], 0);
  EXPECT_EQ(keyed->row(0)[3], 255);
}

// A grey or palette file of `depth` bits a pixel whose samples run through every value the depth
// holds (past the palette's end too), with a colour key (grey) or alpha for some entries
// (palette) when `transparency` is set.
std::vector<uint8_t> writePackedPng(int width, int height, int colourType, int depth, bool interlaced,
                                    bool transparency, int paletteEntries = 0) {
  const int values = 1 << depth;
  const size_t rowBytes = (static_cast<size_t>(width) * depth + 7) / 8;
  std::vector<uint8_t> rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned sample = static_cast<unsigned>(x * 7 + y * 3) % static_cast<unsigned>(values);
      const size_t bit = static_cast<size_t>(x) * depth;
      rows[rowBytes * y + bit / 8] |= static_cast<uint8_t>(sample << (8 - depth - bit % 8));
    }
  auto ctx = pngEncoder(width, height, colourType, depth, interlaced);
  spng_trns trns{};
  if (colourType == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(paletteEntries);
    for (int i = 0; i < paletteEntries; ++i)
      plte.entries[i] = {uint8_t(i * 41), uint8_t(255 - i), uint8_t(i * 7 + 3), 255};
    EXPECT_EQ(spng_set_plte(ctx.get(), &plte), 0);
    trns.n_type3_entries = static_cast<uint32_t>(paletteEntries / 2);
    for (uint32_t i = 0; i < trns.n_type3_entries; ++i) trns.type3_alpha[i] = uint8_t(i * 60);
  } else {
    trns.gray = static_cast<uint16_t>(values - 2);
  }
  if (transparency) {
    EXPECT_EQ(spng_set_trns(ctx.get(), &trns), 0);
  }
  return finishPng(ctx.get(), rows);
}

TEST(PngDecode, GreyAndPaletteOfEveryDepthReadAsLibspngReadsThem) {
  for (int colourType : {SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_INDEXED})
    for (int depth : {1, 2, 4, 8})
      for (bool interlaced : {false, true})
        for (bool transparency : {false, true})
          for (int width : {1, 13, 64}) {
            SCOPED_TRACE(::testing::Message() << "colour type " << colourType << ", depth " << depth
                                            << (interlaced ? ", interlaced" : "")
                                            << (transparency ? ", transparency" : "") << ", width " << width);
            // A palette shorter than the depth allows, as small files have; the indices past it
            // read as opaque black.
            const int entries = std::max(2, (1 << depth) - 1);
            expectSameAsLibspng(writePackedPng(width, 9, colourType, depth, interlaced, transparency, entries));
          }
}

TEST(PngDecode, BrokenFilesGiveTheLibraryError) {
  const auto good = splitIdat(writePng(sample(16, 16), {}), 64);
  const size_t firstIdat = 8 + 25;  // signature, then IHDR (13 bytes of data and 12 around it)
  ASSERT_EQ(std::string(good.begin() + firstIdat + 4, good.begin() + firstIdat + 8), "IDAT");

  auto badCrc = good;
  badCrc[firstIdat + 8 + 3] ^= 0x40;  // one bit of the compressed data, CRC left as it was
  auto truncated = std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2);

  // A valid stream whose first row names filter type 5.
  auto badFilter = writePng(sample(4, 2), {.filters = SPNG_DISABLE_FILTERING, .level = 0});
  std::vector<uint8_t> raw(2 * (1 + 4 * 3), 0);
  raw[0] = 5;
  std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zn = z.size();
  ASSERT_EQ(compress(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  std::vector<uint8_t> withFilter5(badFilter.begin(), badFilter.begin() + firstIdat);
  putChunk(withFilter5, "IDAT", z.data(), zn);
  putChunk(withFilter5, "IEND", nullptr, 0);

  for (const auto* png : {&badCrc, &truncated, &withFilter5}) {
    auto decoded = decodePng(*png);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().message.starts_with("png: ")) << decoded.error().message;
  }
}

TEST(PngDecode, TheCallerSetsThePixelLimit) {
  // Both roads, the fast one (RGB) and the library's (grey), hold the limit they are given.
  for (int colourType : {SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_GRAYSCALE}) {
    const auto png = writePng(sample(100, 50), {.colourType = colourType});
    EXPECT_EQ(decodePngWithin(png, 4999).error().message, "image is too large: 100x50");
    EXPECT_TRUE(decodePngWithin(png, 5000));
  }
  EXPECT_EQ(decodePng(pngHeaderOnly(8000, 8000)).error().message, "image is too large: 8000x8000");
  EXPECT_EQ(decodePngWithin(pngHeaderOnly(2049, 65535), kMaxScreenshotPixels).error().message,
            "image is too large: 2049x65535");
}

}  // namespace
}  // namespace rvl::imaging

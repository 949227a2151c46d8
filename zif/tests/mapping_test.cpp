// Palette mapping: the level table, the web-safe palette, the row bands and the source paths.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <random>
#include <set>

#include "bands.h"
#include "gif_decode.h"
#include "zif/zif.h"

namespace {

using ziftest::decodeGif;
using ziftest::encodeOk;

// Each pair straddles a level change: 76 gives 507 / 255 = 1, while 77 gives 512 / 255 = 2.
TEST(FastGifLut, BandEdges) {
  const std::pair<int, int> cases[] = {{0, 0},   {25, 0},  {26, 1},  {76, 1},  {77, 2},  {127, 2},
                                       {128, 3}, {178, 3}, {179, 4}, {229, 4}, {230, 5}, {255, 5}};
  for (auto [v, level] : cases) EXPECT_EQ(zif::FastGifLut[v], level) << "v=" << v;
  for (int v = 0; v < 256; ++v) EXPECT_EQ(zif::FastGifLut[v], (5 * v + 127) / 255);
}

// Index 35 is 6 * 5 + 5, the last colour without red; 36 is the first step of red.
TEST(WebSafe, PaletteOrder) {
  EXPECT_EQ(zif::WebSafePalette[0], (zif::Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(zif::WebSafePalette[5], (zif::Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(zif::WebSafePalette[35], (zif::Rgba8{0, 255, 255, 255}));
  EXPECT_EQ(zif::WebSafePalette[36], (zif::Rgba8{51, 0, 0, 255}));
  EXPECT_EQ(zif::WebSafePalette[215], (zif::Rgba8{255, 255, 255, 255}));
}

// Grey levels land on multiples of 43, since 36 + 6 + 1 = 43. Alpha counts only through
// premultiplication: white at alpha 127 becomes 0x7F7F, whose high byte 127 is level 2, index 86;
// alpha 128 gives 0x8080, level 3, index 129. The last two cases show that the low byte is
// dropped, not rounded: 0x19FF still counts as 25.
TEST(WebSafe, IndexOfColours) {
  struct Case {
    const char* name;
    zif::Rgba16 colour;
    int index;
  };
  const Case cases[] = {
      {"white", zif::premultiply({255, 255, 255, 255}), 215},
      {"red", zif::premultiply({255, 0, 0, 255}), 180},
      {"green", zif::premultiply({0, 255, 0, 255}), 30},
      {"blue", zif::premultiply({0, 0, 255, 255}), 5},
      {"black", zif::premultiply({0, 0, 0, 255}), 0},
      {"transparent white", zif::premultiply({255, 255, 255, 0}), 0},
      {"white at alpha 127", zif::premultiply({255, 255, 255, 127}), 86},
      {"white at alpha 128", zif::premultiply({255, 255, 255, 128}), 129},
      {"0x19FF is level 0", {0x19FF, 0x19FF, 0x19FF, 0xFFFF}, 0},
      {"0x1A00 is level 1", {0x1A00, 0x1A00, 0x1A00, 0xFFFF}, 43},
  };
  for (const auto& c : cases) EXPECT_EQ(zif::webSafeIndex(c.colour), c.index) << c.name;
  EXPECT_EQ(zif::premultiply({255, 255, 255, 127}).r, 0x7F7F);
  EXPECT_EQ(zif::premultiply({255, 255, 255, 128}).r, 0x8080);
}

// Bands hold rows / workers rows and the last one also takes the remainder: 100 rows on 8 workers
// give seven bands of 12 and one of 16. Workers are capped at the row count, so 3 rows use 3 and
// no rows use none.
TEST(Bands, SplitAndCover) {
  using zif::detail::splitRows;
  struct Case {
    std::int64_t rows;
    std::ptrdiff_t workers;
    std::vector<std::pair<std::int64_t, std::int64_t>> bands;
  };
  const Case cases[] = {
      {3, 8, {{0, 1}, {1, 2}, {2, 3}}},
      {100, 8, {{0, 12}, {12, 24}, {24, 36}, {36, 48}, {48, 60}, {60, 72}, {72, 84}, {84, 100}}},
      {5, 1, {{0, 5}}},
      {0, 8, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows on " << c.workers << " workers");
    auto split = splitRows(c.rows, c.workers);
    EXPECT_EQ(split.workers, static_cast<std::ptrdiff_t>(c.bands.size()));
    // Bands may run on different threads, so recording them needs the lock, and the ordered set
    // makes the comparison independent of which finishes first.
    std::mutex mu;
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    zif::detail::forEachBand(split, c.rows, [&](std::int64_t first, std::int64_t last) {
      std::lock_guard lock(mu);
      seen.emplace(first, last);
    });
    EXPECT_EQ(seen, (std::set(c.bands.begin(), c.bands.end())));
  }
}

// A generic source over straight 8-bit RGBA, giving the same colours as NRGBA8View.
class GenericSource final : public zif::Source {
 public:
  // Copies the view but not the pixels, which must outlive this source.
  explicit GenericSource(const zif::NRGBA8View& v) : v_(v) {}
  zif::Rect bounds() const override { return v_.rect; }
  zif::Rgba16 rgba16At(int x, int y) const override {
    // pix addresses the rectangle's top-left pixel, so the origin is subtracted before indexing;
    // this also makes negative origins work.
    const std::uint8_t* p = v_.pix + (y - v_.rect.minY) * v_.stride + (x - v_.rect.minX) * 4;
    return zif::premultiply({p[0], p[1], p[2], p[3]});
  }

 private:
  zif::NRGBA8View v_;
};

// The standard fixes the mt19937 sequence, so a seed gives the same bytes on every platform. A
// small modulo limits the values to 0 up to modulo - 1.
std::vector<std::uint8_t> randomBytes(std::size_t n, std::uint32_t seed, int modulo = 256) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng() % modulo);
  return v;
}

// The generic source, read pixel by pixel through rgba16At, is the reference that each typed view
// must match byte for byte.
TEST(Encode, EverySourcePathGivesTheSameBytes) {
  const int w = 37, h = 23;
  // Random colours with alpha that is mostly opaque but often not, in a row stride with padding.
  auto pixels = randomBytes(std::size_t(w * 4 + 12) * h, 1);
  // The stride is 37 * 4 + 12 = 160, a multiple of 4, so alpha stays at every fourth byte across
  // the padding too. Odd alphas become 255; even ones stay as they are.
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    if (pixels[i] & 1) pixels[i] = 255;
  zif::NRGBA8View nrgba{pixels.data(), w * 4 + 12, {0, 0, w, h}};
  auto reference = encodeOk(GenericSource(nrgba));
  EXPECT_EQ(encodeOk(nrgba), reference);

  // Premultiplied 8-bit: the same pixels, made opaque so both forms agree.
  auto opaque = pixels;
  for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  zif::NRGBA8View opaqueView{opaque.data(), w * 4 + 12, {0, 0, w, h}};
  EXPECT_EQ(encodeOk(zif::RGBA8View{opaque.data(), w * 4 + 12, {0, 0, w, h}}),
            encodeOk(GenericSource(opaqueView)));

  // Grey and paletted sources against their colours spelled out as straight RGBA.
  auto grey = randomBytes(std::size_t(w) * h, 2);
  std::vector<zif::Rgba8> palette;
  // The casts wrap modulo 256, which spreads the colours; alpha varies as well, so palette entries
  // need premultiplying like any other pixel.
  for (int i = 0; i < 200; ++i) palette.push_back({std::uint8_t(i * 7), std::uint8_t(i * 13), std::uint8_t(i), std::uint8_t(i * 3)});
  std::vector<std::uint8_t> greyRgba, palRgba;
  for (auto g : grey) {
    greyRgba.insert(greyRgba.end(), {g, g, g, 255});
    // Random indices reach 255 but the palette has 200 entries; an index past its end must encode
    // as transparent black.
    zif::Rgba8 c = g < palette.size() ? palette[g] : zif::Rgba8{0, 0, 0, 0};
    palRgba.insert(palRgba.end(), {c.r, c.g, c.b, c.a});
  }
  EXPECT_EQ(encodeOk(zif::Gray8View{grey.data(), w, {0, 0, w, h}}),
            encodeOk(GenericSource({greyRgba.data(), w * 4, {0, 0, w, h}})));
  EXPECT_EQ(encodeOk(zif::PalettedView{grey.data(), w, {0, 0, w, h}, palette}),
            encodeOk(GenericSource({palRgba.data(), w * 4, {0, 0, w, h}})));
}

TEST(Encode, MapsEveryPixelOntoTheWebSafePalette) {
  const int w = 61, h = 19;
  auto pixels = randomBytes(std::size_t(w) * h * 4, 3);
  zif::NRGBA8View view{pixels.data(), w * 4, {0, 0, w, h}};
  auto gif = decodeGif(encodeOk(view, zif::Options{3}));
  ASSERT_TRUE(gif) << gif.error();
  ASSERT_EQ(gif->indices.size(), std::size_t(w) * h);
  for (int i = 0; i < w * h; ++i) {
    const std::uint8_t* p = &pixels[i * 4];
    ASSERT_EQ(gif->indices[i], zif::webSafeIndex(zif::premultiply({p[0], p[1], p[2], p[3]}))) << i;
  }
  // 216 colours need a table of 256, the next power of two; the 40 spare entries are written as
  // black.
  ASSERT_EQ(gif->colors.size(), 256u);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(gif->colors[i], i < 216 ? zif::WebSafePalette[i] : (zif::Rgba8{0, 0, 0, 255})) << i;
}

TEST(Encode, WorkerCountAndRectangleOriginDoNotChangeTheBytes) {
  const int w = 40, h = 100;
  auto pixels = randomBytes(std::size_t(w) * h * 4, 4);
  auto reference = encodeOk(zif::NRGBA8View{pixels.data(), w * 4, {0, 0, w, h}}, zif::Options{1});
  // With 100 rows, 3 leaves a remainder, 100 gives one row per band and 1000 exceeds the rows.
  for (std::ptrdiff_t workers : {0, 2, 3, 8, 100, 1000}) {
    EXPECT_EQ(encodeOk(zif::NRGBA8View{pixels.data(), w * 4, {0, 0, w, h}}, zif::Options{workers}), reference)
        << workers << " workers";
  }
  EXPECT_EQ(encodeOk(zif::NRGBA8View{pixels.data(), w * 4, {10, 20, 10 + w, 20 + h}}, zif::Options{8}), reference);
  EXPECT_EQ(encodeOk(GenericSource({pixels.data(), w * 4, {-7, 20, -7 + w, 20 + h}})), reference);
}

TEST(Encode, ConcurrentCallsAgreeWithSerialOnes) {
  // Calls from several request threads share the helper threads and the compressor's table pool.
  const int w = 300, h = 120;
  std::vector<std::vector<std::uint8_t>> images, expected;
  for (std::uint32_t i = 0; i < 4; ++i) {
    // Even images hold only bytes 0 to 2, so every pixel maps to index 0 and compresses as one
    // long run; odd ones are noise. The two kinds leave very different dictionaries behind in the
    // pooled tables.
    images.push_back(randomBytes(std::size_t(w) * h * 4, 100 + i, i % 2 ? 256 : 3));
    // Computed before any thread starts, so these are the serial results.
    expected.push_back(encodeOk(zif::NRGBA8View{images[i].data(), w * 4, {0, 0, w, h}}));
  }
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (std::size_t i = 0; i < images.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        std::vector<std::uint8_t> out;
        zif::VectorWriter writer(out);
        auto st = zif::Encode(writer, zif::NRGBA8View{images[i].data(), w * 4, {0, 0, w, h}}, zif::Options{std::ptrdiff_t(1 + round % 4)});
        if (!st || out != expected[i]) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(Encode, SizeLimits) {
  // 65535 is the largest size a 16-bit GIF field can hold. The bytes are all 0xFF, opaque white,
  // hence index 215 throughout.
  std::vector<std::uint8_t> row(65536 * 4, 0xFF);
  auto gif = decodeGif(encodeOk(zif::NRGBA8View{row.data(), 65535 * 4, {0, 0, 65535, 1}}));
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->width, 65535);
  EXPECT_EQ(gif->indices, std::vector<std::uint8_t>(65535, 215));

  // The last rectangle spans 65541 - 5 = 65536 columns: the limit applies to the extent, whatever
  // the origin.
  const zif::Rect tooLarge[] = {{0, 0, 65536, 1}, {0, 0, 1, 65536}, {5, 5, 5 + 65536, 6}};
  for (const auto& rect : tooLarge) {
    std::vector<std::uint8_t> out;
    zif::VectorWriter w(out);
    auto st = zif::Encode(w, zif::Gray8View{row.data(), 0, rect});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "gif: image is too large to encode");
    // Refusal has to come before the header, so the writer receives nothing.
    EXPECT_TRUE(out.empty());
  }
}

TEST(Encode, InvertedRectangleIsRefused) {
  std::vector<std::uint8_t> out;
  zif::VectorWriter w(out);
  std::uint8_t px = 0;
  // minX 5 lies beyond maxX 4, a width of -1, which is an error and not an empty image.
  auto st = zif::Encode(w, zif::Gray8View{&px, 1, {5, 0, 4, 1}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "gif: invalid image rectangle");
  EXPECT_TRUE(out.empty());
}

}  // namespace

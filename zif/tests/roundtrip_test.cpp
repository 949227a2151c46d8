// Round trips through giflib: what it decodes must be exactly the indices and colours we wrote.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "gif_decode.h"
#include "zif/zif.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ziftest::decodeGif;

// Encodes `pix` (w x h, given stride) with `palette` through encodeGIF and checks giflib's reading.
void expectRoundTrip(const Bytes& pix, std::ptrdiff_t stride, zif::Rect rect,
                     const std::vector<zif::Rgba8>& palette, std::ptrdiff_t workers = 0) {
  const int w = static_cast<int>(rect.width()), h = static_cast<int>(rect.height());
  Bytes out;
  zif::VectorWriter writer(out);
  auto st = zif::encodeGIF(writer, {pix.data(), stride, rect, palette}, workers);
  ASSERT_TRUE(st) << st.error();
  auto gif = decodeGif(out);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->screenWidth, w);
  EXPECT_EQ(gif->screenHeight, h);
  EXPECT_EQ(gif->left, 0);
  EXPECT_EQ(gif->top, 0);
  ASSERT_EQ(gif->width, w);
  ASSERT_EQ(gif->height, h);
  EXPECT_EQ(gif->extensionBlocks, 0);
  Bytes expected;
  for (int y = 0; y < h; ++y) expected.insert(expected.end(), pix.begin() + y * stride, pix.begin() + y * stride + w);
  EXPECT_TRUE(gif->indices == expected) << "indices differ";

  std::size_t table = 2;
  while (table < palette.size() && table < 256) table <<= 1;
  ASSERT_EQ(gif->colors.size(), table);
  for (std::size_t i = 0; i < table; ++i) {
    zif::Rgba8 want = i < palette.size() ? palette[i] : zif::Rgba8{0, 0, 0, 255};
    want.a = 255;
    EXPECT_EQ(gif->colors[i], want) << "colour " << i;
  }
}

std::vector<zif::Rgba8> randomPalette(std::size_t n, std::mt19937& rng) {
  std::vector<zif::Rgba8> p(n);
  for (auto& c : p) c = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 255};
  return p;
}

TEST(RoundTrip, EveryPaletteSize) {
  std::mt19937 rng(11);
  for (std::size_t n = 1; n <= 256; ++n) {
    SCOPED_TRACE(testing::Message() << n << " colours");
    // Noise in the top half, runs of up to 80 in the bottom half.
    const int w = 67, h = 29;
    Bytes pix(std::size_t(w) * h);
    for (std::size_t i = 0; i < pix.size();) {
      std::size_t run = i < pix.size() / 2 ? 1 : 1 + rng() % 80;
      std::uint8_t v = static_cast<std::uint8_t>(rng() % n);
      for (; run > 0 && i < pix.size(); --run) pix[i++] = v;
    }
    expectRoundTrip(pix, w, {0, 0, w, h}, randomPalette(n, rng));
  }
}

TEST(RoundTrip, ContentKinds) {
  std::mt19937 rng(5);
  auto palette = randomPalette(256, rng);
  struct Case {
    const char* name;
    int w, h;
    std::function<std::uint8_t(int x, int y)> pixel;
  };
  // Runs of random length and colour keep the dictionary filling, so it resets many times.
  std::vector<std::uint8_t> runs;
  while (runs.size() < 640 * 480) runs.insert(runs.end(), 1 + rng() % 40, std::uint8_t(rng()));
  const Case cases[] = {
      {"noise", 500, 400, [&](int, int) { return std::uint8_t(rng()); }},
      {"flat", 1152, 600, [](int, int) { return std::uint8_t(215); }},
      {"runs", 640, 480, [&](int x, int y) { return runs[std::size_t(y) * 640 + x]; }},
      {"stripes", 1000, 300, [](int x, int y) { return std::uint8_t((x / 17 + y / 5) % 7); }},
      {"1x1", 1, 1, [](int, int) { return std::uint8_t(9); }},
      {"1xN", 1, 3000, [&](int, int) { return std::uint8_t(rng() % 3); }},
      {"Nx1", 3000, 1, [&](int, int) { return std::uint8_t(rng() % 3); }},
      {"65535x1", 65535, 1, [&](int x, int) { return std::uint8_t(x / 300); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pix(std::size_t(c.w) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) pix[std::size_t(y) * c.w + x] = c.pixel(x, y);
    expectRoundTrip(pix, c.w, {0, 0, c.w, c.h}, palette);
  }
}

TEST(RoundTrip, StrideOffsetAndWorkers) {
  // Rows with padding between them are gathered on workers; the rectangle's origin does not move
  // the image, which always sits at (0, 0).
  std::mt19937 rng(9);
  auto palette = randomPalette(100, rng);
  const int w = 123, h = 77, stride = 130;
  Bytes pix(std::size_t(stride) * h);
  for (auto& p : pix) p = static_cast<std::uint8_t>(rng() % 100);
  for (std::ptrdiff_t workers : {1, 2, 8, 77, 500}) {
    SCOPED_TRACE(workers);
    expectRoundTrip(pix, stride, {0, 0, w, h}, palette, workers);
    expectRoundTrip(pix, stride, {10, 20, 10 + w, 20 + h}, palette, workers);
  }
}

TEST(RoundTrip, EncodeOfAScreenshotLikeImage) {
  // Text-like dark marks on white with a coloured band: what a page capture looks like.
  const int w = 1152, h = 600;
  Bytes rgba(std::size_t(w) * h * 4, 255);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
      if (y < 60) p[0] = 30, p[1] = 90, p[2] = 200;
      else if ((y / 12) % 2 && rng() % 5 == 0) p[0] = p[1] = p[2] = std::uint8_t(rng() % 120);
    }
  auto gif = decodeGif(ziftest::encodeOk(zif::NRGBA8View{rgba.data(), w * 4, {0, 0, w, h}}));
  ASSERT_TRUE(gif) << gif.error();
  ASSERT_EQ(gif->indices.size(), std::size_t(w) * h);
  for (std::size_t i = 0; i < gif->indices.size(); ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    ASSERT_EQ(gif->indices[i], zif::webSafeIndex(zif::premultiply({p[0], p[1], p[2], p[3]}))) << i;
  }
}

}  // namespace

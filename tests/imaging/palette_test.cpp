// Colour reduction for the "gif" type, read back through giflib where the file matters.
#include "support/foreign_images.h"
#include "imaging/gif_encode.h"
#include "imaging/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

namespace rvl::imaging {
namespace {

using namespace testing;

// One opaque row with equal red, green and blue, so the grey value is also the luma and the test
// can give dither input directly.
Image greyRow(const std::vector<uint8_t>& greys) {
  return makeImage(int(greys.size()), 1, [&](int x, int) {
    const uint8_t v = greys[size_t(x)];
    return std::array<uint8_t, 4>{v, v, v, 255};
  });
}

// The threshold lies between 127 and 128. Pure black and white leave no error to pass on, so the
// last case comes back unchanged.
TEST(GifPalette, TwoColoursDitherToPlan9BlackAndWhite) {
  struct Case {
    std::vector<uint8_t> greys;
    std::vector<uint8_t> indices;
  };
  const Case cases[] = {
      {{128}, {255}},
      {{127}, {0}},
      // 128 - 255 = -127, / 16 = -7; the right neighbour gets 128 - 49 = 79.
      {{128, 128}, {255, 0}},
      {{0, 255, 0}, {0, 255, 0}},
  };
  for (const Case& c : cases) {
    auto gif = encodePaletteGif(greyRow(c.greys), 2);
    ASSERT_TRUE(gif) << gif.error().message;
    const auto back = readGif(*gif);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->indices, c.indices) << "first grey " << int(c.greys[0]);
    // Only two indices are used, but the full 256-entry table is written, so white keeps index
    // 255.
    ASSERT_EQ(back->colours.size(), 256u);
    EXPECT_EQ(back->colours[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(back->colours[255], (Rgb{255, 255, 255}));
  }
}

TEST(GifPalette, GreyUsesLumaWeightsAndDitherSpreadsDownward) {
  // Pure red, green and blue: luma 76, 150 and 29.
  const Image rgb = makeImage(3, 1, [](int x, int) {
    return std::array<uint8_t, 4>{uint8_t(x == 0 ? 255 : 0), uint8_t(x == 1 ? 255 : 0), uint8_t(x == 2 ? 255 : 0), 255};
  });
  // With the usual weights 0.299, 0.587 and 0.114, 255 gives 76.2, 149.7 and 29.1; green shows
  // that the result is rounded, not cut off.
  EXPECT_EQ(toGrey(rgb).pixels, (std::vector<uint8_t>{76, 150, 29}));

  // A 2x2 of grey 100: 100 -> 0 sends +42 right, +30 down, +6 diagonally; 142 -> 255 sends
  // -21 down-left and -35 down; 109 -> 0 sends +42 right; 113 -> 0.
  GreyImage grey{2, 2, {100, 100, 100, 100}};
  // Works in place, so later pixels see the errors of earlier ones. Bottom left is 100 + 30 - 21 =
  // 109, bottom right 100 + 6 - 35 + 42 = 113, both below the threshold.
  ditherBlackWhite(grey);
  EXPECT_EQ(grey.pixels, (std::vector<uint8_t>{0, 255, 0, 0}));
}

TEST(GifPalette, Plan9MapFollowsItsConstruction) {
  const auto& map = plan9Palette();
  std::set<std::array<uint8_t, 3>> distinct;
  std::set<int> greys;
  for (const auto& c : map) {
    distinct.insert({c.r, c.g, c.b});
    if (c.r == c.g && c.g == c.b) greys.insert(c.r);
  }
  EXPECT_EQ(distinct.size(), 256u);
  EXPECT_EQ(greys.size(), 16u);  // 0x00, 0x11, ... 0xFF
  // There are just 16 multiples of 17 from 0 to 255, so 16 distinct greys that pass this are the
  // complete ramp.
  for (int g : greys) EXPECT_EQ(g % 17, 0);
  EXPECT_EQ(map[0], (zif::Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(map[255], (zif::Rgba8{255, 255, 255, 255}));
  // The top two bits are red and the next two the shade: 0xCC is 11 00 1100. The low four bits
  // hold green * 4 + blue, shifted by shade minus red: 15 + 0 - 3 = 12. For 0xF0 it is 0 + 3 - 3 =
  // 0.
  EXPECT_EQ(map[0xCC], (zif::Rgba8{0xCC, 0xCC, 0xCC, 255})) << "red 3, shade 0, green and blue 3";
  EXPECT_EQ(map[0xF0], (zif::Rgba8{255, 0, 0, 255})) << "red 3, shade 3";
}

// Fewer colours than the limit must survive exactly, with no entries made up to fill the palette.
TEST(GifPalette, ThreeColoursWithSixteenGiveThreeEntries) {
  const std::array<Rgb, 3> colours = {Rgb{255, 255, 255}, Rgb{200, 30, 30}, Rgb{10, 10, 120}};
  const Image image = makeImage(30, 20, [&](int x, int y) {
    const Rgb c = colours[size_t((x / 10 + y) % 3)];
    return std::array<uint8_t, 4>{c.r, c.g, c.b, 255};
  });
  auto paletted = gifPalette(image, 16);
  ASSERT_TRUE(paletted) << paletted.error().message;
  EXPECT_EQ(paletted->palette.size(), 3u);

  const auto back = readGif(*encodePaletteGif(image, 16));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->colours.size(), 4u) << "the writer pads the table to a power of two";
  // Compares colours through the table, not indices, so the order of the palette entries stays
  // free.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(back->colours[back->indices[size_t(y) * 30 + x]], colours[size_t((x / 10 + y) % 3)]);
}

TEST(GifPalette, BoxesKeepTheirMostFrequentColour) {
  // 10 pixels of dark red, one of a near red, 5 of blue: two boxes, red and blue.
  const Image image = makeImage(16, 1, [](int x, int) {
    if (x < 10) return std::array<uint8_t, 4>{200, 0, 0, 255};
    if (x == 10) return std::array<uint8_t, 4>{190, 0, 0, 255};
    return std::array<uint8_t, 4>{0, 0, 200, 255};
  });
  auto paletted = gifPalette(image, 2 + 1);
  ASSERT_TRUE(paletted);
  EXPECT_EQ(paletted->palette.size(), 3u);
  // One box holds all 16 pixels. An average would be about (137, 0, 62), a colour the picture does
  // not contain.
  auto two = gifPalette(image, 1);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->palette.size(), 1u);
  EXPECT_EQ(two->palette[0], (zif::Rgba8{200, 0, 0, 255})) << "the most frequent colour stands for the box";
}

// Every pixel gets the first palette entry at the least distance, per the 16-bit rule.
TEST(GifPalette, MapsEachPixelToTheFirstNearestEntry) {
  // The fixed seed gives the same picture on each run. About half the pixels are opaque, the
  // others have random alpha, so premultiplying matters.
  std::mt19937 rng(7);
  const Image image = makeImage(40, 30, [&](int, int) {
    return std::array<uint8_t, 4>{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 2 ? 255 : rng())};
  });
  auto paletted = gifPalette(image, 8);
  ASSERT_TRUE(paletted);
  ASSERT_EQ(paletted->palette.size(), 8u);
  // The subtraction may wrap, but the square comes out right modulo 2^32: 1 - 3 squared is 4.
  // Dropping two bits lets four squares of 16-bit differences add up without overflow.
  auto sq = [](uint32_t a, uint32_t b) { uint32_t d = a - b; return (d * d) >> 2; };
  for (int i = 0; i < 40 * 30; ++i) {
    const uint8_t* p = image.pixels.get() + 4 * i;
    const auto c = zif::premultiply({p[0], p[1], p[2], p[3]});
    uint32_t best = UINT32_MAX;
    size_t want = 0;
    for (size_t k = 0; k < paletted->palette.size(); ++k) {
      const auto e = zif::premultiply(paletted->palette[k]);
      const uint32_t d = sq(c.r, e.r) + sq(c.g, e.g) + sq(c.b, e.b) + sq(c.a, e.a);
      // Strictly less, so the earlier entry wins a tie.
      if (d < best) best = d, want = k;
    }
    ASSERT_EQ(paletted->indices[size_t(i)], want) << "pixel " << i;
  }
}

TEST(GifPalette, ColourCountsOutsideTheGifRange) {
  // All 300 colours differ: red wraps at 256, but blue changes to 255 there. That is more than a
  // GIF table holds, so limits of 256 and above all end at 256 entries.
  const Image many = makeImage(300, 1, [](int x, int) {
    return std::array<uint8_t, 4>{uint8_t(x), uint8_t(x / 2), uint8_t(x > 255 ? 255 : 0), 255};
  });
  for (int64_t n : {256, 257, 100000}) {
    auto paletted = gifPalette(many, n);
    ASSERT_TRUE(paletted);
    EXPECT_EQ(paletted->palette.size(), 256u) << n;
  }
  auto one = encodePaletteGif(many, 1);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(readGif(*one).value().width, 300);
  // Zero and negative counts are refused with an error, not raised to 1.
  for (int64_t n : {0, -3}) {
    auto bad = gifPalette(many, n);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid colour count: " + std::to_string(n));
  }
}

// The four reds differ (0, 60, 120, 180), but with alpha 0 they all count as the same transparent
// black, so they must not use up palette entries.
TEST(GifPalette, InvisiblePixelsAreOneColour) {
  const Image image = makeImage(4, 1, [](int x, int) {
    return std::array<uint8_t, 4>{uint8_t(x * 60), 9, 9, 0};
  });
  auto paletted = gifPalette(image, 16);
  ASSERT_TRUE(paletted);
  EXPECT_EQ(paletted->palette.size(), 1u);
  EXPECT_EQ(paletted->palette[0], (zif::Rgba8{0, 0, 0, 0}));
}

}  // namespace
}  // namespace rvl::imaging

/*
 * Checks the arithmetic of the target size and the choice of source pixels when a picture is made
 * smaller. The pictures carry their own coordinates in the colour bytes, so an expected value
 * names the source pixel it must come from.
 */
#include "support/foreign_images.h"
#include "imaging/scale.h"

#include <gtest/gtest.h>

#include <array>

namespace rvl::imaging {
namespace {

using namespace testing;

TEST(FitWithin, ShrinksToTheSquareKeepingAspect) {
  struct Case {
    int w, h;
    int64_t max;
    int wantW, wantH;
  };
  // Results are cut down, not rounded: 801 x 3000 in 800 gives 801 * 800 / 3000 = 213.6, so 213. A
  // side that comes to less than 1 is held at 1, as for 1000 x 1.
  const Case cases[] = {
      {1600, 1200, 800, 800, 600}, {300, 1200, 800, 200, 800}, {1000, 1, 800, 800, 1},
      {500, 400, 800, 500, 400},   {800, 800, 800, 800, 800},  {801, 3000, 800, 213, 800},
      {5000, 4000, -5, 5000, 4000}, // negative: unbounded
      {10, 20, 0, 1, 1},            // never an empty picture
  };
  for (const Case& c : cases) {
    const Size s = fitWithin(c.w, c.h, c.max);
    EXPECT_EQ(s.width, c.wantW) << c.w << "x" << c.h << " in " << c.max;
    EXPECT_EQ(s.height, c.wantH) << c.w << "x" << c.h << " in " << c.max;
  }
}

TEST(ResizeNearest, TakesThePixelUnderEachCentre) {
  // Pixel value = 10 * x + y identifies its source.
  const Image image = makeImage(6, 4, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(10 * x + y), 0, 0, 255}; });
  auto small = resizeNearest(image, 3, 2);
  ASSERT_TRUE(small);
  // At half size the centre of target pixel x lies at 2x + 1, so columns 1, 3, 5 and rows 1, 3 are
  // read.
  const std::array<std::array<int, 3>, 2> want = {{{11, 31, 51}, {13, 33, 53}}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(small->row(y)[4 * x], want[y][x]) << x << "," << y;
}

TEST(ShrinkToFit, LeavesFittingPicturesAloneAndShrinksOthers) {
  Image fits = makeImage(50, 40, [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 7, 255}; });
  const uint8_t* before = fits.pixels.get();
  auto kept = shrinkToFit(std::move(fits), 50);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->pixels.get(), before) << "no resampling, the very same pixels";

  auto shrunk = shrinkToFit(std::move(*kept), 25);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->width, 25);
  EXPECT_EQ(shrunk->height, 20);
  // Target pixel (24, 19) reads source column 49, whose red byte is its x.
  EXPECT_EQ(shrunk->row(19)[4 * 24], 49);
}

}  // namespace
}  // namespace rvl::imaging

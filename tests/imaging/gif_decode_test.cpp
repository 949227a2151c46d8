// The first frame of GIFs written by giflib, drawn as a browser shows it.
#include "support/foreign_images.h"
#include "imaging/gif_decode.h"

#include <gtest/gtest.h>

#include <array>

namespace rvl::imaging {
namespace {

using namespace testing;

// Four entries, because writeGif needs a power of two. Tests refer to them by index: 1 is red, 2
// green, 3 blue.
const std::vector<Rgb> kColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

std::array<uint8_t, 4> pixel(const Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<uint8_t, 4> kClear{0, 0, 0, 0};
constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255};
constexpr std::array<uint8_t, 4> kGreen{0, 255, 0, 255};
constexpr std::array<uint8_t, 4> kBlue{0, 0, 255, 255};

// A frame of one colour, neither transparent nor interlaced until a test changes it.
GifFrame frame(int left, int top, int w, int h, uint8_t index) {
  return {left, top, w, h, std::vector<uint8_t>(size_t(w) * h, index)};
}

// Indices run row by row, so in a frame 3 wide, index 5 is x 2, y 1. The second frame covers the
// whole screen in green: if it were drawn, the red pixel at (1, 1) would change.
TEST(GifDecode, DrawsTheFirstFrameAtItsOwnSize) {
  GifFrame first = frame(2, 1, 3, 2, 1);
  first.indices[0] = 2;  // top-left of the frame is green
  first.indices[5] = 3;  // the transparent colour
  first.transparent = 3;
  const auto gif = writeGif(6, 4, kColours, {first, frame(0, 0, 6, 4, 2)});
  auto image = decodeGif(gif);
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->width, 3) << "the screen's margins are not drawn";
  ASSERT_EQ(image->height, 2);
  EXPECT_EQ(pixel(*image, 0, 0), kGreen);
  EXPECT_EQ(pixel(*image, 1, 0), kRed);
  EXPECT_EQ(pixel(*image, 2, 1), kClear) << "transparent index";
  EXPECT_EQ(pixel(*image, 1, 1), kRed) << "the second frame is never drawn";

  // A 1x1 frame on a 7000 x 7000 screen costs one pixel, not 196 MB of transparency.
  auto tiny = decodeGif(writeGif(7000, 7000, kColours, {frame(6999, 6999, 1, 1, 1)}));
  ASSERT_TRUE(tiny) << tiny.error().message;
  EXPECT_EQ(tiny->width, 1);
  EXPECT_EQ(tiny->height, 1);
  EXPECT_EQ(pixel(*tiny, 0, 0), kRed);
}

// Colours repeat every three rows, so rows left in file order show up: the second row stored is
// picture row 8, which is blue, while row 1 must be green. Eleven rows give the four passes 2, 1,
// 3 and 5 rows.
TEST(GifDecode, InterlacedRowsLandInPlace) {
  GifFrame f = frame(0, 0, 2, 11, 0);
  for (int y = 0; y < 11; ++y) f.indices[size_t(y) * 2] = f.indices[size_t(y) * 2 + 1] = uint8_t(1 + y % 3);
  f.interlaced = true;
  auto image = decodeGif(writeGif(2, 11, kColours, {f}));
  ASSERT_TRUE(image) << image.error().message;
  for (int y = 0; y < 11; ++y) {
    const std::array<uint8_t, 4> want = y % 3 == 0 ? kRed : y % 3 == 1 ? kGreen : kBlue;
    EXPECT_EQ(pixel(*image, 1, y), want) << "row " << y;
  }
}

// The frame reaches x 8 and y 5 on a 4 x 4 screen. Its far corner is checked to show that nothing
// is clipped.
TEST(GifDecode, AFrameOutsideTheScreenBecomesTheCanvas) {
  auto image = decodeGif(writeGif(4, 4, kColours, {frame(3, 3, 5, 2, 1)}));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(pixel(*image, 4, 1), kRed);
}

TEST(GifDecode, BrokenFilesGiveReadableErrors) {
  auto gif = writeGif(8, 8, kColours, {frame(0, 0, 8, 8, 1)});
  // 13 bytes are the 6-byte signature and the 7-byte screen descriptor; 12 are four colours of
  // three bytes.
  std::vector<uint8_t> headerOnly(gif.begin(), gif.begin() + 13 + 12);  // screen and colour table
  headerOnly.push_back(0x3B);                                           // trailer: no image at all
  for (const auto& bytes : {std::vector<uint8_t>(gif.begin(), gif.begin() + gif.size() / 2), headerOnly,
                            std::vector<uint8_t>{'G', 'I', 'F'}}) {
    auto image = decodeGif(bytes);
    ASSERT_FALSE(image);
    // The prefix is part of what callers get, so the three kinds of damage must all keep it.
    EXPECT_TRUE(image.error().message.starts_with("gif: ")) << image.error().message;
  }
}

}  // namespace
}  // namespace rvl::imaging

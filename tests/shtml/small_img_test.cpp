/*
 * Feeds pictures to smallImg and reads the results back with the reference decoders. The tests
 * cover scaling, each output type, the input formats, and the messages for input that cannot be
 * decoded or encoded. Sources are built in memory, mostly in one flat colour, so size, type and
 * the top-left pixel are enough to judge a result.
 */
#include "shtml/small_img.h"

#include <gtest/gtest.h>

#include "support/foreign_images.h"

namespace rvl::shtml {
namespace {

using testing::readPicture;
using testing::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

TEST(SmallImg, ShrinksToFitTheSquareKeepingTheAspect) {
  // The longer side is brought down to the limit: 1600 x 1200 at 800 becomes 800 x 600. A side
  // never drops below one pixel: 3 x 2000 at 10 would be 0.015 wide and becomes 1. Smaller
  // pictures are not enlarged, and the negative limit leaves the size alone.
  struct Case {
    int w, h;
    std::int64_t maxSize;
    int wantW, wantH;
  } cases[] = {
      {1600, 1200, 800, 800, 600}, {300, 1200, 800, 200, 800}, {1000, 1, 800, 800, 1},
      {500, 400, 800, 500, 400},   {1600, 1200, -5, 1600, 1200}, {3, 2000, 10, 1, 10},
  };
  for (const auto& c : cases) {
    auto out = smallImg(testing::solidPng(c.w, c.h, kRed), "png", c.maxSize, 0);
    ASSERT_TRUE(out) << out.error().message;
    auto got = readPicture(*out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->type, "png");
    EXPECT_EQ(got->width, c.wantW) << c.w << "x" << c.h << " at " << c.maxSize;
    EXPECT_EQ(got->height, c.wantH) << c.w << "x" << c.h << " at " << c.maxSize;
    EXPECT_EQ(got->topLeft, kRed);
  }
}

// A zif comes out as an ordinary GIF, so the decoder reports gif for it. The 40 x 30 source must
// become 20 x 15 in each type.
TEST(SmallImg, EncodesEveryTypeReadableByReferenceDecoders) {
  struct Case {
    const char* imgType;
    std::int64_t imgOpt;
    const char* decoded;
  } cases[] = {{"zif", 0, "gif"}, {"gif", 16, "gif"}, {"gif", 2, "gif"}, {"png", 0, "png"},
               {"jpg", 90, "jpg"}};
  std::string src = testing::solidPng(40, 30, kBlue);
  for (const auto& c : cases) {
    auto out = smallImg(src, c.imgType, 20, c.imgOpt);
    ASSERT_TRUE(out) << c.imgType << ": " << out.error().message;
    auto got = readPicture(*out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->type, c.decoded) << c.imgType;
    EXPECT_EQ(got->width, 20) << c.imgType;
    EXPECT_EQ(got->height, 15) << c.imgType;
  }
}

TEST(SmallImg, ReadsAnimatedGifAsItsFirstFrameAndWebp) {
  auto gif = smallImg(testing::animatedGif(8, 8, kRed, kBlue), "png", 800, 0);
  ASSERT_TRUE(gif) << gif.error().message;
  // The second frame is blue, so a red corner shows that the first one was taken.
  EXPECT_EQ(readPicture(*gif).value().topLeft, kRed);
  auto webp = smallImg(testing::solidWebp(30, 10, kBlue), "png", 15, 0);
  ASSERT_TRUE(webp) << webp.error().message;
  auto got = readPicture(*webp);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->width, 15);
  EXPECT_EQ(got->height, 5);
  // The colour can be compared exactly because the WebP source is lossless.
  EXPECT_EQ(got->topLeft, kBlue);
}

// Allows a difference of 6 per channel, for colours that went through a lossy format or a palette.
// The lambda takes int, so a difference may be negative.
bool near(Rgb a, Rgb b) {
  auto close = [](int x, int y) { return x - y <= 6 && y - x <= 6; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

TEST(SmallImg, RasterisesSvgAtItsOwnSizeCappedByTheMaximum) {
  // Holds the closing tag as well, so each case supplies only what comes before it. The rectangle
  // starts at the origin, which makes the top-left pixel blue in each case.
  const std::string rect = "<rect width=\"400\" height=\"100\" fill=\"#0000ff\"/></svg>";
  // A viewBox alone gives the size: 400 x 100 capped at 200 becomes 200 x 50. Without any usable
  // size 300 x 150 is expected, the usual browser default. A leading comment, XML declaration or
  // doctype must not hide the SVG.
  struct Case {
    const char* name;
    std::string svg;
    std::int64_t maxSize;
    int w, h;
  } cases[] = {
      {"width and height", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">" + rect, 800, 40, 20},
      {"capped", "<!-- c --><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">" + rect, 10, 10, 5},
      {"viewBox only", "<?xml version=\"1.0\"?>\n<!DOCTYPE svg><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 100\">" + rect,
       200, 200, 50},
      {"no size at all", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\">" + rect, 800, 300, 150},
  };
  for (const auto& c : cases) {
    auto out = smallImg(c.svg, "png", c.maxSize, 0);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message;
    auto got = readPicture(*out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->width, c.w) << c.name;
    EXPECT_EQ(got->height, c.h) << c.name;
    EXPECT_EQ(got->topLeft, kBlue) << c.name;
  }
}

TEST(SmallImg, ReadsCmykJpegAndPutsTransparencyOnWhite) {
  auto cmyk = smallImg(testing::cmykJpeg(), "png", 800, 0);
  ASSERT_TRUE(cmyk) << cmyk.error().message;
  EXPECT_EQ(readPicture(*cmyk).value().width, 16);
  // Full magenta and yellow leave only red, and the black ink takes 64 from it: 255 - 64 = 191.
  // JPEG loss makes an exact match impossible.
  EXPECT_TRUE(near(readPicture(*cmyk).value().topLeft, Rgb{191, 0, 0}));

  // A dark logo on a transparent background must not become a black box.
  for (const char* type : {"jpg", "gif", "zif"}) {
    // The corner pixel is transparent black, so simply dropping its alpha would give black instead
    // of white.
    auto out = smallImg(testing::logoPng(40, 40), type, 800, 64);
    ASSERT_TRUE(out) << type << ": " << out.error().message;
    EXPECT_TRUE(near(readPicture(*out).value().topLeft, Rgb{255, 255, 255})) << type;
  }
}

TEST(SmallImg, ReportsWhatCannotBeDecodedOrEncoded) {
  std::string png = testing::solidPng(4, 4, kRed);
  // The first 40 bytes of the PNG still hold its signature and whole header (33 bytes), so the
  // type is recognised and the failure comes later. The bmp case has a good source and fails only
  // at encoding.
  struct Case {
    std::string src, imgType, want;
  } cases[] = {
      {"", "png", "image decode problem: unknown content type: text/plain; charset=utf-8"},
      // An SVG that cannot be drawn fails as the text it sniffs as.
      {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"><rect", "png",
       "image decode problem: unknown content type: text/xml; charset=utf-8"},
      {png.substr(0, 40), "png", "image decode problem: png"},
      // Decompression bombs stop at the header, before any pixel memory is taken.
      {testing::gifSizeBomb(60000, 60000), "png", "image decode problem: image is too large: 60000x60000"},
      {png, "bmp", "gif encode problem: unknown image type \"bmp\""},
  };
  for (const auto& c : cases) {
    auto out = smallImg(c.src, c.imgType, 800, 0);
    ASSERT_FALSE(out) << c.want;
    // Only the start is compared, since a decoder may add its own detail after the prefix.
    EXPECT_TRUE(out.error().message.starts_with(c.want)) << out.error().message;
  }
}

}  // namespace
}  // namespace rvl::shtml

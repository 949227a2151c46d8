#include "shtml/small_img.h"

#include <gtest/gtest.h>

#include "test_images.h"

namespace rvl::shtml {
namespace {

using testing::readBack;
using testing::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

TEST(SmallImg, ShrinksToFitTheSquareKeepingTheAspect) {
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
    auto got = readBack(*out);
    EXPECT_EQ(got.type, "png");
    EXPECT_EQ(got.w, c.wantW) << c.w << "x" << c.h << " at " << c.maxSize;
    EXPECT_EQ(got.h, c.wantH) << c.w << "x" << c.h << " at " << c.maxSize;
    EXPECT_EQ(got.topLeft, kRed);
  }
}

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
    auto got = readBack(*out);
    EXPECT_EQ(got.type, c.decoded) << c.imgType;
    EXPECT_EQ(got.w, 20) << c.imgType;
    EXPECT_EQ(got.h, 15) << c.imgType;
  }
}

TEST(SmallImg, ReadsAnimatedGifAsItsFirstFrameAndWebp) {
  auto gif = smallImg(testing::animatedGif(8, 8, kRed, kBlue), "png", 800, 0);
  ASSERT_TRUE(gif) << gif.error().message;
  EXPECT_EQ(readBack(*gif).topLeft, kRed);
  auto webp = smallImg(testing::solidWebp(30, 10, kBlue), "png", 15, 0);
  ASSERT_TRUE(webp) << webp.error().message;
  auto got = readBack(*webp);
  EXPECT_EQ(got.w, 15);
  EXPECT_EQ(got.h, 5);
  EXPECT_EQ(got.topLeft, kBlue);
}

TEST(SmallImg, ReportsWhatCannotBeDecodedOrEncoded) {
  std::string png = testing::solidPng(4, 4, kRed);
  struct Case {
    std::string src, imgType, want;
  } cases[] = {
      {"", "png", "image decode problem: unknown content type: text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", "png",
       "image decode problem: unknown content type: text/xml; charset=utf-8"},
      {png.substr(0, 40), "png", "image decode problem: png"},
      // Decompression bombs stop at the header, before any pixel memory is taken.
      {testing::gifSizeBomb(60000, 60000), "png", "image decode problem: image is too large: 60000x60000"},
      {png, "bmp", "gif encode problem: unknown image type \"bmp\""},
  };
  for (const auto& c : cases) {
    auto out = smallImg(c.src, c.imgType, 800, 0);
    ASSERT_FALSE(out) << c.want;
    EXPECT_TRUE(out.error().message.starts_with(c.want)) << out.error().message;
  }
}

}  // namespace
}  // namespace rvl::shtml

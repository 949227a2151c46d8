// Decompression bombs: every decoder refuses a huge picture from its header, before allocating.
#include "support/foreign_images.h"
#include "imaging/gif_decode.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/webp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace rvl::imaging {
namespace {

using namespace testing;

TEST(SizeLimit, CheckedWithoutOverflow) {
  // The limit itself is allowed: 10000 * 5000 is exactly 50,000,000 pixels, and one more column is
  // refused.
  EXPECT_TRUE(checkImageSize(10000, 5000));
  EXPECT_EQ(checkImageSize(10001, 5000).error().message, "image is too large: 10001x5000");
  // 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits, so a plain product compared with the limit
  // would let this size pass.
  EXPECT_EQ(checkImageSize(1ull << 32, 1ull << 32).error().message, "image is too large: 4294967296x4294967296");
  EXPECT_EQ(checkImageSize(0, 7).error().message, "image is empty: 0x7");
  EXPECT_FALSE(Image::create(1ull << 33, 1));
}

TEST(SizeLimit, EachDecoderRefusesAHugeHeader) {
  EXPECT_EQ(decodePng(pngHeaderOnly(100000, 100000)).error().message, "image is too large: 100000x100000");

  // A GIF whose logical screen and frame claim 65535 x 65535.
  auto gif = writeGif(4, 4, {{0, 0, 0}, {255, 255, 255}}, {{0, 0, 4, 4, std::vector<uint8_t>(16, 1)}});
  // The search starts after the 13 bytes of signature and screen descriptor and the 6 of the
  // two-colour palette, so it cannot stop at one of their bytes.
  const size_t descriptor = std::find(gif.begin() + 13 + 6, gif.end(), 0x2C) - gif.begin();
  // Fails too when no separator is found, since descriptor then equals gif.size().
  ASSERT_LT(descriptor + 9, gif.size());
  // Each side takes two bytes: at 6 and 8 for the screen, and 5 and 7 past the separator for the
  // frame.
  for (size_t at : {6ul, 8ul, descriptor + 5, descriptor + 7}) gif[at] = gif[at + 1] = 0xFF;
  EXPECT_EQ(decodeGif(gif).error().message, "image is too large: 65535x65535");

  // A JPEG whose frame header claims 60000 x 60000.
  const Image small = makeImage(8, 8, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 255}; });
  auto jpeg = writeJpeg(small, 80);
  const std::array<uint8_t, 2> sof0 = {0xFF, 0xC0};
  auto sof = std::search(jpeg.begin(), jpeg.end(), sof0.begin(), sof0.end());
  ASSERT_NE(sof, jpeg.end());
  // Two length bytes and one precision byte follow the marker, so the height starts at 5 and the
  // width at 7, high byte first.
  sof[5] = sof[7] = 0xEA;  // 0xEA60 = 60000
  sof[6] = sof[8] = 0x60;
  EXPECT_EQ(decodeJpeg(jpeg).error().message, "image is too large: 60000x60000");

  // An animated WebP whose canvas is 16384 x 16384.
  const Image other = makeImage(8, 8, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(x * 30), 0, 0, 255}; });
  auto webp = writeAnimatedWebp(small, other);
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8X");
  // The canvas sides are stored less one, in three bytes with the low byte first: 0x003FFF is
  // 16383, which means 16384.
  for (size_t at : {24u, 27u}) {
    webp[at] = 0xFF;
    webp[at + 1] = 0x3F;
    webp[at + 2] = 0x00;
  }
  EXPECT_EQ(decodeWebp(webp).error().message, "image is too large: 16384x16384");
}

}  // namespace
}  // namespace rvl::imaging

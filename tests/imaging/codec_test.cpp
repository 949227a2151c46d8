// Our encoders read back by the libraries' own decoders, and our decoders fed by their encoders.
#include "foreign.h"
#include "imaging/gif_encode.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/webp.h"

#include <gtest/gtest.h>
#include <spng.h>

#include <array>
#include <cstdlib>

namespace rvl::imaging {
namespace {

using namespace testing;

// Copies all the pixel bytes, so that comparing two results compares the pictures byte for byte.
std::vector<uint8_t> pixelsOf(const Image& image) {
  return {image.pixels.get(), image.pixels.get() + image.byteSize()};
}

// The casts wrap at 256: red is 252 at x = 36 and 3 at x = 37. Alpha 255 stays constant, giving an
// opaque picture; other values vary by column, so 100 gives 100, 101, 102 and then 100 again.
Image gradient(int w, int h, uint8_t alpha) {
  return makeImage(w, h, [&](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x * y), uint8_t(alpha == 255 ? 255 : alpha + x % 3)};
  });
}

// Blocks of flat colour survive JPEG within a small error, unlike fine detail.
Image blocks(int w, int h) {
  // The edges at 16 fall on the 16 by 16 units of 4:2:0 JPEG. Blue is 30 in the top left and
  // bottom right blocks and 180 in the other two.
  return makeImage(w, h, [](int x, int y) {
    const bool left = x < 16, top = y < 16;
    return std::array<uint8_t, 4>{uint8_t(left ? 220 : 20), uint8_t(top ? 200 : 40), uint8_t(left == top ? 30 : 180), 255};
  });
}

// Reports the single worst difference instead of one failure per byte. The size check leaves only
// this helper when it fails, not the calling test.
void expectClose(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  ASSERT_EQ(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  EXPECT_LE(worst, tolerance);
}

TEST(Png, EncodesWhatLibspngReadsBackExactly) {
  struct Case {
    uint8_t alpha;
    int colourType;
  };
  // Alpha 255 must give a file without an alpha channel, alpha 100 one with it. The RGBA
  // comparison below holds for both, since reading an opaque file back fills alpha with 255.
  for (Case c : {Case{255, SPNG_COLOR_TYPE_TRUECOLOR}, Case{100, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA}}) {
    const Image image = gradient(37, 19, c.alpha);
    auto png = encodePng(image);
    ASSERT_TRUE(png) << png.error().message;
    const ForeignPng back = readPng(*png);
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 19);
    EXPECT_EQ(back.colourType, c.colourType) << "opaque pictures drop the alpha channel";
    EXPECT_EQ(back.rgba, pixelsOf(image));
  }
}

TEST(Png, DecodesAndReadsSizeFromHeaderOnly) {
  const Image image = gradient(40, 30, 90);
  auto decoded = decodePng(*encodePng(image));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(pixelsOf(*decoded), pixelsOf(image));

  auto size = pngSize(pngHeaderOnly(1152, 600));  // no image data follows the header
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(size->width, 1152);
  EXPECT_EQ(size->height, 600);
}

TEST(Png, BrokenInputGivesReadableErrors) {
  // The text does not begin with the PNG signature, so decoder and size reader must both refuse
  // it.
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!', '!', '!'};
  auto decoded = decodePng(garbage);
  ASSERT_FALSE(decoded);
  EXPECT_TRUE(decoded.error().message.starts_with("png: ")) << decoded.error().message;
  auto size = pngSize(garbage);
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().message.starts_with("png: ")) << size.error().message;
  // Half a file still has a valid header but lacks image data. That has to be an error for PNG,
  // whereas a cut JPEG yields a picture.
  auto truncated = *encodePng(gradient(64, 64, 255));
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decodePng(truncated));
}

TEST(Jpeg, EncodesBaseline420AtTheQualityGiven) {
  const Image image = blocks(32, 32);
  auto q40 = encodeJpeg(image, 40);
  ASSERT_TRUE(q40) << q40.error().message;
  const ForeignJpeg back = readJpeg(*q40);
  EXPECT_EQ(back.width, 32);
  EXPECT_EQ(back.height, 32);
  EXPECT_EQ(back.subsampling, 2 /* TJSAMP_420 */);
  // Chroma is interpolated across block edges, so compare the middle of each flat block.
  for (auto [x, y] : {std::pair{8, 8}, {24, 8}, {8, 24}, {24, 24}})
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(back.rgba[size_t(y * 32 + x) * 4 + ch], image.row(y)[4 * x + ch], 12) << x << "," << y;
  // Baseline files carry SOF0, progressive ones SOF2.
  const std::vector<uint8_t> sof0 = {0xFF, 0xC0};
  // Inside scan data JPEG follows an 0xFF byte with 0x00 or a restart marker, so compressed pixels
  // cannot produce this pair by chance.
  EXPECT_NE(std::search(q40->begin(), q40->end(), sof0.begin(), sof0.end()), q40->end());

  // Rapidly changing values give the quantiser much detail to discard, so the two qualities differ
  // clearly in size.
  const Image noisy = makeImage(64, 64, [](int x, int y) {
    const auto v = uint8_t((x * 131 + y * 71) ^ (x * y));
    return std::array<uint8_t, 4>{v, uint8_t(v * 3), uint8_t(v * 7), 255};
  });
  EXPECT_LT(encodeJpeg(noisy, 40)->size(), encodeJpeg(noisy, 95)->size());
}

TEST(Jpeg, TransparencyShowsAsBlackAndQualityIsClamped) {
  // White with alpha 0 tells blending from merely dropping alpha: blended onto black it gives 0,
  // dropped it would stay 255.
  const Image clear = makeImage(16, 16, [](int, int) { return std::array<uint8_t, 4>{255, 255, 255, 0}; });
  // Quality 0 lies below the library's range of 1 to 100, and encoding must still succeed.
  const ForeignJpeg back = readJpeg(*encodeJpeg(clear, 0));
  for (size_t i = 0; i < back.rgba.size(); i += 4) ASSERT_LE(back.rgba[i], 2);
}

TEST(Jpeg, DecodesFilesWrittenByTurboJpegEvenWhenTruncated) {
  const Image image = gradient(160, 120, 255);
  const auto jpeg = writeJpeg(image, 95);
  auto decoded = decodeJpeg(jpeg);
  ASSERT_TRUE(decoded) << decoded.error().message;
  // The tolerance is wide because the gradient wraps from high to low values, and JPEG smears such
  // sharp edges.
  expectClose(pixelsOf(*decoded), pixelsOf(image), 40);

  // Two thirds of the file keeps the headers, so a picture of the full width is still expected.
  // The first 100 bytes alone, tried further down, must fail.
  auto cut = jpeg;
  cut.resize(cut.size() * 2 / 3);
  auto partial = decodeJpeg(cut);
  ASSERT_TRUE(partial) << partial.error().message;
  EXPECT_EQ(partial->width, 160);

  auto broken = decodeJpeg(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("jpeg: ")) << broken.error().message;
}

TEST(Webp, DecodesStillAndFirstFrameOfAnimation) {
  const Image first = gradient(20, 12, 200);
  // Exact equality, alpha included, only works because the test file is written without loss.
  auto still = decodeWebp(writeWebp(first));
  ASSERT_TRUE(still) << still.error().message;
  EXPECT_EQ(pixelsOf(*still), pixelsOf(first));

  // Solid blue differs from the gradient, so returning the wrong frame would be noticed.
  const Image second = makeImage(20, 12, [](int, int) { return std::array<uint8_t, 4>{0, 0, 255, 255}; });
  const Image opaqueFirst = gradient(20, 12, 255);
  auto animated = decodeWebp(writeAnimatedWebp(opaqueFirst, second));
  ASSERT_TRUE(animated) << animated.error().message;
  EXPECT_EQ(pixelsOf(*animated), pixelsOf(opaqueFirst));

  // A RIFF header with the WEBP tag but no chunks after it: the signature matches, yet there is
  // nothing to decode.
  auto broken = decodeWebp(std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("webp: ")) << broken.error().message;
}

TEST(Zif, WritesAWebSafeGifThatGiflibReads) {
  const Image image = gradient(50, 30, 255);
  auto gif = encodeZif(image);
  ASSERT_TRUE(gif) << gif.error().message;
  const ForeignGif back = readGif(*gif);
  EXPECT_EQ(back.width, 50);
  EXPECT_EQ(back.height, 30);
  for (uint8_t index : back.indices) {
    // Has to come before the lookup, as an index beyond the palette would read outside it.
    ASSERT_LT(index, back.colours.size());
    const Rgb c = back.colours[index];
    // Web-safe channels are multiples of 51, from 0 to 255 in six levels: 102 passes, 100 does
    // not. ASSERT stops at the first bad pixel instead of reporting up to 1500.
    ASSERT_TRUE(c.r % 51 == 0 && c.g % 51 == 0 && c.b % 51 == 0);
  }
}

}  // namespace
}  // namespace rvl::imaging

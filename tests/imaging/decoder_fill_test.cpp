// Every decoder writes every pixel of the picture it returns, or fails: decoding the same file
// with fresh memory pre-filled two ways must give the same result. Files are whole, cut off and
// damaged the ways that once left rows unwritten.
#include "support/foreign_images.h"
#include "imaging/gif_decode.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/scale.h"
#include "imaging/webp.h"
#include "support/fresh_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace rvl::imaging {
namespace {

using namespace testing;
using Bytes8 = std::vector<uint8_t>;

Image pattern(int w, int h) {
  return makeImage(w, h, [](int x, int y) {
    return std::array<uint8_t, 4>{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x ^ y), uint8_t(x % 5 ? 255 : 128)};
  });
}

Bytes8 cut(Bytes8 b, size_t keep) {
  b.resize(std::min(keep, b.size()));
  return b;
}

// A progressive JPEG in which a stray byte run (a warning) comes before a second start-of-image
// marker (a fatal error) ahead of its last scan: the decode stops before any row is written,
// while the library still reports only the warning.
Bytes8 jpegWithSecondStart() {
  Bytes8 jpeg = writeJpeg(pattern(48, 40), 90, true);
  const std::array<uint8_t, 2> sos = {0xFF, 0xDA};
  auto last = std::find_end(jpeg.begin(), jpeg.end(), sos.begin(), sos.end());
  const std::array<uint8_t, 4> junk = {0x12, 0x34, 0xFF, 0xD8};
  jpeg.insert(last, junk.begin(), junk.end());
  return jpeg;
}

struct Case {
  const char* name;
  std::function<Result<Image>(const Bytes8&)> decode;
  Bytes8 file;
  bool decodes;
};

Result<Image> scaled(const Bytes8& png) {
  auto image = decodePng(png);
  if (!image) return image;
  return resizeNearest(*image, 17, 5);
}

TEST(DecoderFill, EveryPixelIsWrittenOrTheDecodeFails) {
  const Image image = pattern(48, 40);
  const Bytes8 jpeg = writeJpeg(image, 90);
  const Bytes8 progressive = writeJpeg(image, 90, true);
  const Bytes8 png = *encodePng(image);
  GifFrame first{4, 3, 40, 30, Bytes8(40 * 30, 2)};
  first.transparent = 1;
  std::fill_n(first.indices.begin(), 200, 1);
  const Bytes8 gif = writeGif(48, 40, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}},
                              {first, {0, 0, 48, 40, Bytes8(48 * 40, 3)}});
  const Bytes8 webp = writeWebp(image);
  const Bytes8 animated = writeAnimatedWebp(image, pattern(48, 40));
  const Case cases[] = {
      {"jpeg", decodeJpeg, jpeg, true},
      {"jpeg cut off in its scan", decodeJpeg, cut(jpeg, jpeg.size() * 2 / 3), true},
      {"progressive jpeg cut off in its last scan", decodeJpeg, cut(progressive, progressive.size() - 30), true},
      // Cut inside the tables between scans: a fatal error once the data has run out.
      {"progressive jpeg cut off between scans", decodeJpeg, cut(progressive, progressive.size() / 2), false},
      {"jpeg with a second start after a warning", decodeJpeg, jpegWithSecondStart(), false},
      {"png", decodePng, png, true},
      {"png cut off", decodePng, cut(png, png.size() - 20), false},
      {"gif with transparent pixels", decodeGif, gif, true},
      {"gif cut off", decodeGif, cut(gif, gif.size() / 3), false},
      {"webp", decodeWebp, webp, true},
      {"animated webp", decodeWebp, animated, true},
      {"webp cut off", decodeWebp, cut(webp, webp.size() - 8), false},
      {"scaled png", scaled, png, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rvl::testing::differsUnderTwoFills([&] { return c.decode(c.file); }), "") << c.name;
    auto result = c.decode(c.file);
    EXPECT_EQ(result.has_value(), c.decodes) << c.name << ": " << (result ? "" : result.error().message);
  }
}

}  // namespace
}  // namespace rvl::imaging

/*
 * Scaling works on whole RGBA pixels, copied and never blended. shrinkToFit takes its target from
 * fitWithin and resamples only if that differs from the picture's own size. The arithmetic is done
 * in unsigned 64-bit integers, so the products don't overflow an int.
 */
#include "imaging/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace rvl::imaging {

Size fitWithin(int width, int height, int64_t maxSize) {
  // Compared as an unsigned number: a negative size is larger than any picture.
  const uint64_t m = static_cast<uint64_t>(maxSize);
  uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  if (w <= m && h <= m) return {width, height};
  // With a limit of 600, 1000x3000 first becomes 600x1800 here, then 200x600 below, because the
  // second step starts from the already reduced height.
  if (w > m) {
    h = std::max<uint64_t>(1, h * m / w);
    w = m;
  }
  if (h > m) {
    w = std::max<uint64_t>(1, m * w / h);
    h = m;
  }
  // A size of 0 would leave an empty picture that no encoder takes; one pixel is the least.
  return {static_cast<int>(std::max<uint64_t>(w, 1)), static_cast<int>(std::max<uint64_t>(h, 1))};
}

Result<Image> resizeNearest(const Image& image, int width, int height) {
  auto out = Image::create(width > 0 ? width : 0, height > 0 ? height : 0);
  if (!out) return out;
  const uint64_t sw = static_cast<uint64_t>(image.width), sh = static_cast<uint64_t>(image.height);
  std::vector<uint32_t> column(static_cast<size_t>(width));
  // The source columns are worked out once and reused by every row. Going from 4 pixels to 2 picks
  // columns 1 and 3; the quotient stays below the source width, so no read passes the row's end.
  for (int x = 0; x < width; ++x)
    column[static_cast<size_t>(x)] = static_cast<uint32_t>((2 * static_cast<uint64_t>(x) + 1) * sw / (2 * static_cast<uint64_t>(width)));
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>((2 * static_cast<uint64_t>(y) + 1) * sh / (2 * static_cast<uint64_t>(height)));
    const uint8_t* src = image.row(sy);
    uint8_t* dst = out->row(y);
    for (int x = 0; x < width; ++x) std::memcpy(dst + 4 * x, src + 4 * size_t{column[static_cast<size_t>(x)]}, 4);
  }
  return out;
}

Result<Image> shrinkToFit(Image image, int64_t maxSize) {
  const Size size = fitWithin(image.width, image.height, maxSize);
  if (size.width == image.width && size.height == image.height) return image;
  return resizeNearest(image, size.width, size.height);
}

}  // namespace rvl::imaging

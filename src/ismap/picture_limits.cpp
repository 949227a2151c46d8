/*
 * Checks sizes twice: the request's own numbers first, then the real screenshot against both the
 * format's longest side and the pixel budget. Each check stops at its first failure, so the error
 * names one value.
 */
#include "ismap/picture_limits.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/picture_type.h"

namespace rvl {

std::int64_t maxPictureSide(std::string_view imgType) {
  // A page 65,520 px high and 1,000 wide therefore passes as a GIF but fails as a JPG.
  return pictureType(imgType) == PictureType::jpg ? 65500 : 65535;
}

Status requestedPictureFits(std::string_view imgType, std::int64_t width, std::int64_t height, double zoom) {
  if (width < 0) return fail(fmt::format("picture width below zero: {} px", width));
  if (height < 0) return fail(fmt::format("picture height below zero: {} px", height));
  if (width > kMaxPictureWidth) {
    return fail(fmt::format("picture too wide: {} px, at most {}", width, kMaxPictureWidth));
  }
  if (const std::int64_t side = maxPictureSide(imgType); height > side) {
    return fail(fmt::format("picture too tall: {} px, at most {}", height, side));
  }
  if (zoom > kMaxZoom) return fail(fmt::format("zoom too large: {}, at most {}", zoom, kMaxZoom));
  return {};
}

Status pageFitsOnePicture(std::string_view imgType, std::int64_t width, std::int64_t height) {
  const std::int64_t side = maxPictureSide(imgType);
  if (width > side) return fail(fmt::format("page too wide for one picture: {} px, at most {}", width, side));
  // Up to kMaxPictureWidth the pixel budget allows at least 65,535 rows, so the format's side
  // decides; wider pages get fewer rows. Raising the width to 1 avoids dividing by zero.
  const std::int64_t tallest = std::min<std::int64_t>(
      side, static_cast<std::int64_t>(imaging::kMaxScreenshotPixels / static_cast<std::uint64_t>(std::max<std::int64_t>(width, 1))));
  if (height > tallest) {
    return fail(fmt::format("page too tall for one picture: {} px, at most {}", height, tallest));
  }
  return {};
}

}  // namespace rvl

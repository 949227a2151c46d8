#pragma once
// How large a screenshot picture may be. A picture's side is bounded by its file format (GIF
// stores 16-bit sizes, the JPEG library stops at 65,500) and its pixels by
// imaging::kMaxScreenshotPixels, which allows a whole page of the tallest kind at 2048 pixels wide.
// A request's own width and height are checked before the browser works, so that a mistyped size
// costs nothing; a whole page, whose height is known only after the capture, is checked then.

#include <cstdint>
#include <string_view>

#include "imaging/image.h"
#include "util/error.h"

namespace rvl {

// The longest side a picture of the type can have.
std::int64_t maxPictureSide(std::string_view imgType);

// The widest picture that a request may ask for: as wide as the tallest page can be captured.
inline constexpr std::int64_t kMaxPictureWidth =
    static_cast<std::int64_t>(imaging::kMaxScreenshotPixels / 65535);

// The largest zoom (device scale factor) a request may ask for.
inline constexpr double kMaxZoom = 10;

// Whether a request for a picture of `imgType`, `width` x `height` pixels (height 0: the whole
// page) at `zoom` can be served; the error names the value that is out of bounds, e.g.
// "picture too wide: 16000 px, at most 2048".
Status requestedPictureFits(std::string_view imgType, std::int64_t width, std::int64_t height, double zoom);

// Whether a captured screenshot of `width` x `height` pixels fits one picture of `imgType`;
// only a very long (or very wide) page fails, so the error speaks of the page.
Status pageFitsOnePicture(std::string_view imgType, std::int64_t width, std::int64_t height);

}  // namespace rvl

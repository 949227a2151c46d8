#pragma once
// Turns a decoded screenshot into the file of an encoded picture type: "zif" (our parallel web-safe
// GIF encoder with its default options), "gif" (a palette of at most `nColors` colours, or pure
// black and white for 2), "jpg" (baseline JPEG at `jQual`) or "png" (our compact lossless PNG,
// smaller than the browser's fast one). Errors carry the encoder's own text.

#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/image.h"
#include "util/error.h"

namespace rvl {

// True for the types whose picture is always encoded from the screenshot. A "png" picture is
// encoded too when the screenshot decodes, and filed as captured otherwise; any other type
// produces no picture at all.
bool isEncodedType(std::string_view imgType);

// libdeflate's level for "png" pictures.
inline constexpr int kPngLevel = 6;

Result<std::string> encodePicture(std::string_view imgType, const imaging::Image& image,
                                  std::int64_t nColors, std::int64_t jQual);

}  // namespace rvl

#pragma once
// Turns a decoded screenshot into the file of an encoded picture type: "zif" (our parallel web-safe
// GIF encoder with its default options), "gif" (a palette of at most `nColors` colours, or pure
// black and white for 2) or "jpg" (baseline JPEG at `jQual`). Errors carry the encoder's own text.

#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/image.h"
#include "util/error.h"

namespace rvl {

// True for the types that encodePicture handles; "png" is filed as captured, and any other type
// produces no picture at all.
bool isEncodedType(std::string_view imgType);

Result<std::string> encodePicture(std::string_view imgType, const imaging::Image& image,
                                  std::int64_t nColors, std::int64_t jQual);

}  // namespace rvl

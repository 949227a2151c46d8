#pragma once
// Decode, shrink and re-encode one page image for an old browser.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::shtml {

struct Size {
  std::int64_t w = 0;
  std::int64_t h = 0;
  bool operator==(const Size&) const = default;
};

// The size an image of `in` gets to fit a maxSize square: kept when it already fits, otherwise
// shrunk keeping the aspect ratio (integer division, at least 1 pixel). maxSize is compared as an
// unsigned number, so a negative value keeps every size.
Size fitSize(Size in, std::int64_t maxSize);

// True for the four image types a page image can be encoded as: "zif", "gif", "png", "jpg".
bool knownImageType(std::string_view imgType);

// Sniffs the bytes (never trusting the address), decodes GIF (first frame), PNG, JPEG or WebP,
// shrinks with nearest-neighbour sampling by fitSize and encodes by imgType: "jpg" at quality
// imgOpt, "png", "gif" reduced to imgOpt colours, "zif". Errors: "image decode problem: %v"
// (including "unknown content type: <type>") and "gif encode problem: %v" (including an unknown
// imgType, which is refused before any decoding).
Result<std::string> smallImg(std::string_view src, std::string_view imgType, std::int64_t maxSize,
                             std::int64_t imgOpt);

}  // namespace rvl::shtml

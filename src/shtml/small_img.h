#pragma once
// Decode, shrink and re-encode one page image for an old browser.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::shtml {

// True for the four types a page image can be encoded as: "zif", "gif", "png", "jpg".
bool knownImageType(std::string_view imgType);

// Sniffs the bytes (never trusting an address or a declared type), decodes GIF (first frame),
// PNG, JPEG (CMYK too) or WebP within the decoders' pixel limit, or rasterises SVG at its own
// size capped by maxSize, shrinks with nearest-neighbour sampling to fit a maxSize square (never
// enlarging; maxSize compared as unsigned, so a negative value keeps every size) and encodes by
// imgType: "jpg" at quality imgOpt, "png", "gif" reduced to imgOpt colours, "zif". All but PNG
// have transparency flattened onto white first. Errors: "image decode problem: %v" (with "unknown content type: <type>" for
// bytes of any other type) and "gif encode problem: %v" (also for an imgType outside the four,
// refused before anything is decoded).
Result<std::string> smallImg(std::string_view src, std::string_view imgType, std::int64_t maxSize,
                             std::int64_t imgOpt);

}  // namespace rvl::shtml

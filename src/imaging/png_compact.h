#pragma once
// A PNG as small as we can make it quickly, for pictures that leave as PNG: the browser's own fast
// screenshot PNG is compressed weakly, and old browsers on slow links pay for every byte. An
// opaque picture of at most 256 colours becomes a palette PNG; any other is written as RGB (opaque)
// or RGBA, each row with the filter that leaves the smallest bytes, and deflated with libdeflate.
// Lossless: every pixel decodes to exactly what it was.

#include "imaging/image.h"

#include <vector>

namespace rvl::imaging {

// `level` is libdeflate's compression level, 1 (fastest) to 12 (smallest).
Result<std::vector<uint8_t>> encodeCompactPng(const Image& image, int level = 6);

}  // namespace rvl::imaging

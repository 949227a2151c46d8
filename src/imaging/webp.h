#pragma once
// WebP decoding (lossy, lossless, with alpha); an animation gives its first frame.

#include "imaging/image.h"

namespace rvl::imaging {

Result<Image> decodeWebp(Bytes webp);

// The same with a pixel limit of the caller's instead of kMaxImagePixels.
Result<Image> decodeWebpWithin(Bytes webp, uint64_t maxPixels);

}  // namespace rvl::imaging

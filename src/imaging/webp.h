#pragma once
// WebP decoding (lossy, lossless, with alpha); an animation gives its first frame.

#include "imaging/image.h"

namespace rvl::imaging {

Result<Image> decodeWebp(Bytes webp);

}  // namespace rvl::imaging

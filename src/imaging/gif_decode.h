#pragma once
// GIF decoding, first frame only: what a browser shows before any animation runs.

#include "imaging/image.h"

namespace rvl::imaging {

// The first frame at its own size, with its transparent colour (and indices past the colour
// table) left transparent. The logical screen and the frame's offset on it are not drawn: the
// frame is what the picture shows, and a screen larger than it would only add transparent
// margins that cost memory and time.
Result<Image> decodeGif(Bytes gif);

// The same with a pixel limit of the caller's instead of kMaxImagePixels.
Result<Image> decodeGifWithin(Bytes gif, uint64_t maxPixels);

}  // namespace rvl::imaging

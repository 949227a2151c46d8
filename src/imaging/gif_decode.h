#pragma once
// GIF decoding, first frame only: what a browser shows before any animation runs.

#include "imaging/image.h"

namespace rvl::imaging {

// The first frame drawn onto a transparent canvas of the logical screen's size, at its offset,
// with its transparent colour left transparent. A first frame that does not fit inside the
// logical screen defines the canvas itself, as browsers treat such files.
Result<Image> decodeGif(Bytes gif);

}  // namespace rvl::imaging

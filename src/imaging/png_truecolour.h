#pragma once
// The fast road for the PNGs that the browser's screenshots are made of: 8-bit RGB or RGBA, not
// interlaced, no colour key. The IDAT stream is inflated in one piece (libdeflate) into the tail
// of the picture's own buffer and the rows are unfiltered forward into RGBA in the same buffer, so
// the decode needs no second copy of the pixels. Every other file, and every file that is not
// perfectly sound, is left to the general decoder, which then gives the library's exact error.

#include "imaging/image.h"

#include <optional>

namespace rvl::imaging {

// The picture, or an error when the header is sound but the size is beyond `maxPixels` ("image is
// too large: WxH"); nothing when the general decoder has to read this file.
std::optional<Result<Image>> decodeTruecolourPng(Bytes png, uint64_t maxPixels);

}  // namespace rvl::imaging

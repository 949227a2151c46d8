#pragma once
// PNG decoding and encoding. Decoding is on the screenshot hot path: the pixels are inflated
// straight into the returned picture's buffer.

#include "imaging/image.h"

#include <vector>

namespace rvl::imaging {

// Any PNG (every bit depth and colour type, tRNS applied) to RGBA8. Errors read well after a
// caller's prefix, e.g. "png: invalid signature" or "image is too large: 100000x100000". The
// 8-bit truecolour files that screenshots are take a faster road of our own (png_truecolour.h);
// the rest, and every file with a fault, go through the library.
Result<Image> decodePng(Bytes png);

// The same with a pixel limit of the caller's instead of kMaxImagePixels: kMaxScreenshotPixels
// for the browser's own screenshots.
Result<Image> decodePngWithin(Bytes png, uint64_t maxPixels);

// Width and height from the PNG header alone; no pixel data is read.
Result<Size> pngSize(Bytes png);

// Encodes with the library's default compression; an opaque picture is written without an alpha
// channel, which is smaller and what old browsers render best.
Result<std::vector<uint8_t>> encodePng(const Image& image);

}  // namespace rvl::imaging

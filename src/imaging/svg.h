#pragma once
// SVG drawings rasterised with librsvg, so that page images in SVG reach old browsers as bitmaps.

#include <cstdint>

#include "imaging/image.h"

namespace rvl::imaging {

// Whether the bytes are an SVG document: an <svg> root element after an optional byte-order
// mark, XML declaration, comments and doctype. Only the first few kilobytes are looked at.
bool looksLikeSvg(Bytes bytes);

// Renders the drawing at its own size (its width and height in pixels, else its viewBox, else
// 300 x 150 as browsers do), scaled down to fit a `maxSize` square when larger (a negative
// `maxSize` keeps the size), within the pixel limit of every decoder. The result has straight
// alpha. Files the drawing refers to are never loaded. Errors carry librsvg's text.
Result<Image> rasteriseSvg(Bytes svg, std::int64_t maxSize);

}  // namespace rvl::imaging

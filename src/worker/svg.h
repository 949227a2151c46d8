#pragma once
// SVG drawings rasterised with librsvg, so that page images in SVG reach old browsers as bitmaps.
// Only the image worker links this: a drawing can make librsvg abort, spin or eat memory, which
// must cost a worker process, never the proxy.

#include <cstdint>

#include "imaging/image.h"

namespace rvl::imaging {

// Renders the drawing at its own size (its width and height in pixels, else its viewBox, else
// 300 x 150 as browsers do), scaled down to fit a `maxSize` square when larger (a negative
// `maxSize` keeps the size), within `maxPixels`. The result has straight alpha. Files the
// drawing refers to are never loaded. Errors carry librsvg's text.
Result<Image> rasteriseSvg(Bytes svg, std::int64_t maxSize, std::uint64_t maxPixels = kMaxImagePixels);

}  // namespace rvl::imaging

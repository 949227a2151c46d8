#pragma once
// Nearest-neighbour scaling and the "fit within a square" size rule of page images.

#include "imaging/image.h"

namespace rvl::imaging {

// The size that fits width x height into a square of side `maxSize`, keeping the aspect ratio and
// never enlarging: the width is brought down first, then the height, each with integer division
// and at least 1. A negative `maxSize` counts as unbounded, so every size is kept.
Size fitWithin(int width, int height, int64_t maxSize);

// Resamples to width x height, each output pixel taking the source pixel under its centre.
Result<Image> resizeNearest(const Image& image, int width, int height);

// fitWithin and resizeNearest together; a picture that already fits is returned untouched.
Result<Image> shrinkToFit(Image image, int64_t maxSize);

}  // namespace rvl::imaging

#pragma once
// CMYK pictures (as print shops save JPEGs) turned into RGB for the screen.

#include "imaging/image.h"

namespace rvl::imaging {

// Whether a JPEG carries Adobe's APP14 marker. CMYK files with it store their ink values
// inverted (0 = full ink), as Adobe's programs write them; files without it store them plainly.
bool hasAdobeMarker(Bytes jpeg);

// Converts `cmyk` (4 bytes a pixel, image.width * image.height pixels) into the image as opaque
// RGBA, by the naive formula R = 255 * (1 - C) * (1 - K) with the inks read as `inverted` says.
// `cmyk` may be the image's own pixels: a pixel's ink bytes are read before its colour replaces them.
void cmykToRgba(const uint8_t* cmyk, bool inverted, Image& image);

}  // namespace rvl::imaging

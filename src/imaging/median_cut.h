#pragma once
// Median cut over weighted colours: boxes of colours are split at the pixel-weighted median of
// their widest channel until there are `maxColours` boxes or no box holds two colours; each box
// is represented by its most frequent colour.

#include "imaging/colour_table.h"

#include <vector>

namespace rvl::imaging {

// At most `maxColours` (>= 1) representatives of `colours`, which must not be empty.
std::vector<ColourCount> medianCut(std::vector<ColourCount> colours, size_t maxColours);

}  // namespace rvl::imaging

#pragma once
// The texts that the UI page shows about a capture.

#include <cstddef>
#include <cstdint>
#include <string>

namespace rvl {

// "<n> KB" for a picture of `bytes` bytes: the kilobytes computed in 32-bit floating point and
// rounded to the nearest whole number, ties to even (2560 bytes give "2 KB", 3584 give "4 KB").
std::string sizeLabel(std::size_t bytes);

// "<h> PX", the measured page height (0 when it could not be measured).
std::string pageHeightLabel(std::int64_t h);

}  // namespace rvl

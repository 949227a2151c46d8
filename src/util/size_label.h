#pragma once
// The size text the UI page shows for a picture or a page's images.

#include <cstdint>
#include <string>

namespace rvl {

// "<n> KB" for `bytes` bytes: the kilobytes computed in 32-bit floating point and rounded to the
// nearest whole number, ties to even (1536 and 2560 bytes both give "2 KB", 3584 give "4 KB").
std::string sizeLabel(std::int64_t bytes);

}  // namespace rvl

#pragma once
// The texts that the UI page shows about a capture.

#include <cstdint>
#include <string>

namespace rvl {

// "<h> PX", the measured page height (0 when it could not be measured).
std::string pageHeightLabel(std::int64_t h);

}  // namespace rvl

/*
 * Formats a page height for display: 1200 becomes "1200 PX".
 */
#include "ismap/labels.h"

#include <fmt/format.h>

namespace rvl {

std::string pageHeightLabel(std::int64_t h) { return fmt::format("{} PX", h); }

}  // namespace rvl

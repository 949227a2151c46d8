#include "util/size_label.h"

#include <fmt/format.h>

#include <cmath>

namespace rvl {

std::string sizeLabel(std::int64_t bytes) {
  // nearbyint rounds in the default mode, to nearest with ties to even; doing it here keeps the
  // formatter's own rounding out of the question.
  float kb = static_cast<float>(bytes) * 0.0009765625f;
  return fmt::format("{:.0f} KB", std::nearbyint(kb));
}

}  // namespace rvl

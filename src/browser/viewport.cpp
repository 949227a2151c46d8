#include "browser/viewport.h"

#include <cmath>
#include <limits>

namespace rvl {
namespace {

// Width and height come straight from the form, so the quotient may lie beyond 64 bits; such a
// size is clamped (the browser refuses it either way) instead of converting out of range.
std::int64_t truncated(double v) {
  constexpr double kLimit = 9223372036854775807.0;  // rounds up to 2^63
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::int64_t viewportWidth(std::int64_t width, double zoom) {
  return truncated(static_cast<double>(width) / zoom);
}

std::int64_t viewportHeight(std::int64_t height, double zoom, std::int64_t h) {
  if (height != 0) return truncated(static_cast<double>(height) / zoom);
  return h > 0 ? h + 30 : 0;
}

nlohmann::json deviceMetrics(std::int64_t width, std::int64_t height, double zoom) {
  // dontSetVisibleSize stays false by being absent.
  return {{"width", width}, {"height", height}, {"deviceScaleFactor", zoom}, {"mobile", false}};
}

}  // namespace rvl

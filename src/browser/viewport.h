#pragma once
// The browser viewport, in CSS pixels, that gives a picture of the requested size at a zoom that
// is used as the device scale factor.

#include <cstdint>

#include <nlohmann/json.hpp>

namespace rvl {

// `width` / `zoom`, truncated toward zero (1152 at zoom 1.3 gives 886).
std::int64_t viewportWidth(std::int64_t width, double zoom);

// For a fixed `height`: `height` / `zoom`, truncated (600 at 1.3 gives 461). For the whole page
// (`height` 0): the measured content height `h` plus 30, or 0 when `h` was not measured, which
// asks the browser for no height override.
std::int64_t viewportHeight(std::int64_t height, double zoom, std::int64_t h);

// The parameters of Emulation.setDeviceMetricsOverride for a viewport of `width` x `height` CSS
// pixels (0: no override of that side) at `zoom` as the device scale factor, on a desktop screen.
nlohmann::json deviceMetrics(std::int64_t width, std::int64_t height, double zoom);

}  // namespace rvl

#pragma once
// Durations as flags and log lines write them: a signed sequence of decimal numbers, each with a
// unit (ns, us or µs, ms, s, m, h).

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl {

// A duration such as "1m30s", "500ms", "-1.5h" or "0". Fails with "invalid duration".
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

// The duration in the same notation: "2s", "1m30s", "500ms", "0s".
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace rvl

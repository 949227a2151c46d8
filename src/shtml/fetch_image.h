#pragma once
// Getting one page image into the image store: its bytes come from a "data" address (Base64 after
// the first comma) or an http(s) download, are shrunk and re-encoded by smallImg, and are filed
// in htmlImages under id. Downloads are bounded in time and size so that one hostile image cannot
// hold the page request for ever or exhaust memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shtml/small_img.h"
#include "store/bounded_store.h"
#include "util/error.h"

namespace rvl::shtml {

struct ImageLimits {
  std::chrono::milliseconds timeout{20000};   // whole download, redirects included
  std::size_t maxBytes = 32u << 20;           // bytes read from one download
  long maxRedirects = 10;
  // The page's time limit: a download is cut short by it and one not started by then is not
  // started at all; an image still waiting for its turn to be decoded then is left out too, and
  // an SVG drawing in an image worker then is stopped.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  PixelBudget* budget = nullptr;  // the page's decoded-pixel budget, if any
  StoreOwner owner;               // the page request the stored image belongs to
};

// The reason given, inside the usual error texts, for an image that the page's time limit cut off.
inline constexpr const char* kPageTimeLimitPassed = "the page's time limit has passed";

// Returns the number of encoded bytes stored under id, or the error whose text the transformer
// logs ("Error downloading %q: %v", "Error %q HTTP Status Code: %v", "Error reading %q: %v",
// "Error scaling down image: %v", and the two "data" address errors). Decoding and encoding,
// the CPU-heavy part, run at most as many at once as the machine has cores, across all pages.
Result<std::int64_t> fetchImage(std::string_view id, std::string_view src, std::string_view imgType,
                                std::int64_t maxSize, std::int64_t imgOpt,
                                const ImageLimits& limits = {});

}  // namespace rvl::shtml

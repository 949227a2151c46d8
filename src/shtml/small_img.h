#pragma once
// Decode, shrink and re-encode one page image for an old browser.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::shtml {

// Decoded pixels one page's images may use together. A single image may already decode to the
// decoders' cap of 50 megapixels from a few bytes (a tiny GIF with a huge screen, a truncated
// JPEG), so without a page-wide bound a small page of such images costs seconds of CPU time and
// gigabytes of memory. 200 megapixels keep any page of ordinary photographs whole.
inline constexpr std::uint64_t kPagePixelBudget = 200'000'000;

// Counts the pixels decoded for one page; safe to share between the threads of that page.
class PixelBudget {
 public:
  explicit PixelBudget(std::uint64_t limit = kPagePixelBudget) : limit_(limit) {}
  // True once the page has decoded as many pixels as it may.
  bool spent() const { return used_.load() >= limit_; }
  // Counts an image's pixels; false if they take the page past its budget.
  bool take(std::uint64_t pixels) { return used_.fetch_add(pixels) + pixels <= limit_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::atomic<std::uint64_t> used_{0};
};

// True for the four types a page image can be encoded as: "zif", "gif", "png", "jpg".
bool knownImageType(std::string_view imgType);

// Sniffs the bytes (never trusting an address or a declared type), decodes GIF (first frame),
// PNG, JPEG (CMYK too) or WebP within the decoders' pixel limit, or rasterises SVG at its own
// size capped by maxSize, shrinks with nearest-neighbour sampling to fit a maxSize square (never
// enlarging; maxSize compared as unsigned, so a negative value keeps every size) and encodes by
// imgType: "jpg" at quality imgOpt, "png", "gif" reduced to imgOpt colours, "zif". All but PNG
// have transparency flattened onto white first. Errors: "image decode problem: %v" (with "unknown content type: <type>" for
// bytes of any other type) and "gif encode problem: %v" (also for an imgType outside the four,
// refused before anything is decoded). With a budget, an image is refused with "image decode
// problem: page image budget of N megapixels used up" when the page's budget was used up before
// it, or when its own pixels take the page past it: the page's decoded pixels then stay within
// the budget plus what the images decoding at that moment hold.
// SVG is drawn by an image worker process (imaging/image_worker.h) within `deadline` and the
// worker's own limits; a worker that dies or is stopped fails the image with "image decode
// problem: svg: " and why (the page's time limit, "the image worker died of signal ...").
Result<std::string> smallImg(std::string_view src, std::string_view imgType, std::int64_t maxSize,
                             std::int64_t imgOpt, PixelBudget* budget = nullptr,
                             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace rvl::shtml

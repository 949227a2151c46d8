#include "shtml/fetch_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <semaphore>
#include <thread>

#include "browser/target_guard.h"
#include "shtml/image_store.h"
#include "shtml/small_img.h"
#include "util/base64.h"
#include "util/cpu_count.h"
#include "util/http_client.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/scope_exit.h"

namespace rvl::shtml {
namespace {

Result<std::string> embeddedBytes(std::string_view src) {
  auto comma = src.find(',');
  if (comma == std::string_view::npos) {
    return fail(fmt::format("image is embeded but unable to find coma: {}", quote(src)));
  }
  // The media type before the comma is not trusted; the bytes are sniffed later.
  auto bytes = base64::decode(src.substr(comma + 1));
  if (!bytes) {
    return failPrefixed(fmt::format("error decoding image from url embed: {}: ", quote(src)), bytes.error());
  }
  return std::move(*bytes);
}

using Clock = std::chrono::steady_clock;

Result<std::string> downloadedBytes(std::string_view src, const ImageLimits& limits) {
  httpc::GetOptions options;
  options.timeout = limits.timeout;
  if (limits.deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*limits.deadline - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      return fail(fmt::format("Error downloading {}: {}", quote(src), kPageTimeLimitPassed), ErrorKind::TimedOut);
    }
    options.timeout = std::min(options.timeout, left);
  }
  options.maxRedirects = limits.maxRedirects;
  options.maxBytes = limits.maxBytes;
  options.refuse = [](const sockaddr* address) { return browser::targetGuard().refuses(address); };
  auto resp = httpc::get(src, options);
  if (!resp) return failPrefixed(fmt::format("Error downloading {}: ", quote(src)), resp.error());
  if (resp->status != 200) {
    return fail(fmt::format("Error {} HTTP Status Code: {}", quote(src), resp->status));
  }
  return std::move(resp->body);
}

// One slot per core for decoding, shrinking and encoding: the downloads of a page run side by side,
// but more CPU work at once than there are cores would only stretch every image's latency and
// hold more decoded pictures in memory. Made once and never destroyed, as threads may hold it
// while the process ends.
std::counting_semaphore<>& encodeSlots() {
  static auto* slots =
      new std::counting_semaphore<>(usableCpuCount());
  return *slots;
}

}  // namespace

Result<std::int64_t> fetchImage(std::string_view id, std::string_view src, std::string_view imgType,
                                std::int64_t maxSize, std::int64_t imgOpt,
                                const ImageLimits& limits) {
  RVL_LOG("Downloading IMGZ URL={} for ID={}", quote(src), quote(id));

  // No encoder would take the result, so do not fetch anything for it.
  if (!knownImageType(imgType)) {
    return fail(fmt::format("Error scaling down image: gif encode problem: unknown image type {}",
                            quote(imgType)));
  }

  std::string bytes;
  std::string_view scheme = src.substr(0, 4);
  if (scheme == "data") {
    RVL_TRY(got, embeddedBytes(src));
    bytes = std::move(got);
  } else if (scheme == "http") {
    RVL_TRY(got, downloadedBytes(src, limits));
    bytes = std::move(got);
  }
  // Any other address yields no bytes, which the content check of smallImg refuses.

  auto& slots = encodeSlots();
  if (!limits.deadline) {
    slots.acquire();
  } else if (!slots.try_acquire_until(*limits.deadline)) {
    return fail(fmt::format("Error scaling down image: {}", kPageTimeLimitPassed), ErrorKind::TimedOut);
  }
  auto encoded = [&] {
    ScopeExit giveBack([&slots] { slots.release(); });  // also when decoding throws
    return smallImg(bytes, imgType, maxSize, imgOpt, limits.budget, limits.deadline);
  }();
  if (!encoded) {
    return failPrefixed("Error scaling down image: ", encoded.error());
  }
  auto size = static_cast<std::int64_t>(encoded->size());
  htmlImages.add(id, src, std::move(*encoded), limits.owner);
  return size;
}

}  // namespace rvl::shtml

#include "shtml/fetch_image.h"

#include <fmt/format.h>

#include "shtml/image_store.h"
#include "shtml/small_img.h"
#include "util/base64.h"
#include "util/http_client.h"
#include "util/log.h"
#include "util/quote.h"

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
    return fail(fmt::format("error decoding image from url embed: {}: {}", quote(src),
                            bytes.error().message));
  }
  return std::move(*bytes);
}

Result<std::string> downloadedBytes(std::string_view src, const ImageLimits& limits) {
  httpc::GetOptions options;
  options.timeout = limits.timeout;
  options.maxRedirects = limits.maxRedirects;
  options.maxBytes = limits.maxBytes;
  auto resp = httpc::get(src, options);
  if (!resp) return fail(fmt::format("Error downloading {}: {}", quote(src), resp.error().message));
  if (resp->status != 200) {
    return fail(fmt::format("Error {} HTTP Status Code: {}", quote(src), resp->status));
  }
  return std::move(resp->body);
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
    auto got = embeddedBytes(src);
    if (!got) return std::unexpected(got.error());
    bytes = std::move(*got);
  } else if (scheme == "http") {
    auto got = downloadedBytes(src, limits);
    if (!got) return std::unexpected(got.error());
    bytes = std::move(*got);
  }
  // Any other address yields no bytes, which the content check of smallImg refuses.

  auto encoded = smallImg(bytes, imgType, maxSize, imgOpt);
  if (!encoded) {
    return fail(fmt::format("Error scaling down image: {}", encoded.error().message));
  }
  auto size = static_cast<std::int64_t>(encoded->size());
  imgStor.add(id, src, std::move(*encoded));
  return size;
}

}  // namespace rvl::shtml

#include "shtml/proxy_link.h"

#include <fmt/format.h>

#include "rvl/query.h"
#include "util/https_hosts.h"

namespace rvl::shtml {

std::string proxyLink(std::string_view dest, std::string_view imgType, std::int64_t maxSize) {
  return fmt::format("/?m=html&t={}&s={}&url={}", queryEscape(imgType), maxSize, queryEscape(dest));
}

std::string plainLink(std::string_view dest) { return httpsHosts().plainAddress(dest); }

std::string imageKey(std::string_view id, std::string_view imgType) {
  return fmt::format("{}.{}", id, imgType == "zif" ? std::string_view("gif") : imgType);
}

}  // namespace rvl::shtml

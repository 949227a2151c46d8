#include "shtml/proxy_link.h"

#include <fmt/format.h>

#include "http/query.h"
#include "shtml/https_hosts.h"
#include "util/picture_type.h"

namespace rvl::shtml {

std::string proxyLink(std::string_view dest, std::string_view mode, std::string_view imgType, std::int64_t maxSize,
                      std::string_view charset) {
  // Written for every link of a page, so built in one string rather than formatted.
  std::string link = "/?m=";
  link.reserve(40 + mode.size() + imgType.size() + dest.size() * 3 / 2);
  appendQueryEscaped(link, mode);
  link += "&t=";
  appendQueryEscaped(link, imgType);
  link += "&s=";
  link += std::to_string(maxSize);
  if (!charset.empty()) {
    link += "&cs=";
    appendQueryEscaped(link, charset);
  }
  link += "&url=";
  appendQueryEscaped(link, dest);
  return link;
}

std::string plainLink(std::string_view dest) { return httpsHosts().plainAddress(dest); }

std::string imageKey(std::string_view id, std::string_view imgType) {
  // Only the four types get this far (smallImg refuses the others first).
  std::string_view ext = fileExtension(pictureType(imgType));
  return fmt::format("{}.{}", id, ext.empty() ? imgType : ext);
}

}  // namespace rvl::shtml

#include "shtml/proxy_link.h"

#include <fmt/format.h>

#include "util/https_hosts.h"

namespace rvl::shtml {

std::string formEscape(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string proxyLink(std::string_view dest, std::string_view imgType, std::int64_t maxSize) {
  return fmt::format("/?m=html&t={}&s={}&url={}", formEscape(imgType), maxSize, formEscape(dest));
}

std::string plainLink(std::string_view dest) { return httpsHosts().plainAddress(dest); }

std::string imageKey(std::string_view id, std::string_view imgType) {
  return fmt::format("{}.{}", id, imgType == "zif" ? std::string_view("gif") : imgType);
}

}  // namespace rvl::shtml

#include "shtml/https_hosts.h"
#include "util/ascii_case.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace rvl {
namespace {

// The host and port of `rest` (an address without its "scheme://"), lower case, without
// credentials and without the default port of either scheme, which both sides of the rule share.
std::string hostKey(std::string_view rest) {
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string key = asciiLower(authority);
  for (std::string_view port : {":80", ":443"}) {
    if (key.ends_with(port)) key.resize(key.size() - port.size());
  }
  if (key.ends_with(':')) key.pop_back();
  return key;
}

}  // namespace

void HttpsHosts::noteHttps(std::string_view url) {
  if (!startsWithIgnoringCase(url, "https://")) return;
  std::string key = hostKey(url.substr(8));
  if (key.empty()) return;
  std::lock_guard lock(mu_);
  if (!hosts_.insert(key).second) return;
  order_.push_back(std::move(key));
  if (order_.size() > kMaxHosts) {
    hosts_.erase(order_.front());
    order_.pop_front();
  }
}

std::string HttpsHosts::fetchAddress(std::string_view url) const {
  if (!startsWithIgnoringCase(url, "http://")) return std::string(url);
  std::string_view rest = url.substr(7);
  {
    std::lock_guard lock(mu_);
    if (!hosts_.contains(hostKey(rest))) return std::string(url);
  }
  std::string upgraded = "https://" + std::string(rest);
  // An explicit port 80 was the plain default, not the site's HTTPS port.
  std::size_t authorityEnd = std::min(upgraded.find_first_of("/?#", 8), upgraded.size());
  if (upgraded.substr(0, authorityEnd).ends_with(":80")) upgraded.erase(authorityEnd - 3, 3);
  return upgraded;
}

std::string HttpsHosts::plainAddress(std::string_view url) {
  if (!startsWithIgnoringCase(url, "https://")) return std::string(url);
  noteHttps(url);
  return "http://" + std::string(url.substr(8));
}

HttpsHosts& httpsHosts() {
  static HttpsHosts hosts;
  return hosts;
}

}  // namespace rvl

#pragma once
// What the proxy remembers of sites that speak HTTPS, for browsers that use it as their HTTP
// proxy. Such browsers cannot speak today's TLS, so every address the proxy hands them is plain
// http://, and a plain address must reach the site over HTTPS again when that is what the site
// speaks. The rule, per host (and port, when it is not the scheme's default):
//   - a host is remembered once a page of it was landed on over https (after the site's own
//     redirects), or once a page linked to it with an https:// address;
//   - an http:// address of a remembered host is fetched as https://; any other address as given
//     (and where the site redirects to HTTPS, that is followed and remembered).
// The memory is shared by all users, kept in memory only, and holds at most kMaxHosts hosts
// (the oldest are forgotten first).

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace rvl {

class HttpsHosts {
 public:
  static constexpr std::size_t kMaxHosts = 10000;

  // Remembers the host of `url` when it is an https:// address.
  void noteHttps(std::string_view url);

  // The address to fetch for `url`: an http:// address of a remembered host as https://, any
  // other unchanged.
  std::string fetchAddress(std::string_view url) const;

  // The address to hand an old browser for `url`: an https:// address written with http://
  // (and its host remembered); any other unchanged.
  std::string plainAddress(std::string_view url);

 private:
  mutable std::mutex mu_;
  std::unordered_set<std::string> hosts_;  // under mu_
  std::deque<std::string> order_;          // under mu_: oldest first
};

// The process-wide memory.
HttpsHosts& httpsHosts();

}  // namespace rvl

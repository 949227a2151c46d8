#pragma once
// The networks whose clients the proxy serves. An HTTP proxy that anyone can reach is an open
// relay into the user's own network, so by default only loopback, the private ranges and the
// link-local ranges are served (kDefaultAllow); "any" serves every address.
//
//   auto allow = AllowList::parse("192.168.1.0/24,10.0.0.0/8,::1/128");
//   if (allow && allow->allows(peerAddress)) ...
//
// An IPv4 client reaching an IPv6 socket (::ffff:a.b.c.d) is matched as the IPv4 address it is.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace boost::asio::ip {
class address;
}

namespace rvl {

inline constexpr const char* kDefaultAllow =
    "127.0.0.0/8,10.0.0.0/8,172.16.0.0/12,192.168.0.0/16,169.254.0.0/16,::1/128,fc00::/7,fe80::/10";

// The networks on the RVL host that pages never reach (-block): its loopback, the unspecified and
// "this network" addresses, and the link-local ranges where cloud metadata lives.
inline constexpr const char* kDefaultBlock = "127.0.0.0/8,0.0.0.0/8,169.254.0.0/16,::1/128,::/128,fe80::/10";

class AllowList {
 public:
  // A comma-separated list of networks written address/prefix-length (a bare address is one
  // host), or the single word "any". Fails on the first entry that does not read, naming it.
  static Result<AllowList> parse(std::string_view text);

  bool allows(const boost::asio::ip::address& client) const;
  bool allowsEveryone() const { return any_; }

 private:
  struct Network {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
    unsigned prefix = 0;
  };
  bool any_ = false;
  std::vector<Network> networks_;
};

}  // namespace rvl

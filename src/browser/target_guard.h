#pragma once
// The addresses that neither the browser nor RVL's own fetches for a page may connect to. A page,
// or a user who types an address, must not reach the RVL host's own services on its loopback, the
// link-local neighbours (where cloud metadata lives), the unspecified addresses, RVL itself, or
// the browser's control endpoint: any of them would hand every user the host, RVL's stop or the
// other users' tabs. The address actually connected to is what is checked, so no name, redirect,
// frame, script or DNS answer leads around it. The private LAN stays reachable: home users browse
// their router and NAS.
//
//   auto guard = TargetGuard::parse(config.block);   // "none": only RVL and the browser refused
//   if (guard->refuses(address)) ...                  // before connecting

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/allow_list.h"
#include "util/error.h"

namespace rvl::browser {

class TargetGuard {
 public:
  // `blocked`: the refused networks in the syntax of AllowList, or "none". Fails on a list that
  // does not read, naming the entry.
  static Result<TargetGuard> parse(std::string_view blocked);

  // Refuses one more endpoint whatever the list says (the control endpoint of a browser that
  // RVL attaches to); `host` is a numeric address or a name resolved here, once.
  void refuseEndpoint(const std::string& host, std::uint16_t port);

  // Whether a connection to `address` (IPv4 or IPv6, with its port) is refused: in a refused
  // network, RVL's own listening endpoint, or an endpoint refused above.
  bool refuses(const sockaddr* address) const;

  // Whether the host part of an http(s) address is refused by its text alone, without asking a
  // name server: a numeric address that refuses() takes on the address's port, or "localhost" and
  // names under it while the loopback is refused. Names are otherwise left to the connection.
  bool refusesAddressText(std::string_view address) const;

 private:
  bool blocks(const sockaddr* address) const;

  bool none_ = false;
  AllowList networks_;
  struct Endpoint {
    std::string ip;  // numeric
    std::uint16_t port = 0;
  };
  std::vector<Endpoint> endpoints_;
};

// The guard in force. Set once at start-up, before the browser starts and before serving; until
// then only RVL's own endpoint is refused.
void setTargetGuard(TargetGuard guard);
const TargetGuard& targetGuard();

}  // namespace rvl::browser

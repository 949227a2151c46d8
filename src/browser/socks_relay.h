#pragma once
// The browser's one way out. Every browser context that RVL makes uses this SOCKS5 relay as its
// proxy, for all its traffic (pages, frames, workers, redirects, WebSockets, downloads), and the
// relay checks each connection with the target guard before making it: the browser hands it the
// host name unresolved, the relay resolves it itself and connects only to addresses the guard
// lets through, so a name that resolves to the loopback (or is made to, between two lookups) is
// refused all the same. Only CONNECT without authentication is spoken; the relay listens on one
// address and serves only clients from the loopback or the browser's own address.
//
// Every wait has a deadline (RelayDeadlines in deadlines.h). An established relay has none of its own while the
// browser keeps it (long polls and WebSockets stay open); once the browser has closed its side,
// a site that never closes its own is cut off.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "browser/deadlines.h"
#include "browser/target_guard.h"
#include "util/error.h"

namespace rvl::browser {

class SocksRelay {
 public:
  // Listens on `bindAddress` (numeric), port chosen by the system, and serves on a thread of its
  // own. `guard` must outlive the relay; `peer` is the one non-loopback address it serves (the
  // address of a browser elsewhere), empty for none.
  static Result<std::unique_ptr<SocksRelay>> start(const TargetGuard& guard, const std::string& bindAddress,
                                                   const std::string& peer, RelayDeadlines deadlines = {});
  // Stops accepting, closes every connection and waits for the thread.
  ~SocksRelay();
  SocksRelay(const SocksRelay&) = delete;
  SocksRelay& operator=(const SocksRelay&) = delete;

  // The proxy address for a browser context, "socks5://127.0.0.1:PORT".
  std::string proxyAddress() const;

  // Whether a connection to `host` (a name or address as the browser gave it) and `port` was
  // refused within the last minute.
  bool refusedRecently(std::string_view host, std::uint16_t port) const;

  // How the last connection to `host` and `port` within the last minute failed, named as the browser names
  // such a failure ("net::ERR_CONNECTION_REFUSED"); empty when none did.
  std::string failureFor(std::string_view host, std::uint16_t port) const;

  // Whether any connection was refused since `when`.
  bool refusedSince(std::chrono::steady_clock::time_point when) const;

  struct Impl;

 private:
  explicit SocksRelay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rvl::browser

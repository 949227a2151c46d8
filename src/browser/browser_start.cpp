#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "browser/browser.h"
#include "browser/deadlines.h"
#include "browser/process.h"
#include "browser/socks_relay.h"
#include "browser/target_guard.h"
#include "browser/uafeed.h"
#include "browser/users.h"
#include "rvl/config.h"
#include "util/log.h"
#include "util/url.h"

namespace rvl::browser {
namespace {

// The numeric address a browser at `host` reaches this machine by: the local address of a route
// to it (a datagram socket's connect sends nothing). Empty when there is none.
std::string localAddressToward(const std::string& host) {
  boost::system::error_code ec;
  auto remote = boost::asio::ip::make_address(host, ec);
  if (ec) return {};
  sockaddr_storage to{};
  socklen_t len = 0;
  if (remote.is_v4()) {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&to);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(9);
    auto bytes = remote.to_v4().to_bytes();
    std::memcpy(&in4->sin_addr, bytes.data(), bytes.size());
    len = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(9);
    auto bytes = remote.to_v6().to_bytes();
    std::memcpy(&in6->sin6_addr, bytes.data(), bytes.size());
    len = sizeof(sockaddr_in6);
  }
  int fd = ::socket(to.ss_family, SOCK_DGRAM, 0);
  if (fd < 0) return {};
  std::string local;
  sockaddr_storage from{};
  socklen_t fromLen = sizeof from;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&from), &fromLen) == 0) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* at = from.ss_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&from)->sin_addr)
                                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr);
    if (::inet_ntop(from.ss_family, at, text, sizeof text)) local = text;
  }
  ::close(fd);
  return local;
}

// The refused targets of -block, and the control endpoint of a browser RVL attaches to, which no
// page may reach whatever -block says.
TargetGuard guardFromConfig(const LaunchOptions& options) {
  auto guard = TargetGuard::parse(cfg.block);
  if (!guard) RVL_FATAL("Unable to parse -block networks / {}", guard.error().message);
  if (!options.devtoolsAddress.empty()) {
    if (auto at = url::parse(options.devtoolsAddress)) {
      std::string port = at->port.empty() ? "80" : at->port;
      guard->refuseEndpoint(at->host, static_cast<std::uint16_t>(std::strtoul(port.c_str(), nullptr, 10)));
    }
  }
  return std::move(*guard);
}

// The relay the browser's contexts go out through. A browser started here, or one elsewhere on
// this machine, reaches it on the loopback; one on another machine at this machine's address
// toward it, and only that browser is served there.
std::unique_ptr<SocksRelay> startRelay(const LaunchOptions& options) {
  std::string bindAddress = "127.0.0.1";
  std::string peer;
  if (!options.devtoolsAddress.empty()) {
    auto at = url::parse(options.devtoolsAddress);
    std::string host = at ? at->host : std::string();
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    if (!ec && !address.is_loopback()) {
      bindAddress = localAddressToward(host);
      peer = host;
      if (bindAddress.empty()) RVL_FATAL("No route to the browser at {} for its relay", options.devtoolsAddress);
    }
  }
  auto relay = SocksRelay::start(targetGuard(), bindAddress, peer);
  if (!relay) RVL_FATAL("{}", relay.error().message);
  return std::move(*relay);
}

}  // namespace

Cancels browserStart() {
  auto uafeed = [] { return fetchUafeedUserAgent(); };
  UserLimits limits;
  limits.maxUsers = cfg.maxUsers;
  limits.work = cfg.browserJobs;
  limits.idle = userIdleFromEnvironment(limits.idle);
  LaunchOptions options = programLaunchOptions(cfg, uafeed, runningAsRoot());
  setTargetGuard(guardFromConfig(options));
  RVL_LOG("Refusing to load {}", cfg.block == "none" ? "RVL itself only (-block none)" : cfg.block);
  auto relay = startRelay(options);
  return installBrowser(std::move(options), deadlinesFromEnvironment(), limits, std::move(relay));
}

}  // namespace rvl::browser

#include <cstdlib>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include "browser/browser.h"
#include "browser/deadlines.h"
#include "browser/process.h"
#include "browser/socks_relay.h"
#include "browser/target_guard.h"
#include "browser/uafeed.h"
#include "browser/users.h"
#include "config/config.h"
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
  boost::asio::io_context io;
  boost::asio::ip::udp::socket probe(io);
  probe.open(remote.is_v4() ? boost::asio::ip::udp::v4() : boost::asio::ip::udp::v6(), ec);
  if (!ec) probe.connect({remote, 9}, ec);
  if (ec) return {};
  auto local = probe.local_endpoint(ec);
  return ec ? std::string() : local.address().to_string();
}

// The refused targets of -block, and the control endpoint of a browser RVL attaches to, which no
// page may reach whatever -block says.
TargetGuard guardFromConfig(const std::string& block, const LaunchOptions& options) {
  auto guard = TargetGuard::parse(block);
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
    std::string host(at ? url::bareHost(at->host) : std::string_view());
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

Cancels browserStart(const Config& config) {
  auto uafeed = [] { return fetchUafeedUserAgent(); };
  UserLimits limits;
  limits.maxUsers = config.maxUsers;
  limits.work = config.browserJobs;
  limits.idle = userIdleFromEnvironment(limits.idle);
  LaunchOptions options = programLaunchOptions(config, uafeed, runningAsRoot());
  setTargetGuard(guardFromConfig(config.block, options));
  RVL_LOG("Refusing to load {}", config.block == "none" ? "RVL itself only (-block none)" : config.block);
  auto relay = startRelay(options);
  Cancels cancels = installBrowser(std::move(options), deadlinesFromEnvironment(), limits, std::move(relay));
  if (!config.stateDir.empty()) {
    auto sessions = SavedSessions::open(config.stateDir);
    if (!sessions) RVL_FATAL("Unable to keep sessions in the -state folder / {}", sessions.error().message);
    keepSessions(std::move(*sessions));
    RVL_LOG("Keeping each user's cookies across restarts in {}", config.stateDir);
  }
  return cancels;
}

}  // namespace rvl::browser

#include "http/proxy_target.h"
#include "util/ascii_case.h"

#include <boost/asio/ip/host_name.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace rvl::http {
namespace {

struct HostPort {
  std::string host;  // lower case; an IPv6 address keeps its brackets
  unsigned port = 0;
};

// "host", "host:port", "[v6]" or "[v6]:port"; nothing when the port does not read.
std::optional<HostPort> splitHostPort(std::string_view authority, unsigned defaultPort) {
  HostPort out;
  std::size_t hostEnd;
  if (authority.starts_with('[')) {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos) return std::nullopt;
    ++hostEnd;
  } else {
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  out.host = asciiLower(authority.substr(0, hostEnd));
  std::string_view port = authority.substr(hostEnd);
  out.port = defaultPort;
  if (!port.empty()) {
    if (port.front() != ':') return std::nullopt;
    port.remove_prefix(1);
    if (!port.empty()) {
      auto res = std::from_chars(port.data(), port.data() + port.size(), out.port);
      if (res.ec != std::errc() || res.ptr != port.data() + port.size() || out.port > 65535) {
        return std::nullopt;
      }
    } else {
      out.port = defaultPort;
    }
  }
  if (out.host.empty()) return std::nullopt;
  return out;
}

bool isLoopback(std::string_view host) {
  return host.starts_with("127.") || host == "[::1]";
}

}  // namespace

bool isAbsoluteTarget(std::string_view target) {
  return startsWithIgnoringCase(target, "http://") || startsWithIgnoringCase(target, "https://");
}

std::optional<AbsoluteTarget> readAbsoluteTarget(std::string_view target, std::string_view localAddr,
                                                 std::string_view hostName) {
  if (!isAbsoluteTarget(target)) return std::nullopt;
  std::size_t colon = target.find(':');
  std::string scheme = asciiLower(target.substr(0, colon));
  std::string_view rest = target.substr(colon + 3);
  std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  // Credentials in the address are the site's business, not the proxy's.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  auto asked = splitHostPort(authority, scheme == "https" ? 443 : 80);
  if (!asked) return std::nullopt;

  AbsoluteTarget out;
  out.url = scheme + "://" + std::string(rest);
  std::string_view pathAndQuery = rest.substr(authorityEnd);
  pathAndQuery = pathAndQuery.substr(0, pathAndQuery.find('#'));
  out.pathAndQuery = pathAndQuery.starts_with('/') ? std::string(pathAndQuery) : "/" + std::string(pathAndQuery);

  auto local = splitHostPort(localAddr, 0);
  if (scheme == "http" && local && local->port == asked->port) {
    std::string name = asciiLower(hostName);
    std::string firstLabel = name.substr(0, name.find('.'));
    out.namesThisProxy = asked->host == local->host ||
                         (asked->host == "localhost" && isLoopback(local->host)) ||
                         (!name.empty() && (asked->host == name || asked->host == firstLabel));
  }
  return out;
}

const std::string& machineName() {
  static const std::string name = [] {
    boost::system::error_code ec;
    std::string host = boost::asio::ip::host_name(ec);
    return ec ? std::string() : asciiLower(host);
  }();
  return name;
}

}  // namespace rvl::http

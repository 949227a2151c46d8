/*
 * Decides whether a socket address or the text of a URL leads back to the proxy's own listener.
 * setListenAddress() fills one shared record that the checks read without a lock, so it has to run
 * before other threads ask. Addresses are compared as numeric text, which numeric() writes in the
 * same form as ipAddresses(). isOwnUrl() turns the text into an endpoint for isOwnEndpoint() where
 * it can, and otherwise compares the host with the machine's name.
 */
#include "util/own_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "util/ascii_case.h"
#include "util/interfaces.h"
#include "util/url.h"

namespace rvl::own {
namespace {

// Written once by setListenAddress() before the server accepts connections; read-only afterwards.
struct Listening {
  std::uint16_t port = 0;                // 0: not listening yet, nothing is our own
  // When set, hostAddresses is not consulted; the machine's interfaces are looked up instead.
  bool allInterfaces = false;
  std::vector<std::string> hostAddresses;  // numeric, when listening on a named host
};
Listening listening;

// The address in numeric text, an IPv4 address written in IPv6 form as IPv4; the port apart.
bool numeric(const sockaddr* address, std::string& text, std::uint16_t& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
    port = ntohs(in4->sin_port);
    if (inet_ntop(AF_INET, &in4->sin_addr, buf, sizeof buf) == nullptr) return false;
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    port = ntohs(in6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      if (inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], buf, sizeof buf) == nullptr) return false;
    } else if (inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf) == nullptr) {
      return false;
    }
  } else {
    return false;
  }
  text = buf;
  return true;
}

bool isLoopbackOrUnspecified(const std::string& ip) {
  return ip.starts_with("127.") || ip == "0.0.0.0" || ip == "::1" || ip == "::";
}

// The interfaces are read anew on each call, so an address gained after start-up counts too; a
// list that cannot be read gives no match.
bool isLocalInterface(const std::string& ip) {
  auto all = ipAddresses();
  return all && std::ranges::find(*all, ip) != all->end();
}

std::vector<std::string> resolveNumeric(std::string_view host) {
  std::vector<std::string> out;
  addrinfo hints{};
  // Without a socket type, getaddrinfo may list each address once for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* it = list; it != nullptr; it = it->ai_next) {
    std::string text;
    std::uint16_t ignored = 0;
    if (numeric(it->ai_addr, text, ignored)) out.push_back(text);
  }
  freeaddrinfo(list);
  return out;
}

bool isThisMachinesName(std::string_view host) {
  // The last byte stays zero, because gethostname need not terminate a name it had to cut.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  // Only the machine's name is lowered here, so the host has to arrive in lower case.
  std::string own = asciiLower(name);
  return !own.empty() && host == own;
}

}  // namespace

void setListenAddress(std::string_view host, std::uint16_t port) {
  listening.port = port;
  listening.allInterfaces = host.empty() || host == "0.0.0.0" || host == "::";
  // A named host is resolved this once, and later checks compare with the addresses found now.
  if (!listening.allInterfaces) listening.hostAddresses = resolveNumeric(host);
}

bool isOwnEndpoint(const sockaddr* address) {
  std::string ip;
  std::uint16_t port = 0;
  // The order matters: numeric() fills in the port that the last test compares, and port 0 ends
  // the check before the record is used.
  if (listening.port == 0 || !numeric(address, ip, port) || port != listening.port) return false;
  if (!listening.allInterfaces) {
    // Connecting to 0.0.0.0 or :: reaches the machine itself, whatever address it listens on.
    return ip == "0.0.0.0" || ip == "::" || std::ranges::find(listening.hostAddresses, ip) != listening.hostAddresses.end();
  }
  return isLoopbackOrUnspecified(ip) || isLocalInterface(ip);
}

std::optional<sockaddr_storage> endpointByText(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  unsigned long port = parsed->scheme == "https" ? 443 : 80;
  if (!parsed->port.empty()) port = std::strtoul(parsed->port.c_str(), nullptr, 10);
  // A larger port would wrap in the 16-bit casts below: 73616 would turn into 8080.
  if (port > 65535) return std::nullopt;
  std::string host(url::bareHost(parsed->host));

  // Both pointers view the same zeroed storage, and the branch that can read the host sets the
  // family telling callers which view holds.
  sockaddr_storage storage{};
  auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // inet_aton also reads the short forms a browser accepts, such as 127.1 or 2130706433.
  if (inet_aton(host.c_str(), &in4->sin_addr) != 0) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(port));
  } else if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
  } else if (host == "localhost" || host.ends_with(".localhost")) {
    // The browser answers these names itself, with the loopback.
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(port));
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    // Any other name would need a name server, so it is left undecided.
    return std::nullopt;
  }
  return storage;
}

bool isOwnUrl(std::string_view address) {
  // Once the text yields an endpoint, its answer is final, whether yes or no.
  if (auto endpoint = endpointByText(address)) return isOwnEndpoint(reinterpret_cast<const sockaddr*>(&*endpoint));
  // Listening on every interface, RVL is also reached by the machine's own name.
  auto parsed = url::parse(address);
  // allInterfaces is also false until setListenAddress() has run, so no name matches before then.
  if (!parsed || !listening.allInterfaces || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  unsigned long port = parsed->scheme == "https" ? 443 : 80;
  if (!parsed->port.empty()) port = std::strtoul(parsed->port.c_str(), nullptr, 10);
  // The port is compared at full width, so one above 65535 cannot match by wrapping.
  return port == listening.port && isThisMachinesName(parsed->host);
}

}  // namespace rvl::own

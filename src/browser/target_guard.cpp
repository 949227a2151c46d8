/*
 * Decides whether a connection may be made, by comparing the numeric address with RVL's own
 * endpoints, the endpoints added by refuseEndpoint() and the configured networks. Socket addresses
 * go through addressOf() first, so both the stored endpoints and the checked address have one
 * normal form. The guard is built by parse(), extended by refuseEndpoint() and then installed with
 * setTargetGuard(). Readers take the installed object without a lock, so installing must be over
 * before they start.
 */
#include "browser/target_guard.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include <boost/asio/ip/address.hpp>

#include "util/own_address.h"
#include "util/url.h"

namespace rvl::browser {
namespace {

namespace ip = boost::asio::ip;

// The address and port of an IPv4 or IPv6 socket address; false for any other family.
bool addressOf(const sockaddr* address, ip::address& out, std::uint16_t& port) {
  if (address->sa_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
    ip::address_v4::bytes_type bytes;
    // The bytes are already in network order, which bytes_type expects; only the port needs
    // converting.
    std::memcpy(bytes.data(), &in4->sin_addr, bytes.size());
    out = ip::address_v4(bytes);
    port = ntohs(in4->sin_port);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
    ip::address_v6 v6(bytes);
    out = v6.is_v4_mapped() ? ip::address(ip::make_address_v4(ip::v4_mapped, v6)) : ip::address(v6);
    port = ntohs(in6->sin6_port);
    return true;
  }
  return false;
}

// Written once by setTargetGuard() before serving; read-only afterwards.
TargetGuard guardInForce = *TargetGuard::parse("none");

}  // namespace

Result<TargetGuard> TargetGuard::parse(std::string_view blocked) {
  TargetGuard guard;
  std::string_view text = blocked;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text == "none") {
    guard.none_ = true;
    return guard;
  }
  // "any" would read as every network, which would leave the browser nothing to load.
  if (text == "any") return fail("network \"any\": not a list of networks to refuse");
  RVL_TRY(networks, AllowList::parse(text));
  guard.networks_ = std::move(networks);
  return guard;
}

void TargetGuard::refuseEndpoint(const std::string& host, std::uint16_t port) {
  std::string bare(url::bareHost(host));
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(bare.c_str(), nullptr, &hints, &list) != 0) return;
  for (addrinfo* it = list; it != nullptr; it = it->ai_next) {
    ip::address a;
    std::uint16_t ignored = 0;
    // A name may resolve to several addresses, and each gets its own entry. The lookup names no
    // service, so the port comes from the caller, not from the result.
    if (addressOf(it->ai_addr, a, ignored)) endpoints_.push_back(Endpoint{a.to_string(), port});
  }
  freeaddrinfo(list);
}

bool TargetGuard::blocks(const sockaddr* address) const {
  ip::address a;
  std::uint16_t port = 0;
  if (!addressOf(address, a, port)) return true;  // only IP connections are made for pages
  std::string text = a.to_string();
  for (const Endpoint& e : endpoints_) {
    if (e.port == port && e.ip == text) return true;
  }
  // The list type is used in reverse here: an address that it "allows" is one to refuse.
  return !none_ && networks_.allows(a);
}

bool TargetGuard::refuses(const sockaddr* address) const {
  return own::isOwnEndpoint(address) || blocks(address);
}

bool TargetGuard::refusesAddressText(std::string_view address) const {
  if (own::isOwnUrl(address)) return true;
  auto endpoint = own::endpointByText(address);
  return endpoint && blocks(reinterpret_cast<const sockaddr*>(&*endpoint));
}

void setTargetGuard(TargetGuard guard) { guardInForce = std::move(guard); }

const TargetGuard& targetGuard() { return guardInForce; }

}  // namespace rvl::browser

#pragma once
// The proxy's own listening address. Nothing that the proxy fetches or loads on a page's behalf
// may reach the proxy itself: a page could otherwise stop it through /shutdown/ or make it serve
// its own answers to itself. The address is recorded once at start-up, before serving; until
// then nothing counts as the proxy's own.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace rvl::own {

// Records where the server listens: the host part of the listen address (empty, "0.0.0.0" or
// "::" for all interfaces, else a name or numeric address) and the port it bound.
void setListenAddress(std::string_view host, std::uint16_t port);

// True when a connection to `address` (IPv4 or IPv6) would reach this proxy: the listening port,
// and the listening host itself or, when listening on all interfaces, a loopback, unspecified or
// local interface address. IPv4 addresses written in IPv6 form count as their IPv4 address.
bool isOwnEndpoint(const sockaddr* address);

// The endpoint an http(s) address names by its text alone, without asking a name server: a host
// that is a numeric address (also the short forms a browser reads, such as 127.1), or "localhost"
// and the names under it as the loopback; with the address's port or its scheme's. Nothing for
// other names and other schemes.
std::optional<sockaddr_storage> endpointByText(std::string_view address);

// True when the http(s) address `address` names this proxy: its port (the scheme's default when
// it names none) and a host that is a numeric address isOwnEndpoint takes, "localhost" or a name
// under it, or this machine's own name. Other names are not resolved here.
bool isOwnUrl(std::string_view address);

}  // namespace rvl::own

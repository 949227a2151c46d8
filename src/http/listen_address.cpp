#include "http/listen_address.h"

#include <fmt/format.h>

#include <charconv>

namespace rvl::http {

Result<ListenAddress> parseListenAddress(std::string_view addr) {
  std::string_view host, port;
  if (addr.starts_with('[')) {
    auto close = addr.find("]:");
    if (close == std::string_view::npos) return fail(fmt::format("listen tcp {}: missing port in address", addr));
    host = addr.substr(1, close - 1);
    port = addr.substr(close + 2);
  } else {
    auto colon = addr.rfind(':');
    if (colon == std::string_view::npos) return fail(fmt::format("listen tcp {}: missing port in address", addr));
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  unsigned portNumber = 0;
  auto res = std::from_chars(port.data(), port.data() + port.size(), portNumber);
  if (port.empty() || res.ptr != port.data() + port.size() || res.ec != std::errc() || portNumber > 65535) {
    return fail(fmt::format("listen tcp {}: unknown port", addr));
  }
  return ListenAddress{std::string(host), static_cast<std::uint16_t>(portNumber)};
}

}  // namespace rvl::http

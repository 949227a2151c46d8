#pragma once
// The address the server listens on, as the -l flag writes it: "host:port", ":port" (every
// interface) or "[v6]:port".

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::http {

struct ListenAddress {
  std::string host;  // a name or a literal address; empty: every interface
  std::uint16_t port = 0;  // 0: any free port
};

// Fails with "listen tcp <addr>: missing port in address" or "listen tcp <addr>: unknown port".
Result<ListenAddress> parseListenAddress(std::string_view addr);

}  // namespace rvl::http

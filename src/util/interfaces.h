#pragma once
// The machine's own network addresses, for the start-up line that tells the user where the
// proxy can be reached, and for recognising the proxy's own address.

#include <string>
#include <vector>

#include "util/error.h"

namespace rvl {

// The IPv4 addresses of all network interfaces in the order the system lists them, loopback
// addresses left out. Fails with the system's error text when the list cannot be read.
Result<std::vector<std::string>> ipv4Addresses();

// Every IPv4 and IPv6 address of the machine's interfaces, loopback included, as numeric text.
Result<std::vector<std::string>> ipAddresses();

}  // namespace rvl

// The POSIX listing; another system gets a file of its own beside this one.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "util/interfaces.h"

namespace rvl {

Result<std::vector<std::string>> ipv4Addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fail(std::strerror(errno));
  std::vector<std::string> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // Only entries that carry an address with its mask are network addresses.
    if (it->ifa_addr == nullptr || it->ifa_netmask == nullptr) continue;
    // An interface has one entry for each of its addresses, and those of other families are passed
    // over here.
    if (it->ifa_addr->sa_family != AF_INET) continue;
    in_addr ip = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    if ((ntohl(ip.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &ip, text, sizeof text) != nullptr) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

// The own-address check compares these strings with inet_ntop text of its own, so the form must
// stay the same. An IPv6 link-local address comes without its interface name, since only the
// address bytes are converted.
Result<std::vector<std::string>> ipAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fail(std::strerror(errno));
  std::vector<std::string> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    // The IPv6 length is the larger of the two, so one buffer serves both families.
    char text[INET6_ADDRSTRLEN];
    const void* ip = nullptr;
    if (it->ifa_addr->sa_family == AF_INET) {
      ip = &reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      ip = &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(it->ifa_addr->sa_family, ip, text, sizeof text) != nullptr) out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace rvl

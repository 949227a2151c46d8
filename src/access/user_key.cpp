/*
 * Turns a request into the string that stands for its user, preferring the signed-in account over
 * the client's address.
 */
#include "access/user_key.h"

namespace rvl {

std::string clientAddress(std::string_view remoteAddr) {
  if (remoteAddr.starts_with('[')) {
    auto close = remoteAddr.find(']');
    return std::string(remoteAddr.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  auto colon = remoteAddr.rfind(':');
  // A bare IPv6 address has several colons and no port.
  if (colon == std::string_view::npos || remoteAddr.find(':') != colon) return std::string(remoteAddr);
  return std::string(remoteAddr.substr(0, colon));
}

std::string userKey(const http::Request& r) {
  return r.account.empty() ? clientAddress(r.remoteAddr) : "account " + r.account;
}

}  // namespace rvl

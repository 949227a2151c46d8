/*
 * Finds request headers regardless of case and builds the proxy's own base address.
 */
#include "rvl/http.h"

#include <algorithm>
#include <cctype>

namespace rvl::http {

std::string Request::header(std::string_view name) const {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  for (const auto& [key, value] : headers) {
    if (std::ranges::equal(key, name, {}, lower, lower)) return value;
  }
  // A missing header looks the same as an empty one.
  return {};
}

std::string Request::ownBase() const { return proxyForm ? "http://" + localAddr : std::string(); }

}  // namespace rvl::http

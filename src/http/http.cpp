/*
 * Looks up request headers by scanning them in stored order, and builds the prefix for the proxy's
 * own paths.
 */
#include "http/http.h"

#include "util/ascii_case.h"

namespace rvl::http {

std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

std::string Request::ownBase() const { return proxyForm ? "http://" + localAddr : std::string(); }

}  // namespace rvl::http

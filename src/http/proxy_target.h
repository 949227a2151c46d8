#pragma once
// Request targets in absolute form ("GET http://example.org/a.html HTTP/1.0"): what every
// browser sends to the HTTP proxy set in its network settings. Such a request asks for another
// site's page, unless the address names this proxy itself (the picture, the form and the links
// of its own pages, which it writes as absolute addresses for such browsers): that one is an
// ordinary request for its path and query.

#include <optional>
#include <string>
#include <string_view>

namespace rvl::http {

struct AbsoluteTarget {
  std::string url;           // as asked, with the scheme in lower case
  bool namesThisProxy = false;
  std::string pathAndQuery;  // "/path?query" of the address; at least "/"
};

// Whether `target` begins with "http://" or "https://" (in any case).
bool isAbsoluteTarget(std::string_view target);

// Reads an absolute target. `localAddr` is this end of the connection ("a.b.c.d:port" or
// "[v6]:port"); the address names this proxy when it is plain http to that port and its host is
// the local address, "localhost" on a loopback connection, or `hostName` (this machine's name, or
// its first label). Nothing when the address has no host or a bad port.
std::optional<AbsoluteTarget> readAbsoluteTarget(std::string_view target, std::string_view localAddr,
                                                 std::string_view hostName);

// This machine's name as the system reports it, in lower case; empty when unknown.
const std::string& machineName();

}  // namespace rvl::http

#pragma once
// Outgoing HTTP(S) GET through libcurl, for the user-agent list, page downloads and page images.
// Only http and https are spoken, also after a redirect, so a hostile page cannot make the proxy
// read local files or talk other protocols. TLS peers are verified against the system's roots.
// No connection is made to the proxy's own listening address (util/own_address.h), whatever
// address or redirect leads there.

#include <chrono>
#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/version.h"

namespace rvl::httpc {

// Our own identification, sent instead of the browser's user agent.
inline constexpr const char* kUserAgent = "RVL/" RVL_VERSION;

// The error of a download that would have reached the proxy itself.
inline constexpr std::string_view kOwnAddressRefused = "refusing to fetch the proxy's own address";
// The error of a download that would have reached an address the caller refuses.
inline constexpr std::string_view kAddressRefused = "refusing to fetch an address on RVL's own machine";

struct GetOptions {
  std::chrono::milliseconds timeout{0};  // total time for connect, redirects and body; 0: none
  long maxRedirects = 10;                // redirects followed; one more is an error
  std::size_t maxBytes = 0;              // largest body accepted; 0: no limit
  // Further connection targets refused, redirects included (what a page's browser may not reach
  // either); unset: only the proxy's own address is.
  std::function<bool(const sockaddr*)> refuse;
};

struct Response {
  long status = 0;
  std::string finalUrl;     // the address that answered, after redirects
  std::string contentType;  // as the server declared it; may be empty
  std::string body;
};

// Any status is a successful result; transport failures (no connection, TLS, time limit, too many
// redirects, a body over maxBytes, the proxy's own address) are errors whose text says what happened.
Result<Response> get(std::string_view url, const GetOptions& options);

// The certificate bundle file libcurl verifies TLS peers with, for the start-up banner.
std::string caSource();

}  // namespace rvl::httpc

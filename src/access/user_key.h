#pragma once
// Who a request's user is, for the browser context it works in and for what is kept of it: the
// account it signed in with where accounts are on, else its client's address (so that everyone
// behind one address is one user). The front computes it once per request and hands it down.

#include <string>
#include <string_view>

#include "http/http.h"

namespace rvl {

// The user part of a client's "host:port": the host, without brackets for IPv6.
std::string clientAddress(std::string_view remoteAddr);

// "account NAME" for a signed-in request (no address holds a blank, so the two never meet), else
// the client's address.
std::string userKey(const http::Request& r);

}  // namespace rvl

#pragma once
// The page route "/": every request that no other route takes.

#include <string_view>

#include "http/http.h"

namespace rvl {

// The line above the UI page when the address asked for is the proxy's own.
inline constexpr std::string_view kOwnAddressNotLoaded = "That address is RVL itself; it is not loaded as a page";

// Logs the request, fills a fresh request record from the form and answers with the page.
void pageServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl

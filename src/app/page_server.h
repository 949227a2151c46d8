#pragma once
// The page route "/": every request that no other route takes.

#include "rvl/http.h"

namespace rvl {

// Logs the request, fills a fresh request record from the form and answers with the page.
void pageServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl

#pragma once
// Requests that a page in a browser of today sent, rather than a person with an old browser. Such
// browsers mark every request they make to a trustworthy address (the loopback among them) with
// Sec-Fetch-Site and Sec-Fetch-Dest headers, and a form's POST from another site with that site's
// Origin; old browsers, curl and scripts send neither. The browser RVL drives is the first such browser: were it to reach
// RVL (a page's frame or image naming RVL's address), RVL would render itself for ever.

#include "http/http.h"

namespace rvl {

// Whether `r` carries Sec-Fetch-Site or Sec-Fetch-Dest, or an Origin other than the address it
// was sent to.
bool sentByAPage(const http::Request& r);

// `handler` for old browsers; a request sent by a page gets 403 with one line, and a log line.
http::Handler notForPages(http::Handler handler);

}  // namespace rvl

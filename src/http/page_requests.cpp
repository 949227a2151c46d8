#include "http/page_requests.h"

#include <algorithm>
#include <string>

#include "util/ascii_case.h"
#include "util/log.h"
#include "util/quote.h"

namespace rvl {

bool sentByAPage(const http::Request& r) {
  // Browsers send where the request comes from and what it is for; a script's HTTP library
  // (Node's fetch, say) sends at most Sec-Fetch-Mode, and is served.
  bool marked = std::ranges::any_of(r.headers, [](const auto& header) {
    return equalsIgnoringCase(header.first, "sec-fetch-site") || equalsIgnoringCase(header.first, "sec-fetch-dest");
  });
  if (marked) return true;
  // An old browser that sends Origin at all sends its own page's, RVL's, with its form's POST.
  auto origin = std::ranges::find_if(r.headers, [](const auto& header) { return equalsIgnoringCase(header.first, "origin"); });
  if (origin == r.headers.end()) return false;
  std::string host = r.header("Host");
  return !equalsIgnoringCase(origin->second, "http://" + host);
}

http::Handler notForPages(http::Handler handler) {
  return [handler = std::move(handler)](http::ResponseWriter& w, const http::Request& r) {
    if (!sentByAPage(r)) return handler(w, r);
    RVL_LOG("{} Refused {}: asked for by a web page, not by a person\n", r.remoteAddr, quote(r.target));
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.writeHeader(403);
    w.write("403 Forbidden: RVL serves people with old browsers, not the pages of a browser of today\n");
  };
}

}  // namespace rvl

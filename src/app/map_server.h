#pragma once
// mapServer answers /map/…: a click on a captured picture. It finds the request record that the
// capture filed under the path, replays the click (the "x,y" query, divided by the zoom) in the
// browser, on the picture's own page brought back first when the tab has moved on, and answers
// with a fresh capture. A map stays for further clicks (within its user's newest pictures).
//
// Browsers that cannot click an image map send the map path with no query at all, and text
// browsers that press the picture send 0,0 (Links in text mode 1,1); they get the picture's page
// again (a fresh capture) with a hint. A click that came as an image input of the UI page's form
// (ismap/click_scan.h) is served by the page route as the same click on the same map.

#include <string_view>

#include "http/http.h"

namespace rvl {

void mapServer(http::ResponseWriter& w, const http::Request& r);

// Serves the click `query` (the text after the '?' of an image-map link) on the map `mapPath`.
void serveMapClick(http::ResponseWriter& w, const http::Request& r, std::string_view mapPath,
                   std::string_view query);

}  // namespace rvl

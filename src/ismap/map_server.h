#pragma once
// mapServer answers /map/…: a click on a captured picture. It finds the request record that the
// capture filed under the path, replays the click (the "x,y" query, divided by the zoom) in the
// browser and answers with a fresh capture. A map serves one click and is then dropped, whatever
// the outcome, unless -n keeps everything.
//
// Browsers that cannot click an image map send the map path with no query at all, and text
// browsers that press the picture send 0,0 (Links in text mode 1,1); they get the page again (a
// fresh capture of the same browser tab) with a hint, and the map stays. The UI
// page can also hold the picture as an image input named after the map path, inside its form;
// such a click arrives at "/" as "<map path>.x" and "<map path>.y" and is served as the same
// click on the same map.

#include <optional>
#include <string>
#include <string_view>

#include "rvl/http.h"
#include "ismap/click_scan.h"
#include "rvl/query.h"

namespace rvl {

void mapServer(http::ResponseWriter& w, const http::Request& r);

// A click that came as form values of an image input.
struct FormClick {
  std::string mapPath;  // "/map/<id>.map"
  std::string query;    // "<x>,<y>" as sent
};

// The first image-input click on a map in `form`: a key "<map path>.x" with a matching ".y", the
// path alone or with "http://<host:port>" in front.
std::optional<FormClick> formClick(const FormValues& form);

// A click that carries no real position: exactly 0,0, which is what browsers send for a picture
// they cannot show, or 1,1 from Links in text mode. Clicking the very corner pixel is hardly ever
// meant, while a text browser's "click" on the page's top-left corner would follow its logo link.
bool isPositionless(const ClickScan& click, std::string_view userAgent);

// Serves the click `query` (the text after the '?' of an image-map link) on the map `mapPath`.
void serveMapClick(http::ResponseWriter& w, const http::Request& r, std::string_view mapPath,
                   std::string_view query);

}  // namespace rvl

#pragma once
// mapServer answers /map/…: a click on a captured picture. It finds the request record that the
// capture filed under the path, replays the click (the "x,y" query, divided by the zoom) in the
// browser and answers with a fresh capture. A map serves one click and is then dropped, whatever
// the outcome, unless -n keeps everything.

#include "rvl/http.h"

namespace rvl {

void mapServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl

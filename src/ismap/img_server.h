#pragma once
// imgServerMap answers /img/…: it serves a stored picture once, with its content type, exact length
// and no-cache headers, then forgets it (unless -n keeps everything). A path with nothing stored
// gets the plain text "Unable to find image <path>" with status 200.

#include "rvl/http.h"

namespace rvl {

void imgServerMap(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl

#pragma once
// imgServerMap answers /img/…: it serves a stored picture once, with its content type, exact length
// and no-cache headers, then forgets it (unless -n keeps everything). A picture whose page has been
// answered while it is still being encoded is waited for, at most kPictureWait. A path with nothing
// stored (never filed, used up, failed to encode, or still not encoded when the wait ends) gets the
// plain text "Unable to find image <path>" with status 200.

#include <chrono>

#include "http/http.h"

namespace rvl {

inline constexpr std::chrono::milliseconds kPictureWait = std::chrono::seconds(60);

void imgServerMap(http::ResponseWriter& w, const http::Request& r);

// The same with a wait of `waitLimit` for a picture being encoded; for tests.
void servePicture(http::ResponseWriter& w, const http::Request& r, std::chrono::milliseconds waitLimit);

}  // namespace rvl

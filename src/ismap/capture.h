#pragma once
// captureScreenshot: the end of every image-map page request. It sizes the user's tab's viewport
// to the request's geometry and zoom, writes the landed address back into the record, waits the
// -s delay and takes a PNG screenshot; then it files a copy of the record under a fresh map path,
// encodes and files the picture under its picture path, and answers with the UI page showing the
// picture as a server-side image map. Failures are written into the answer, never thrown.

#include <cstdint>
#include <string>

#include "browser/browser.h"
#include "rvl/request.h"

namespace rvl {

// Works within the request's `turn` on its user's tab (taking it when the action did not), and
// gives the turn back before the picture is encoded.
void captureScreenshot(RvlReq& req, browser::Turn& turn);

// The second half on its own: what happens to the screenshot `pngCap` (empty when the capture
// failed) of a page `h` CSS pixels high (0 when unmeasured), filed under the identifier `seq`
// (its map and picture paths). Exposed for tests.
void finishCapture(RvlReq& req, const std::string& pngCap, std::int64_t h, const std::string& seq);

}  // namespace rvl

#pragma once
// captureScreenshot: the end of every image-map page request. It sizes the user's tab's viewport
// to the request's geometry and zoom, writes the landed address back into the record, waits the
// -s delay and takes a PNG screenshot; then it files a copy of the record under a fresh map path,
// encodes and files the picture under its picture path, and answers with the UI page showing the
// picture as a server-side image map. Failures are told in the page's lead, never thrown.

#include <cstdint>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/quiet_wait.h"
#include "http/http.h"
#include "ui/request.h"

namespace rvl {

// What a capture takes from the configuration.
struct CaptureSettings {
  browser::CaptureWait wait;       // -s
  std::int64_t defaultHeight = 0;  // of -g, in picture pixels; 0: the whole page
};

// Works within the request's `turn` on its user's tab (taking it when the action did not), and
// gives the turn back before the picture is encoded. The answer goes to `w`, the sentences of
// `lead` (and of the capture's own failure) above the page.
void captureScreenshot(http::ResponseWriter& w, RvlReq& req, browser::Turn& turn, std::vector<std::string> lead,
                       const CaptureSettings& settings);

// The second half on its own: what happens to the screenshot `pngCap` (empty when the capture
// failed) of a page `h` CSS pixels high (0 when unmeasured), filed under the identifier `seq`
// (its map and picture paths). Exposed for tests.
void finishCapture(http::ResponseWriter& w, RvlReq& req, const std::string& pngCap, std::int64_t h,
                   const std::string& seq, std::vector<std::string> lead = {});

}  // namespace rvl

#pragma once
// html mode's answer: the page is downloaded afresh (not taken from the browser), converted to
// Markdown, rendered back to HTML with links and images rewritten through the proxy, made pure
// ASCII and shown under the form with the total image size.

#include "rvl/request.h"

namespace rvl::shtml {

// Writes the whole answer to req.w: the UI page with the simplified page, or status 500 with the
// error's text.
void captureMarkdown(RvlReq& req);

}  // namespace rvl::shtml

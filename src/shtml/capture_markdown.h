#pragma once
// html mode's answer: the page is downloaded afresh (not taken from the browser), converted to
// Markdown, rendered back to HTML with links and images rewritten through the proxy, made pure
// ASCII and shown under the form with the total image size.

#include "rvl/request.h"

namespace rvl::shtml {

// Writes the whole answer to req.w: the UI page with the simplified page (a site's own error page
// too, under a line naming its status), or status 500 with the error's text above the UI page.
void captureMarkdown(RvlReq& req);

}  // namespace rvl::shtml

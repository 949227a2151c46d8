#pragma once
// html mode's answer: the page the user's tab shows is read from the browser (rendered_page.h),
// converted to Markdown, rendered back to HTML with links and images rewritten through the proxy,
// made pure ASCII and shown under the form with the total image size.

#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/quiet_wait.h"
#include "http/http.h"
#include "shtml/rendered_page.h"
#include "ui/request.h"

namespace rvl::shtml {

// How the page is read from the tab: readRenderedPage (html mode) or readArticle (reader view).
using PageReader = Result<Page> (*)(browser::Tab& tab);

// What html mode takes from the configuration.
struct TextSettings {
  browser::CaptureWait wait;  // -s
  bool readableAscii = true;  // -ra: non-ASCII text written as readable ASCII, else as dots
};

// Reads the page with `read` within the request's `turn` (taking it when the action did not) once
// the -s wait has passed, gives the turn back, and writes the answer to `w` as answerWithPage
// does. A read that cost the tab answers status 500 with what happened in the lead.
void captureMarkdown(http::ResponseWriter& w, RvlReq& req, browser::Turn& turn, std::vector<std::string> lead,
                     const TextSettings& settings, PageReader read = readRenderedPage);

// Writes the whole answer for `page` to `w`, the sentences of `lead` first: the UI page with the
// simplified page (a site's own error page too, under a line naming its status; for a browser
// that uses the proxy as its HTTP proxy the simplified page alone), or status 500 with the
// error's text added to the lead above the UI page.
void answerWithPage(http::ResponseWriter& w, const RvlReq& req, const Result<Page>& page,
                    std::vector<std::string> lead = {}, bool readableAscii = true);

}  // namespace rvl::shtml

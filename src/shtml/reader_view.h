#pragma once
// The reader view (mode "read"): only the main content of the page the user's tab shows, found by
// Readability (built into the program, see ui/embedded_page.h), then converted as html mode
// converts a whole page.
//
// Readability runs in an isolated world of the page's main frame: it sees the page's document but
// none of the page's scripts, so a page cannot replace what it calls on, and it works on a clone
// of the document, so the page the user goes on with is left as it was.

#include "browser/tab.h"
#include "shtml/rendered_page.h"
#include "util/error.h"

namespace rvl::shtml {

// Reads the article of the page shown in `tab` as a small HTML document: its title as the first
// heading, the byline under it, then the article's content, with relative addresses made absolute.
// A page Readability judges not to be an article (or finds nothing in) is read whole as html mode
// reads it (readRenderedPage), with text::kNoArticle as its notice. Fails with the browser's error, or
// with the reason a thrown script or an unexpected result gives.
Result<Page> readArticle(browser::Tab& tab);

}  // namespace rvl::shtml

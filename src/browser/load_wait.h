#pragma once
// The load wait: runs one command step that starts a navigation (load, back, reload) and returns
// only when the document it started has loaded (or was restored from the back/forward cache), the
// load failed ("page load error %s"), the tab context ended ("context canceled"), or the time
// limit passed. The limit counts from before the step, so it bounds the command that starts the
// navigation too.
//
// Within a request's turn the wait holds the request's slot of browser work (turn.h) only while
// the page may have work for it: a command that starts a navigation is sent without it (the
// browser answers it once the server has), it is set down whenever the page's requests in flight
// have gone unheard of for a second, and it is taken again when something of the page arrives.
// The wait may therefore end without a slot; the capture takes one again (Turn::take). Input
// (waitForNavigation) runs with a slot, since the page's own handlers run first.

#include <chrono>
#include <functional>

#include "browser/deadlines.h"
#include "browser/tab.h"

namespace rvl::browser {

// A page that never reports its load must not hold the request for ever. The tab's load limit
// (a minute unless configured, see deadlines.h) covers slow sites on slow links; past that the
// page is captured in whatever state it is in. The error when the limit passes: "page load timed
// out after 60 seconds". A zero `limit` means the tab's load limit.
Status waitForLoad(Tab& tab, const std::function<Status()>& step,
                   std::chrono::milliseconds limit = {});

// For input that may or may not navigate (a click, a key): runs `step`; when a navigation of the
// main frame starts within `window`, waits for its document as waitForLoad does, within the
// tab's load limit counted from before the step. When none starts, returns once the window
// has passed.
Status waitForNavigation(Tab& tab, const std::function<Status()>& step,
                         std::chrono::milliseconds window = kNavigationWindow);

}  // namespace rvl::browser

#pragma once
// The browser as the rest of the program sees it: prepared once at start-up, then driven by
// page requests. browserStart() starts no process; the first browser operation does. The tab
// context it creates is shared by all requests; when it has ended (the browser gone), ctxErr()
// replaces it so that the next request starts a fresh browser.

#include <functional>

#include "browser/action.h"
#include "rvl/http.h"
#include "rvl/request.h"
#include "util/error.h"

namespace rvl::browser {

struct Cancels {
  std::function<void()> tab;      // cancels the current tab context (cncl)
  std::function<void()> browser;  // cancels the browser-process context (acncl)
};

// Builds the launch options from the configuration (fetching the user agent when -ua is
// "uafeed"), creates the browser-process context and the first tab context, and returns their
// cancel operations for the stop sequence: tab first, then browser. Cannot fail.
Cancels browserStart();

// Takes the request's turn on the tab (see turn.h; a turn left from an earlier action ends
// first), then runs the request's action (see action.h) on the current tab and reports any error
// through ctxErr into the request's answer. In image-map mode the request keeps its turn for the
// capture; in html mode the turn ends here.
void navigate(RvlReq& req);

// The same with an action of the caller's own instead of the one the record chooses.
void navigateWith(RvlReq& req, Action act);

// Waits for the request's turn on the tab, unless it holds one already; fails when no turn came
// within the turn limit. Afterwards req.tabTurn->tab is the tab to work on.
Status takeTurn(RvlReq& req);

// Reports a failed browser operation: logs "Context error: %s", writes "Context error: %s<BR>\n"
// into the answer (as text/html when these are its first bytes) and, when the tab context has
// ended (the browser gone, or not answering in time), puts a fresh one in its place and asks the
// user to try again. Does nothing for success.
void ctxErr(const Status& err, http::ResponseWriter& w);

}  // namespace rvl::browser

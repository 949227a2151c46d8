#pragma once
// The browser as the rest of the program sees it: prepared once at start-up, then driven by
// page requests. browserStart() starts no process; the first browser operation does. The tab
// context it creates is shared by all requests; when it has ended (the browser gone), ctxErr()
// replaces it so that the next request starts a fresh browser.

#include <functional>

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

// Runs the request's action (see action.h) on the current tab and reports any error through
// ctxErr into the request's answer.
void navigate(RvlReq& req);

// Reports a failed browser operation: logs "Context error: %s", writes "Context error: %s<BR>\n"
// into the answer (as text/html when these are its first bytes) and, when the tab context has
// ended ("context canceled"), puts a fresh one in its place and asks the user to try again.
// Does nothing for success.
void ctxErr(const Status& err, http::ResponseWriter& w);

}  // namespace rvl::browser

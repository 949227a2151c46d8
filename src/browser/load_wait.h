#pragma once
// The load wait: runs one command step that starts a navigation (load, back, reload) and returns
// only when the document it started has loaded, the load failed ("page load error %s"), the tab
// context ended ("context canceled"), or the time limit passed.

#include <chrono>
#include <functional>

#include "browser/tab.h"

namespace rvl::browser {

// A page that never reports its load must not hold the request for ever. A minute covers slow
// sites on slow links; past that the page is captured in whatever state it is in.
inline constexpr std::chrono::seconds kLoadTimeout{60};

// The error when the limit passes: "page load timed out after 60 seconds".
Status waitForLoad(Tab& tab, const std::function<Status()>& step,
                   std::chrono::milliseconds limit = kLoadTimeout);

}  // namespace rvl::browser

#pragma once
// The wait of `-s auto`: instead of a fixed delay before the screenshot, wait until the page is
// quiet, that is, no request of it in flight (network_activity.h) and nothing on it changed (its
// document tree, its size, an animation or transition that will end, a font that loads) for
// `settle`; but never longer than `bound`. A page that never stops changing is captured when the
// bound passes. The page is watched from a script world of our own, invisible to the page's
// scripts; a page that navigates meanwhile is watched again in its new document.
//
//   auto quiet = waitUntilQuiet(tab, kSettleTime, 2s);   // true: quiet; false: the bound passed

#include <chrono>

#include "browser/tab.h"

namespace rvl::browser {

// How long a page must stay quiet to count as settled.
inline constexpr std::chrono::milliseconds kSettleTime{300};

// True when the page became quiet, false when `bound` passed first; fails only with the error of
// a tab context that ended.
Result<bool> waitUntilQuiet(Tab& tab, std::chrono::milliseconds settle, std::chrono::nanoseconds bound);

}  // namespace rvl::browser

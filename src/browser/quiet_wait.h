#pragma once
// The wait for a page that is done, after its load and before it is captured (the screenshot of
// image-map mode, the serialisation of html mode) with `-s auto`: the page waits on none of its
// requests (network_activity.h), nothing on it changed for `settle` (its document tree, a finite
// animation, a loading font), no timer of it is due within `horizon` and it asks for no animation
// frame or idle callback (settle_probe.h); but never longer than `limit`. A page that is done already is
// answered at once; one that never settles is captured when the limit passes. A page that
// navigates meanwhile is watched again in its new document.
//
//   auto done = waitUntilQuiet(tab, kSettle, 5s);   // true: done; false: the limit passed

#include <chrono>
#include <string_view>

#include "browser/tab.h"

namespace rvl::browser {

struct Settle {
  // How long a page must show no change to count as done. Its timers, frames and requests are
  // seen on their own, so this covers only what goes unseen between two changes.
  std::chrono::milliseconds still{200};
  // A timer due within this is work the page has still to do; one due later is not waited for.
  std::chrono::milliseconds horizon{1000};
};

inline constexpr Settle kSettle{};

// True when the page was done, false when `limit` passed first; fails only with the error of a
// tab context that ended.
Result<bool> waitUntilQuiet(Tab& tab, Settle settle, std::chrono::nanoseconds limit);

// The wait before a capture as `-s` sets it: a fixed `delay`, or, `untilDone` (`-s auto`), the wait
// above within `delay`.
struct CaptureWait {
  bool untilDone = true;
  std::chrono::nanoseconds delay{};
};

// Waits as `wait` says, and logs the outcome for the user at `client`. Fails only with the error of
// a tab context that ended.
Status waitBeforeCapture(Tab& tab, const CaptureWait& wait, std::string_view client);

}  // namespace rvl::browser

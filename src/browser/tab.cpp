/*
 * Supplies default limits, and a sleep built on a latch that the tab's end fires, not a plain
 * timer.
 */
#include "browser/tab.h"

#include "browser/latch.h"

namespace rvl::browser {

const Deadlines& Tab::deadlines() const {
  static const Deadlines defaults;
  return defaults;
}

Status Tab::sleep(std::chrono::nanoseconds d) {
  Latch over;
  Subscription sub = onDone([&over] { over.fire(); });
  if (over.waitFor(d) && ended()) return contextCanceled();
  return {};
}

}  // namespace rvl::browser

#include "browser/tab.h"

#include "browser/latch.h"

namespace rvl::browser {

const Deadlines& Tab::deadlines() const {
  static const Deadlines defaults;
  return defaults;
}

Status Tab::sleep(std::chrono::nanoseconds d) {
  Latch ended;
  Subscription sub = onDone([&ended] { ended.fire(); });
  if (ended.waitFor(d)) return err();
  return {};
}

}  // namespace rvl::browser

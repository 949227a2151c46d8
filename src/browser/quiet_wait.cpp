// Each poll asks the page's probe (settle_probe.h) in one evaluation and the tab's own request
// tracking, which also knows the requests that started before this wait did. A page whose main
// thread is busy (a long task) answers the evaluation only when the task is over, so a long task
// holds the wait as it holds the page. A document without the probe (one that began before the
// tab knew it) is given it and watched from then on.

#include "browser/quiet_wait.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "browser/settle_probe.h"
#include "util/duration.h"
#include "util/log.h"

namespace rvl::browser {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The shortest pause between two polls, so that a busy page is not asked in a tight loop, and the
// pause while the page still has work in hand (a timer, an animation frame).
constexpr milliseconds kMinPoll{25};
constexpr milliseconds kBusyPoll{50};

struct PageState {
  milliseconds still{0};
  bool busy = false;  // a timer due soon or an animation frame asked for
};

milliseconds msOf(const json& v) {
  return milliseconds(static_cast<long>(std::floor(v.get<double>())));
}

// What the probe says; nothing when the document could not be asked (it was being replaced, say)
// or has no probe, which it is then given.
std::optional<PageState> readPage(Tab& tab, const Settle& settle) {
  auto r = tab.call("Runtime.evaluate", {{"expression", kSettleRead}, {"returnByValue", true}});
  if (!r || r->contains("exceptionDetails")) return std::nullopt;
  const json& value = (*r)["result"]["value"];
  if (!value.is_object()) {
    tab.call("Runtime.evaluate", {{"expression", kSettleProbe}});
    return std::nullopt;
  }
  const json& still = value["still"];
  const json& timer = value["timer"];
  const json& frames = value["frames"];
  if (!still.is_number() || !timer.is_number() || !frames.is_number()) return std::nullopt;
  PageState page;
  page.still = msOf(still);
  page.busy = frames.get<double>() > 0 || (timer.get<double>() >= 0 && msOf(timer) <= settle.horizon);
  return page;
}

}  // namespace

Result<bool> waitUntilQuiet(Tab& tab, Settle settle, std::chrono::nanoseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    if (tab.ended()) return contextCanceled();
    auto page = readPage(tab, settle);
    milliseconds quiet{0};
    if (page && !page->busy) {
      const auto network = std::chrono::duration_cast<milliseconds>(tab.networkIdleFor());
      quiet = std::min(page->still, network);
    }
    if (quiet >= settle.still) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const milliseconds pause = page && page->busy ? kBusyPoll : std::max(settle.still - quiet, kMinPoll);
    RVL_TRY_STATUS(tab.sleep(std::min<Clock::duration>(pause, deadline - now)));
  }
}

Status waitBeforeCapture(Tab& tab, const CaptureWait& wait, std::string_view client) {
  if (!wait.untilDone) return tab.sleep(wait.delay);
  const auto start = Clock::now();
  RVL_TRY(done, waitUntilQuiet(tab, kSettle, wait.delay));
  if (done) {
    auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    RVL_LOG("{} Page quiet after {}ms", client, waited.count());
  } else {
    RVL_LOG("{} Page not quiet within {}: captured as it is", client, formatDuration(wait.delay));
  }
  return {};
}

}  // namespace rvl::browser

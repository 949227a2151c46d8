// The page side is a small watcher script in an isolated world: it notes the last moment the page
// changed, and every poll asks it how long ago that was. Finite animations and loading fonts count
// as change while they run; an endless animation (a spinner) does not, since waiting cannot make
// the picture of it any better. The network side comes from the tab's own request tracking, which
// also knows the requests that started before this wait did.

#include "browser/quiet_wait.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace rvl::browser {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kWatcher = R"JS((() => {
  let last = performance.now();
  const touch = () => { last = performance.now(); };
  const mutations = new MutationObserver(touch);
  mutations.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  const sizes = new ResizeObserver(touch);
  if (document.documentElement) sizes.observe(document.documentElement);
  globalThis.rvlQuiet = {
    since() {
      const moving = document.getAnimations().some((a) => a.playState === 'running' &&
          Number.isFinite(a.effect ? a.effect.getComputedTiming().endTime : Infinity));
      if (moving || document.fonts.status === 'loading') touch();
      return performance.now() - last;
    },
    stop() { mutations.disconnect(); sizes.disconnect(); },
  };
  return true;
})())JS";

// The shortest pause between two polls, so that a busy page is not asked in a tight loop.
constexpr milliseconds kMinPoll{25};

// Starts the watcher in a fresh isolated world of the main frame; its context id, or 0.
long startWatcher(Tab& tab) {
  auto world = tab.call("Page.createIsolatedWorld",
                        {{"frameId", tab.mainFrameId()}, {"worldName", "rvl-quiet"}});
  if (!world || !(*world)["executionContextId"].is_number_integer()) return 0;
  long context = (*world)["executionContextId"].get<long>();
  auto started = tab.call("Runtime.evaluate", {{"expression", kWatcher}, {"contextId", context},
                                              {"returnByValue", true}});
  if (!started || started->contains("exceptionDetails")) return 0;
  return context;
}

// How long the page has shown no change, by the watcher; nothing when it could not be asked (the
// document was replaced, say).
std::optional<milliseconds> pageStillFor(Tab& tab, long context) {
  auto r = tab.call("Runtime.evaluate", {{"expression", "rvlQuiet.since()"}, {"contextId", context},
                                         {"returnByValue", true}});
  if (!r || r->contains("exceptionDetails")) return std::nullopt;
  const json& value = (*r)["result"]["value"];
  if (!value.is_number()) return std::nullopt;
  return milliseconds(static_cast<long>(std::floor(value.get<double>())));
}

}  // namespace

Result<bool> waitUntilQuiet(Tab& tab, milliseconds settle, std::chrono::nanoseconds bound) {
  const auto deadline = Clock::now() + bound;
  long context = 0;
  bool quiet = false;
  while (true) {
    if (tab.ended()) return contextCanceled();
    if (context == 0) context = startWatcher(tab);
    milliseconds still{0};
    if (context != 0) {
      if (auto page = pageStillFor(tab, context)) still = *page;
      else context = 0;
    }
    const auto network = std::chrono::duration_cast<milliseconds>(tab.networkIdleFor());
    still = std::min(still, network);
    if (still >= settle) {
      quiet = true;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline) break;
    const Clock::duration pause = std::min<Clock::duration>(std::max(settle - still, kMinPoll), deadline - now);
    if (Status st = tab.sleep(pause); !st) return errorOf(st);
  }
  if (context != 0) {
    tab.post("Runtime.evaluate", {{"expression", "rvlQuiet.stop()"}, {"contextId", context}});
  }
  return quiet;
}

}  // namespace rvl::browser

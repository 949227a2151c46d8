// The navigation is identified by its loader id. Events that arrive before the loader id is known
// are kept and replayed once it is, so that the document request and the lifecycle "init" that
// came early still count. A page restored from the back/forward cache has no loader: it sends no
// document request and no "init", only its frameNavigated of type BackForwardCacheRestore, which
// therefore finishes the wait by itself. The state is only touched on the DevTools reader thread until the wait
// has ended and the subscription is gone; after that the waiting thread reads it.

#include "browser/load_wait.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "browser/latch.h"
#include "browser/turn.h"

namespace rvl::browser {
namespace {

using nlohmann::json;

std::string text(const json& params, const char* key) {
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct WaitState {
  std::string loaderId;
  std::string documentRequestId;
  std::string frameId;
  std::optional<std::string> loadError;
  bool initSeen = false;
  bool finished = false;
  std::vector<Event> early;
  bool ended = false;
  Latch* latch = nullptr;
  Latch* started = nullptr;  // fired when a navigation of the main frame shows, or at the end

  void end() {
    if (ended) return;
    ended = true;
    latch->fire();
    started->fire();
  }

  void finish() {
    finished = true;
    end();
  }

  void onEvent(const Event& ev) {
    if (ended) return;
    // A file, not a document: no page will load, and the download watch takes it from here.
    if (ev.method == "Browser.downloadWillBegin") return finish();
    if (!loaderId.empty()) return handle(ev);
    early.push_back(ev);
    const json& p = ev.params;
    if (!p.is_object()) return;
    if (ev.method == "Page.frameNavigated") {
      auto frame = p.find("frame");
      if (frame != p.end() && frame->is_object() && !frame->contains("parentId")) {
        frameId = text(*frame, "id");
        if (text(p, "type") == "BackForwardCacheRestore") return finish();
      }
    } else if (ev.method == "Page.frameRequestedNavigation" || ev.method == "Page.frameStartedLoading") {
      if (text(p, "frameId") == frameId) started->fire();
    } else if (ev.method == "Network.requestWillBeSent") {
      if (text(p, "frameId") == frameId && text(p, "requestId") == text(p, "loaderId")) {
        loaderId = text(p, "loaderId");
      }
    } else if (ev.method == "Page.lifecycleEvent") {
      if (text(p, "frameId") == frameId && text(p, "name") == "init") loaderId = text(p, "loaderId");
    } else if (ev.method == "Page.navigatedWithinDocument") {
      return finish();
    }
    if (loaderId.empty()) return;
    started->fire();
    std::vector<Event> replay;
    replay.swap(early);
    for (const Event& e : replay) {
      if (ended) break;
      handle(e);
    }
  }

  void handle(const Event& ev) {
    const json& p = ev.params;
    if (!p.is_object()) return;
    if (ev.method == "Network.requestWillBeSent") {
      if (text(p, "loaderId") == loaderId && text(p, "type") == "Document") {
        documentRequestId = text(p, "requestId");
      }
    } else if (ev.method == "Network.loadingFailed") {
      if (text(p, "requestId") == documentRequestId) {
        loadError = fmt::format("page load error {}", text(p, "errorText"));
        if (p.value("canceled", false)) finish();
      }
    } else if (ev.method == "Page.lifecycleEvent") {
      if (text(p, "frameId") == frameId && text(p, "name") == "init") initSeen = true;
    } else if (ev.method == "Page.loadEventFired") {
      if (initSeen) finish();
    } else if (ev.method == "Page.frameStoppedLoading") {
      if (text(p, "frameId") == frameId && initSeen) finish();
    }
  }
};

using Clock = std::chrono::steady_clock;

// How long the page's requests in flight may go unheard of before the page is taken to be waiting
// only on its servers, and how often the wait looks.
constexpr std::chrono::milliseconds kStall{1000};
constexpr std::chrono::milliseconds kPaceLook{100};

// Waits for `latch` until `deadline`, true when it fired. Meanwhile the request's slot of browser
// work (`work`, may be null) is held only while the page may have work for it: it is set down once
// the page's requests have gone unheard of for kStall, and taken again as soon as something of the
// page arrives after that (`seen`: the arrivals when it was set down). A slot that does not come
// before the deadline is left to the capture, which asks again.
bool waitPaced(Tab& tab, Latch& latch, Clock::time_point deadline, WorkHold* work, std::uint64_t seen) {
  if (work == nullptr) return latch.waitFor(deadline - Clock::now());
  for (;;) {
    if (work->held()) {
      if (tab.networkStalledFor() >= kStall) {
        seen = tab.networkArrivals();
        work->setDown();
      }
    } else if (tab.networkArrivals() != seen) {
      work->takeWithin(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return latch.waitFor(Clock::duration::zero());
    if (latch.waitFor(std::min<Clock::duration>(left, kPaceLook))) return true;
  }
}

// Both waits: `window` 0 waits for a navigation that the step surely starts.
Status wait(Tab& tab, const std::function<Status()>& step, std::chrono::milliseconds limit,
            std::chrono::milliseconds window) {
  const auto deadline = Clock::now() + limit;
  Latch latch;
  Latch started;
  WaitState state;
  state.latch = &latch;
  state.started = &started;
  state.frameId = tab.mainFrameId();
  Subscription events = tab.subscribe([&state](const Event& ev) { state.onEvent(ev); });
  Subscription done = tab.onDone([&latch, &started] {
    latch.fire();
    started.fire();
  });
  // The user stopped the load: whatever the step or the load reports now, the wait is over.
  std::atomic<bool> interrupted{false};
  Subscription stopped = tab.onInterrupt([&] {
    interrupted = true;
    latch.fire();
    started.fire();
  });

  // A step that surely navigates is a command that starts the load: until the server answers there
  // is nothing to work on, and the command itself waits for that answer. Input runs the page's own
  // handlers first, so it works with a slot.
  WorkHold* work = tab.workHold();
  const std::uint64_t seen = tab.networkArrivals();
  if (work != nullptr) {
    if (window.count() <= 0) work->setDown();
    else if (Status taken = work->take(); !taken) return taken;
  }

  Status stepped = step();
  if (interrupted) return {};
  if (!stepped) return stepped;

  bool navigates = window.count() <= 0 || started.waitFor(window);
  bool woke = navigates && waitPaced(tab, latch, deadline, work, seen);
  // From here on no event can touch the state any more.
  events.reset();
  done.reset();
  stopped.reset();
  if (interrupted) return {};
  if (state.ended) {
    if (state.loadError) return fail(*state.loadError);
    if (state.finished || !tab.ended()) return {};
    return contextCanceled();
  }
  if (!navigates || woke) {
    if (tab.ended()) return contextCanceled();
    return {};
  }
  return fail(fmt::format("page load timed out after {} seconds", secondsText(limit)), ErrorKind::TimedOut);
}

}  // namespace

Status waitForLoad(Tab& tab, const std::function<Status()>& step, std::chrono::milliseconds limit) {
  if (limit.count() <= 0) limit = tab.deadlines().load;
  return wait(tab, step, limit, {});
}

Status waitForNavigation(Tab& tab, const std::function<Status()>& step,
                         std::chrono::milliseconds window) {
  return wait(tab, step, tab.deadlines().load, window);
}

}  // namespace rvl::browser

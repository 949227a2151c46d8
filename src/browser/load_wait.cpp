// The navigation is identified by its loader id. Events that arrive before the loader id is known
// are kept and replayed once it is, so that the document request and the lifecycle "init" that
// came early still count. A page restored from the back/forward cache has no loader: it sends no
// document request and no "init", only its frameNavigated of type BackForwardCacheRestore, which
// therefore finishes the wait by itself. The state is only touched on the DevTools reader thread until the wait
// has ended and the subscription is gone; after that the waiting thread reads it.

#include "browser/load_wait.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "browser/latch.h"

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

// Both waits: `window` 0 waits for a navigation that the step surely starts.
Status wait(Tab& tab, const std::function<Status()>& step, std::chrono::milliseconds limit,
            std::chrono::milliseconds window) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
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

  Status stepped = step();
  if (interrupted) return {};
  if (!stepped) return stepped;

  bool navigates = window.count() <= 0 || started.waitFor(window);
  bool woke = navigates && latch.waitFor(deadline - std::chrono::steady_clock::now());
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

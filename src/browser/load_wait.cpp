// The navigation is identified by its loader id. Events that arrive before the loader id is known
// are kept and replayed once it is, so that the document request and the lifecycle "init" that
// came early still count. The state is only touched on the DevTools reader thread until the wait
// has ended and the subscription is gone; after that the waiting thread reads it.

#include "browser/load_wait.h"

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

  void end() {
    if (ended) return;
    ended = true;
    latch->fire();
  }

  void finish() {
    finished = true;
    end();
  }

  void onEvent(const Event& ev) {
    if (ended) return;
    if (!loaderId.empty()) return handle(ev);
    early.push_back(ev);
    const json& p = ev.params;
    if (!p.is_object()) return;
    if (ev.method == "Page.frameNavigated") {
      auto frame = p.find("frame");
      if (frame != p.end() && frame->is_object() && !frame->contains("parentId")) {
        frameId = text(*frame, "id");
      }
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

}  // namespace

Status waitForLoad(Tab& tab, const std::function<Status()>& step, std::chrono::milliseconds limit) {
  Latch latch;
  WaitState state;
  state.latch = &latch;
  state.frameId = tab.mainFrameId();
  Subscription events = tab.subscribe([&state](const Event& ev) { state.onEvent(ev); });
  Subscription done = tab.onDone([&latch] { latch.fire(); });

  if (Status st = step(); !st) return st;

  bool woke = latch.waitFor(limit);
  // From here on no event can touch the state any more.
  events.reset();
  done.reset();
  if (state.ended) {
    if (state.loadError) return fail(*state.loadError);
    if (state.finished) return {};
    return tab.err();
  }
  if (woke) return tab.err();
  return fail(fmt::format("page load timed out after {:g} seconds",
                          std::chrono::duration<double>(limit).count()));
}

}  // namespace rvl::browser

#pragma once
// A browser tab as the actions and the capture code use it: a user's tab (page_tab.h), reached
// through the request's turn (turn.h). Once the tab has ended (closed, hung, the browser gone)
// every operation fails with "context canceled", and the user's next turn opens a fresh tab.
//
//   auto metrics = turn.tab()->call("Page.getLayoutMetrics");
//   if (auto st = turn.tab()->sleep(delay); !st) ...

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/deadlines.h"
#include "browser/event.h"
#include "browser/listeners.h"
#include "ui/texts.h"
#include "util/error.h"

namespace rvl::browser {

class WorkHold;

// The failure of work on a tab whose context has ended.
inline std::unexpected<Error> contextCanceled() {
  return fail(std::string(text::kContextCanceled), ErrorKind::Canceled);
}

class Tab {
 public:
  virtual ~Tab() = default;

  // Starts the browser and attaches to its tab unless that has happened already. Fails with the
  // launch error (and may be retried), or with "context canceled".
  virtual Status start() = 0;

  // Runs one DevTools command on the tab (starting the browser first if needed) and returns its
  // result object, or the browser's error. The command may take `timeout`, or, when that is 0,
  // the limit of its kind (see deadlines.h); past it the tab's context ends and the command fails
  // with "<method> timed out after N seconds".
  virtual Result<nlohmann::json> call(std::string_view method,
                                      nlohmann::json params = nlohmann::json::object(),
                                      std::chrono::milliseconds timeout = {}) = 0;

  // Sends one command to the started tab without waiting for its answer, which is dropped, for a
  // change whose outcome nothing depends on. Does nothing once the context has ended; a browser
  // that never answers it is caught by the deadline of the next call.
  virtual void post(std::string_view method, nlohmann::json params) = 0;

  // The limits the tab's work runs under.
  virtual const Deadlines& deadlines() const;

  // The id of the tab's main frame as the browser last reported it.
  virtual std::string mainFrameId() = 0;

  // Hands every event of the tab, in arrival order, to `fn` on the DevTools reader thread until
  // the subscription is dropped. `fn` must not block or call into the tab.
  virtual Subscription subscribe(std::function<void(const Event&)> fn) = 0;

  // Runs `fn` once when the tab's context ends: on another thread later, or at once if it has
  // ended already.
  virtual Subscription onDone(std::function<void()> fn) = 0;

  // True once the context has ended (then every operation fails with "context canceled").
  virtual bool ended() = 0;

  // Runs `fn` whenever the user stops the tab's load from outside the request's turn ("St", or a
  // new address while a load hangs); a load wait then ends as if its load had finished. `fn` runs
  // on the stopping request's thread and must not block.
  virtual Subscription onInterrupt(std::function<void()>) { return {}; }

  // How long none of the page's requests has been in flight (zero while one is); see
  // network_activity.h. A tab that does not watch its requests is always idle.
  virtual std::chrono::steady_clock::duration networkIdleFor() {
    return std::chrono::steady_clock::duration::max();
  }

  // With requests of the page in flight, how long none of them has been heard from; zero while
  // none is in flight (see network_activity.h). A tab that does not watch its requests never
  // waits on them.
  virtual std::chrono::steady_clock::duration networkStalledFor() {
    return std::chrono::steady_clock::duration::zero();
  }

  // How many responses, pieces of data and ends of the page's requests have come so far.
  virtual std::uint64_t networkArrivals() { return 0; }

  // The slot of browser work of the request whose turn holds the tab (turn.h), for the load wait
  // to set down while the page only waits on the network; null outside a turn. For that
  // request's own thread only.
  virtual WorkHold* workHold() { return nullptr; }

  // Waits for `d`, ending early with the context's error when the context ends.
  Status sleep(std::chrono::nanoseconds d);

  // The map path of the picture last taken of the tab's page, while nothing has moved the page
  // since; empty otherwise. A click on another map first brings that map's page back. Read and
  // set within the user's turn only.
  const std::string& shownPicture() const { return shownPicture_; }
  void setShownPicture(std::string mapPath) { shownPicture_ = std::move(mapPath); }

 private:
  std::string shownPicture_;
};

}  // namespace rvl::browser

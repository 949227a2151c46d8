#pragma once
// One browser tab of one user, in that user's browser context, attached in flat mode on the
// shared browser connection. A command that passes its deadline costs this tab only: the tab is
// marked hung and ends (every later operation fails with "context canceled"), the connection and
// every other tab go on. A navigation command that passes its deadline is different: the page is
// fine, only its server is slow, so the load is stopped and the tab stays. When the tab's target
// goes away (closed, crashed, the browser gone) the tab ends too. JavaScript dialogs are dismissed
// as they open (a "leave page?" question is accepted), since nobody could answer them.

#include <memory>
#include <mutex>
#include <string>

#include "browser/browser_host.h"
#include "browser/network_activity.h"
#include "browser/tab.h"

namespace rvl::browser {

class PageTab final : public Tab, public SessionListener {
 public:
  // Opens a new tab in the browser context `contextId` of the running browser `live`, or, when
  // `targetId` is given, takes over that existing target (a page that the user's click opened),
  // and prepares it for the actions and the capture.
  static Result<std::shared_ptr<PageTab>> open(BrowserHost& host, const BrowserHost::Live& live,
                                               const std::string& contextId,
                                               const std::string& targetId = {});
  PageTab(BrowserHost& host, std::shared_ptr<DevtoolsConnection> conn, std::string targetId,
          std::string sessionId);
  ~PageTab() override;

  Status start() override {
    if (ended()) return contextCanceled();
    return {};
  }
  Result<nlohmann::json> call(std::string_view method,
                              nlohmann::json params = nlohmann::json::object(),
                              std::chrono::milliseconds timeout = {}) override;
  void post(std::string_view method, nlohmann::json params) override;
  const Deadlines& deadlines() const override { return host_.deadlines(); }
  std::string mainFrameId() override;
  Subscription subscribe(std::function<void(const Event&)> fn) override;
  Subscription onDone(std::function<void()> fn) override;
  Subscription onInterrupt(std::function<void()> fn) override;
  bool ended() override;
  std::chrono::steady_clock::duration networkIdleFor() override { return network_.idleFor(); }
  std::chrono::steady_clock::duration networkStalledFor() override { return network_.stalledFor(); }
  std::uint64_t networkArrivals() override { return network_.arrivals(); }
  WorkHold* workHold() override;

  void handle(const Event& ev) override;
  void detached() override;

  const std::string& targetId() const { return targetId_; }
  // Whether a command passed its deadline (or the renderer crashed): the page must not be used
  // again, and its renderer must go before the user's next tab is opened.
  bool hung();

  // Stops the load under way now, from outside the request's turn: Page.stopLoading is sent
  // without waiting for its answer, and every load wait on the tab ends as if its load had
  // finished.
  void interrupt();

  // Lends the tab the slot of browser work of the request that now holds its turn, or takes it
  // back (null) before that turn ends.
  void lendWork(WorkHold* work);

  // Closes the tab's target and ends the tab. A hung page's renderer is crashed first (that runs
  // beside a spinning script), so that its process ends and no later page lands in it.
  void close();

 private:
  void markEnded();
  Status prepare();

  BrowserHost& host_;
  const std::shared_ptr<DevtoolsConnection> conn_;
  const std::string targetId_;
  const std::string sessionId_;
  std::mutex mu_;  // guards the fields below
  bool ended_ = false;
  bool hung_ = false;
  bool closed_ = false;
  std::string frameId_;
  ListenerList<Event> events_;
  ListenerList<> done_;
  ListenerList<> interrupts_;
  WorkHold* work_ = nullptr;
  NetworkActivity network_;  // its own lock
};

}  // namespace rvl::browser

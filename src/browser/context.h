#pragma once
// The two kinds of browser context. A BrowserContext holds the launch options and is the parent
// of every tab context; cancelling it cancels them all. A TabContext starts its own browser with
// its first operation and owns it: cancelling the tab stops that browser, waits for it to exit
// and removes its profile directory. When the browser goes away by itself, the tab context ends
// at once (operations fail with "context canceled"); the dead process is reaped and its profile
// removed when the context is cancelled or dropped. A browser that lets a command pass its
// deadline is taken as dead in the same way. JavaScript dialogs are dismissed as they open (a
// "leave page?" question is accepted), since nobody could answer them and they hold the tab.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/deadlines.h"
#include "browser/launch_options.h"
#include "browser/tab.h"

namespace rvl::browser {

class BrowserProcess;
class DevtoolsConnection;
class TabContext;

// How long a starting browser may take to announce its DevTools address.
inline constexpr std::chrono::seconds kLaunchTimeout{20};

class BrowserContext : public std::enable_shared_from_this<BrowserContext> {
 public:
  explicit BrowserContext(LaunchOptions options, Deadlines deadlines = {})
      : options_(std::move(options)), deadlines_(deadlines) {}

  // A new tab context that has started nothing yet.
  std::shared_ptr<TabContext> newTab();

  // Cancels every live tab context (each waits for its browser to be gone) and every later one.
  void cancel();
  bool canceled() const { return canceled_; }

  const LaunchOptions& options() const { return options_; }
  const Deadlines& deadlines() const { return deadlines_; }

 private:
  const LaunchOptions options_;
  const Deadlines deadlines_;
  std::atomic<bool> canceled_{false};
  std::mutex mu_;
  std::vector<std::weak_ptr<TabContext>> tabs_;
};

class TabContext final : public Tab {
 public:
  explicit TabContext(std::shared_ptr<BrowserContext> parent);
  ~TabContext() override;

  Status start() override;
  Result<nlohmann::json> call(std::string_view method,
                              nlohmann::json params = nlohmann::json::object(),
                              std::chrono::milliseconds timeout = {}) override;
  void post(std::string_view method, nlohmann::json params) override;
  const Deadlines& deadlines() const override { return parent_->deadlines(); }
  std::string mainFrameId() override;
  Subscription subscribe(std::function<void(const Event&)> fn) override;
  Subscription onDone(std::function<void()> fn) override;
  Status err() override;

  // Ends the context and stops its browser, waiting until it has exited and its profile
  // directory is gone. Returns at once when no browser was started. A start in progress is cut
  // short; only a browser still announcing itself is waited for, at most kLaunchTimeout and a
  // little more. Idempotent.
  void cancel();

  // The browser's process id; 0 when none was started. For diagnostics and tests.
  long browserPid();

 private:
  void markEnded();
  void onEvent(Event&& ev);
  void teardown();
  Status launch();
  Status attach(DevtoolsConnection& conn);
  std::chrono::milliseconds deadlineFor(std::string_view method) const;

  // The connection and session of a started context that has not ended, taken together under
  // the lock, so that a command goes to the browser they belong to.
  struct Session {
    std::shared_ptr<DevtoolsConnection> conn;
    std::string id;
  };
  std::optional<Session> liveSession();

  std::shared_ptr<BrowserContext> parent_;
  std::timed_mutex startMu_;  // one start at a time
  std::mutex mu_;       // guards the fields below
  bool ended_ = false;
  bool live_ = false;   // started and attached; only then does a lost connection end the context
  // conn_ and proc_ are set as soon as they exist, so that cancel can cut a start short.
  std::string sessionId_;
  std::string frameId_;
  std::shared_ptr<DevtoolsConnection> conn_;
  std::unique_ptr<BrowserProcess> proc_;
  ListenerList<Event> events_;
  ListenerList<> done_;
};

// Creates the process-wide contexts from `options` (the browser-process context and the first tab
// context) and returns their cancel operations; browserStart() with the configuration's options.
Cancels installContexts(LaunchOptions options, Deadlines deadlines = {});

}  // namespace rvl::browser

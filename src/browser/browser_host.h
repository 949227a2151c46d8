#pragma once
// The one browser process and its DevTools connection, shared by every user's tab. The browser
// starts with the first operation that needs it, and starts again when that finds it dead (gone
// by itself, or stopped because it stopped answering); the generation counts the launches, so
// that users can tell that their browser contexts went with the old process. Events of a tab's
// session go to the listener routed for that session; browser-level events (targets created) go
// to the sink. cancel() stops the browser for good.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/deadlines.h"
#include "browser/event.h"
#include "browser/launch_options.h"
#include "util/error.h"

namespace rvl::browser {

class BrowserProcess;
class DevtoolsConnection;

// Receives the events of one tab's session, on the DevTools reader thread; must not block.
class SessionListener {
 public:
  virtual ~SessionListener() = default;
  virtual void handle(const Event& ev) = 0;
  // The session is gone: its target was closed or crashed, or the browser died.
  virtual void detached() = 0;
};

class BrowserHost {
 public:
  BrowserHost(LaunchOptions options, Deadlines deadlines);
  ~BrowserHost();
  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // Browser-level events (no session), on the reader thread. Set before the first start.
  void setEventSink(std::function<void(const Event&)> sink) { sink_ = std::move(sink); }

  struct Live {
    std::shared_ptr<DevtoolsConnection> conn;
    std::uint64_t generation = 0;
    std::string profileDir;
  };
  // The running browser, started first when there is none or the last one died. Fails with the
  // launch error, or "context canceled" after cancel().
  Result<Live> ensureRunning();

  // A command to the browser itself, within the command deadline; on the running browser only.
  Result<nlohmann::json> browserCall(std::string_view method, nlohmann::json params = nlohmann::json::object());

  // Sends a command to the browser itself without waiting; does nothing when none runs. Safe on
  // the reader thread.
  void post(std::string_view method, nlohmann::json params);

  // The generation of the running browser (0 before the first).
  std::uint64_t generation();

  // Whether the browser still answers a command of its own within kProbeTimeout. When it does
  // not, it is stopped here, so that the next ensureRunning() starts a fresh one.
  bool probe();

  // Routes the events of `sessionId` to `listener` until unrouted (or the browser ends).
  void route(const std::string& sessionId, std::weak_ptr<SessionListener> listener);
  void unroute(const std::string& sessionId);

  // Stops the browser, waits until it has exited and its profile directory is gone, and makes
  // every later start fail with "context canceled". A start in progress is cut short. Idempotent.
  void cancel();
  bool canceled() const { return canceled_; }
  // Whether the browser is one RVL attached to (-b) rather than started, and so never restarts.
  bool attached() const { return !options_.devtoolsAddress.empty(); }

  // The browser's process id; 0 when none runs. For diagnostics and tests.
  long pid();
  // The running browser's profile directory; empty when none runs.
  std::string profileDir();
  const Deadlines& deadlines() const { return deadlines_; }

 private:
  Status launch();
  // Connects to the running browser at options_.devtoolsAddress instead of starting one. After a
  // failure the next attempt waits a back-off (1 s, doubling to 30 s); attempts within it fail at
  // once with the last reason.
  Status attach();
  // The browser-level WebSocket address of the running browser at `address`.
  Result<std::string> browserSocketUrl(const std::string& address);
  void onEvent(Event&& ev);
  void onClose();
  // Takes the current browser out (under mu_) for stopping outside the lock.
  struct Retired {
    std::shared_ptr<DevtoolsConnection> conn;
    std::shared_ptr<BrowserProcess> proc;
    std::map<std::string, std::weak_ptr<SessionListener>> sessions;
  };
  Retired retireLocked();
  Retired retire();
  // Closes the connection (joining its reader, so never under mu_) and stops the process.
  static void stop(Retired retired);

  const LaunchOptions options_;
  const Deadlines deadlines_;
  std::function<void(const Event&)> sink_;
  std::atomic<bool> canceled_{false};
  std::timed_mutex startMu_;  // one start or attach at a time; guards the attach fields below
  // Attaching: when the next attempt may be made, the back-off and the last failure's reason.
  std::chrono::steady_clock::time_point nextAttach_{};
  std::chrono::seconds attachBackoff_{0};
  std::string attachError_;

  std::mutex mu_;  // guards the fields below, each access short; never held while starting
  std::shared_ptr<DevtoolsConnection> conn_;
  // Shared with a start in progress, which may still ask how it ended after a cancel took it.
  std::shared_ptr<BrowserProcess> proc_;
  std::uint64_t generation_ = 0;
  std::string profileDir_;
  std::map<std::string, std::weak_ptr<SessionListener>> sessions_;
};

}  // namespace rvl::browser

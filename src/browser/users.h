#pragma once
// The proxy's users and their browser contexts. A user is a client address; each has a browser
// context of its own (cookies, storage, cache, history) with one tab, created with the user's
// first turn, so that nothing of one user's browsing reaches another. At most `maxUsers` hold a
// context at once: a new user takes the place of the one idle for longest, and a context idle
// for longer than `idle` is closed; such a user's next request gets a fresh context and is told
// so. With `maxUsers` 0 every address is the same user: one shared context and tab, as a single
// household browser. Pages that open themselves a window are closed at once; a window that the
// user's own click opens becomes the user's page. A user is whoever the front names by a key (an
// account, or a client address; see access/user_key.h). Where sessions are kept (saved_sessions.h),
// a user's cookies are saved when the context closes (idle, room, stop) and brought back into
// the user's next context.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "browser/browser_host.h"
#include "browser/page_tab.h"
#include "browser/saved_sessions.h"
#include "browser/socks_relay.h"
#include "browser/turn.h"

namespace rvl::browser {

struct UserLimits {
  std::int64_t maxUsers = 8;                       // 0: everybody shares one tab
  std::chrono::milliseconds idle{std::chrono::minutes(30)};
  std::int64_t work = 3;                           // requests working in the browser at once
};

class User {
 public:
  explicit User(std::string key) : key_(std::move(key)) {}
  const std::string& key() const { return key_; }

  TurnQueue& turns() { return turns_; }

  // The user's current tab, or null before the first turn; may have ended.
  std::shared_ptr<PageTab> tab();

  // A request of this user enters and leaves an action (whose load "St" and a new address stop).
  void actionStarted();
  void actionEnded();

  // Stops the load of the request inside an action on the user's tab (see PageTab::interrupt),
  // once that action has run for `grace`; does nothing when no action runs, or when the one that
  // ran ends within the grace (waiting at most that long for it). A load that is not hanging is
  // left to finish: a page stopped after its first bytes and before its first paint is never
  // drawn, and the stopped request's screenshot of it would wait until its deadline.
  void interruptLoad(std::chrono::milliseconds grace);

 private:
  friend class Users;
  const std::string key_;
  TurnQueue turns_;
  std::mutex actionMu_;  // guards the three fields below
  std::condition_variable actionEnd_;
  int acting_ = 0;
  std::uint64_t actionsStarted_ = 0;
  std::chrono::steady_clock::time_point actionStart_;
  std::mutex mu_;  // guards the fields below
  std::string contextId_;
  std::uint64_t generation_ = 0;  // of the browser the context lives in
  std::shared_ptr<PageTab> tab_;
  bool opening_ = false;          // a tab of the user is being opened
  bool acceptPopup_ = false;      // a click or key of the user is running
  std::string popup_;             // the window that click opened
  // Under the registry's lock:
  std::chrono::steady_clock::time_point lastUsed_;
  int holders_ = 0;               // requests that hold or wait for a turn
};

class Users {
 public:
  // Every context made goes out through `relay` (see socks_relay.h); without one, directly.
  Users(LaunchOptions options, Deadlines deadlines, UserLimits limits, std::unique_ptr<SocksRelay> relay = nullptr);
  ~Users();
  Users(const Users&) = delete;
  Users& operator=(const Users&) = delete;

  const Deadlines& deadlines() const { return host_.deadlines(); }
  // Whether every address is a user of its own (else all share one tab).
  bool perAddress() const { return limits_.maxUsers > 0; }
  WorkSlots& work() { return work_; }
  BrowserHost& host() { return host_; }

  // Keeps the users' cookies in `sessions` from now on. Call before serving.
  void keepSessions(std::unique_ptr<SavedSessions> sessions) { sessions_ = std::move(sessions); }

  // The user named `key` (everybody is the one user when maxUsers is 0), marked as in use until
  // leave(). When the user's earlier context was closed, `notice` says so. A new user beyond the
  // cap takes the place of the one idle for longest.
  std::shared_ptr<User> enter(const std::string& key, std::string& notice);
  void leave(User& user);

  // The user's live tab, within the user's turn: starts the browser (again, when it died) and
  // opens the user's context and tab as needed. A hung tab's renderer ends before its
  // replacement opens. When the browser was restarted since the user's last turn, `notice` says
  // that the cookies are gone.
  Result<std::shared_ptr<PageTab>> tabFor(User& user, std::string& notice);

  // Within the user's turn, around a click or key: a window that the page opens meanwhile becomes
  // the user's page when the action ends (followPopup); at other times such windows are closed.
  void expectPopup(User& user, bool on);
  // Makes the window the last click opened (if any) the user's page, once it has loaded, and
  // closes the tab it came from. Returns whether there was one.
  Result<bool> followPopup(User& user);

  // After a tab missed a deadline: whether the browser itself still answers. One that does not is
  // stopped, so that the next turn starts a new one.
  bool probe() { return host_.probe(); }
  // True once cancel() has begun: RVL is stopping.
  bool stopping() {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  // Whether the relay refused a connection to `host` and `port` within the last minute.
  bool refusedRecently(std::string_view host, std::uint16_t port) const {
    return relay_ && relay_->refusedRecently(host, port);
  }
  // How the relay's last connection to `host` failed, in the browser's words; empty: it did not.
  std::string failureFor(std::string_view host, std::uint16_t port) const {
    return relay_ ? relay_->failureFor(host, port) : std::string();
  }
  // Whether the relay refused any connection since `when`.
  bool refusedSince(std::chrono::steady_clock::time_point when) const { return relay_ && relay_->refusedSince(when); }

  // Ends the context of the user named `key` at once, without saving it, and deletes what is kept
  // of the user. Returns whether there was anything to end or delete.
  bool forget(const std::string& key);

  // Saves every user's cookies (the first time only), closes every context and stops the browser
  // for good.
  void cancel();

 private:
  void onBrowserEvent(const Event& ev);
  void closeContext(const std::string& contextId, std::uint64_t generation, std::shared_ptr<PageTab> tab);
  // Saves the cookies of the context for the user `key`, where sessions are kept; false when not
  // saved (logged).
  bool saveSession(const std::string& key, const std::string& contextId, std::uint64_t generation);
  // Brings back into the new context what is kept of the user, and says so in `notice`.
  void restoreSession(const std::string& key, const std::string& contextId, DevtoolsConnection& conn, std::string& notice);
  void retire(User& user, const char* why);
  void sweepLoop();

  const std::unique_ptr<SocksRelay> relay_;  // outlives the browser that uses it
  std::unique_ptr<SavedSessions> sessions_;  // null: nothing is kept; set before serving
  BrowserHost host_;
  const UserLimits limits_;
  WorkSlots work_;
  std::mutex mu_;  // guards the fields below
  std::map<std::string, std::shared_ptr<User>> users_;
  // Addresses whose context was closed, with why, for the one-line notice; bounded.
  std::map<std::string, std::string> closed_;
  std::deque<std::string> closedOrder_;
  bool stopping_ = false;
  std::condition_variable sweepCv_;
  std::thread sweeper_;
};

// The idle limit from RVL_USER_IDLE when set to a duration (tests shorten it), else `fallback`.
std::chrono::milliseconds userIdleFromEnvironment(std::chrono::milliseconds fallback);

}  // namespace rvl::browser

#include "browser/users.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "browser/deadlines.h"
#include "browser/devtools.h"
#include "ui/texts.h"
#include "util/duration.h"
#include "util/log.h"
#include "util/thread_entry.h"

namespace rvl::browser {

using nlohmann::json;

namespace {

// How many closed addresses are remembered for their notice.
constexpr std::size_t kClosedRemembered = 4096;
// How often a window that the user's click opened is asked whether it has loaded: often enough
// that its page shows soon after, seldom enough not to keep the browser busy with the asking.
constexpr std::chrono::milliseconds kPopupLoadPoll{100};
// The longest pause between two sweeps for idle users: a short idle limit sweeps at half of it,
// so that a user is gone soon after it passes; a long one still sweeps every half minute.
constexpr std::chrono::seconds kLongestSweepInterval{30};

std::string textOf(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Marks a flag of the user for the life of a scope.
class ScopedFlag {
 public:
  ScopedFlag(std::mutex& mu, bool& flag) : mu_(mu), flag_(flag) { set(true); }
  ~ScopedFlag() { set(false); }

 private:
  void set(bool on) {
    std::lock_guard lock(mu_);
    flag_ = on;
  }
  std::mutex& mu_;
  bool& flag_;
};

}  // namespace

std::chrono::milliseconds userIdleFromEnvironment(std::chrono::milliseconds fallback) {
  const char* text = std::getenv("RVL_USER_IDLE");
  if (text == nullptr || *text == '\0') return fallback;
  auto parsed = parseDuration(text);
  if (!parsed || parsed->count() <= 0) {
    RVL_LOG("Ignoring RVL_USER_IDLE={}: not a positive duration", text);
    return fallback;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(*parsed);
}

std::shared_ptr<PageTab> User::tab() {
  std::lock_guard lock(mu_);
  return tab_;
}

void User::actionStarted() {
  std::lock_guard lock(actionMu_);
  ++acting_;
  ++actionsStarted_;
  actionStart_ = std::chrono::steady_clock::now();
}

void User::actionEnded() {
  {
    std::lock_guard lock(actionMu_);
    --acting_;
  }
  actionEnd_.notify_all();
}

void User::interruptLoad(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(actionMu_);
    if (acting_ == 0) return;
    const std::uint64_t seen = actionsStarted_;
    const bool ended = actionEnd_.wait_until(lock, actionStart_ + grace, [&] {
      return acting_ == 0 || actionsStarted_ != seen;
    });
    if (ended) return;
  }
  if (auto t = tab()) t->interrupt();
}

Users::Users(LaunchOptions options, Deadlines deadlines, UserLimits limits, std::unique_ptr<SocksRelay> relay)
    : relay_(std::move(relay)), host_(std::move(options), deadlines), limits_(limits), work_(limits.work) {
  host_.setEventSink([this](const Event& ev) { onBrowserEvent(ev); });
  // A sweep that fails (no memory for its list, say) is logged and the sweeper goes on: it waits
  // its interval before each sweep.
  if (limits_.maxUsers > 0) {
    sweeper_ = std::thread([this] {
      while (!runGuarded("The idle users' sweeper", [this] { sweepLoop(); })) {
      }
    });
  }
}

Users::~Users() { cancel(); }

std::shared_ptr<User> Users::enter(const std::string& userKey, std::string& notice) {
  const std::string key = limits_.maxUsers > 0 ? userKey : std::string();
  std::shared_ptr<User> user;
  std::shared_ptr<User> evicted;
  {
    std::lock_guard lock(mu_);
    if (auto it = users_.find(key); it != users_.end()) {
      user = it->second;
    } else {
      if (limits_.maxUsers > 0 && static_cast<std::int64_t>(users_.size()) >= limits_.maxUsers) {
        // The user idle for longest gives way; users in the middle of a request are left alone,
        // so with all of them busy the cap is passed until one is idle.
        for (auto& [k, u] : users_) {
          if (u->holders_ > 0) continue;
          if (!evicted || u->lastUsed_ < evicted->lastUsed_) evicted = u;
        }
        if (evicted) users_.erase(evicted->key());
      }
      user = std::make_shared<User>(key);
      users_[key] = user;
      if (auto closed = closed_.find(key); closed != closed_.end()) {
        notice = closed->second;
        closed_.erase(closed);
      }
    }
    ++user->holders_;
    user->lastUsed_ = std::chrono::steady_clock::now();
  }
  if (evicted) retire(*evicted, "to make room for another user");
  return user;
}

void Users::leave(User& user) {
  std::lock_guard lock(mu_);
  --user.holders_;
  user.lastUsed_ = std::chrono::steady_clock::now();
}

// Closes a user's context that has left the registry, and remembers to tell them.
void Users::retire(User& user, const char* why) {
  std::string contextId;
  std::uint64_t generation;
  std::shared_ptr<PageTab> tab;
  {
    std::lock_guard lock(user.mu_);
    contextId = std::exchange(user.contextId_, "");
    generation = user.generation_;
    tab = std::exchange(user.tab_, nullptr);
  }
  // Its cookies come back with the user's next context.
  const bool saved = !contextId.empty() && saveSession(user.key(), contextId, generation);
  {
    std::lock_guard lock(mu_);
    if (!contextId.empty() && !users_.contains(user.key())) {
      if (closed_.size() >= kClosedRemembered && !closedOrder_.empty()) {
        closed_.erase(closedOrder_.front());
        closedOrder_.pop_front();
      }
      closed_[user.key()] = saved ? fmt::format("Your earlier browser session was closed {}.", why)
                                  : fmt::format("Your earlier browser session was closed {}; this is a new one.", why);
      closedOrder_.push_back(user.key());
    }
  }
  RVL_LOG("{} Closing browser context {}", user.key(), why);
  closeContext(contextId, generation, std::move(tab));
}

void Users::closeContext(const std::string& contextId, std::uint64_t generation, std::shared_ptr<PageTab> tab) {
  if (tab) tab->detached();
  // A context of an earlier browser went with it.
  if (contextId.empty() || generation != host_.generation()) return;
  // Disposing of the context closes every target in it, popups included.
  if (auto r = host_.browserCall("Target.disposeBrowserContext", {{"browserContextId", contextId}}); !r) {
    RVL_LOG("Closing browser context: {}", r.error().message);
  }
}

bool Users::saveSession(const std::string& key, const std::string& contextId, std::uint64_t generation) {
  if (!sessions_ || contextId.empty() || generation != host_.generation()) return false;
  auto cookies = host_.browserCall("Storage.getCookies", {{"browserContextId", contextId}});
  if (!cookies) {
    RVL_LOG("{} Saving the session: the browser gave no cookies: {}", key, cookies.error().message);
    return false;
  }
  if (auto saved = sessions_->save(key, cookies->value("cookies", json::array())); !saved) {
    RVL_LOG("{} Saving the session: {}", key, saved.error().message);
    return false;
  }
  return true;
}

void Users::restoreSession(const std::string& key, const std::string& contextId, DevtoolsConnection& conn,
                           std::string& notice) {
  if (!sessions_) return;
  auto kept = sessions_->load(key);
  std::string_view said;
  if (!kept) {
    said = text::kSessionUnreadable;
  } else if (*kept && !(*kept)->empty()) {
    auto set = conn.call("", "Storage.setCookies", {{"cookies", **kept}, {"browserContextId", contextId}},
                         host_.deadlines().command);
    if (!set) {
      RVL_LOG("{} Bringing back the session: {}", key, set.error().message);
      return;
    }
    RVL_LOG("{} Brought back {} cookie(s) of the last session", key, (*kept)->size());
    // Cookies back, logins with them: only the pages' history is gone with the browser.
    said = notice == text::kBrowserRestarted ? text::kBrowserRestartedSessionBack : text::kSessionBroughtBack;
    notice.clear();
  }
  if (said.empty()) return;
  if (!notice.empty()) notice += "<BR>\n";
  notice += said;
}

Result<std::shared_ptr<PageTab>> Users::tabFor(User& user, std::string& notice) {
  RVL_TRY(live, host_.ensureRunning());
  std::shared_ptr<PageTab> old;
  std::string contextId;
  {
    std::lock_guard lock(user.mu_);
    if (user.generation_ == live.generation && user.tab_ && !user.tab_->ended()) return user.tab_;
    if (user.generation_ != live.generation) {
      // The context (and its tab) went with the browser it lived in.
      if (!user.contextId_.empty()) notice = text::kBrowserRestarted;
      user.contextId_.clear();
      user.tab_.reset();
      user.generation_ = live.generation;
    }
    old = std::exchange(user.tab_, nullptr);
    contextId = user.contextId_;
  }
  ScopedFlag opening(user.mu_, user.opening_);
  // A hung page's renderer ends before the user's next page could land in it.
  if (old) old->close();
  if (contextId.empty()) {
    nlohmann::json params = {{"disposeOnDetach", false}};
    if (relay_) {
      // "<-loopback>" takes back the browser's own rule that loopback addresses never go through
      // a proxy: they are the first the relay must see.
      params["proxyServer"] = relay_->proxyAddress();
      params["proxyBypassList"] = "<-loopback>";
    }
    RVL_TRY(created, live.conn->call("", "Target.createBrowserContext", std::move(params),
                                     std::max<std::chrono::milliseconds>(host_.deadlines().command, kLaunchTimeout)));
    contextId = textOf(created, "browserContextId");
    if (contextId.empty()) return fail("the browser made no context");
    {
      std::lock_guard lock(user.mu_);
      user.contextId_ = contextId;
    }
    restoreSession(user.key(), contextId, *live.conn, notice);
  }
  RVL_TRY(tab, PageTab::open(host_, live, contextId));
  std::lock_guard lock(user.mu_);
  user.tab_ = tab;
  return tab;
}

void Users::expectPopup(User& user, bool on) {
  std::lock_guard lock(user.mu_);
  user.acceptPopup_ = on;
  if (on) user.popup_.clear();
}

Result<bool> Users::followPopup(User& user) {
  std::string target;
  std::string contextId;
  std::shared_ptr<PageTab> old;
  {
    std::lock_guard lock(user.mu_);
    target = std::exchange(user.popup_, "");
    contextId = user.contextId_;
    old = user.tab_;
  }
  if (target.empty()) return false;
  RVL_TRY(live, host_.ensureRunning());
  RVL_TRY(tab, PageTab::open(host_, live, contextId, target));
  // The window may still be loading its page; it is shown once it has (or at the load limit).
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + host_.deadlines().load;
  while (std::chrono::steady_clock::now() < until) {
    auto r = tab->call("Runtime.evaluate", {{"expression", "document.readyState + ' ' + location.href"},
                                            {"returnByValue", true}});
    if (!r) break;
    std::string state = textOf((*r).value("result", json::object()), "value");
    bool blank = state.ends_with(" about:blank");
    if (state.starts_with("complete ") && !blank) break;
    if (blank && std::chrono::steady_clock::now() - start > kBlankPopupWait) break;
    std::this_thread::sleep_for(kPopupLoadPoll);
  }
  {
    std::lock_guard lock(user.mu_);
    user.tab_ = tab;
  }
  // The page the click came from is closed: the user sees one page at a time.
  if (old) old->close();
  return true;
}

// Runs on the DevTools reader thread: must not wait for the browser.
void Users::onBrowserEvent(const Event& ev) {
  if (ev.method != "Target.targetCreated") return;
  const json& info = ev.params.is_object() ? ev.params.value("targetInfo", json::object()) : json::object();
  if (textOf(info, "type") != "page") return;
  std::string contextId = textOf(info, "browserContextId");
  std::string targetId = textOf(info, "targetId");
  if (contextId.empty() || targetId.empty()) return;
  std::shared_ptr<User> owner;
  {
    std::lock_guard lock(mu_);
    for (auto& [key, u] : users_) {
      std::lock_guard userLock(u->mu_);
      if (u->contextId_ == contextId) {
        owner = u;
        break;
      }
    }
  }
  if (!owner) return;
  {
    std::lock_guard lock(owner->mu_);
    if (owner->opening_ || (owner->tab_ && owner->tab_->targetId() == targetId)) return;
    if (owner->acceptPopup_ && owner->popup_.empty()) {
      owner->popup_ = targetId;
      return;
    }
  }
  RVL_LOG("{} Closing a window that a page opened by itself", owner->key());
  host_.post("Target.closeTarget", {{"targetId", targetId}});
}

void Users::sweepLoop() {
  const auto every = std::min<std::chrono::milliseconds>(limits_.idle / 2, kLongestSweepInterval);
  std::unique_lock lock(mu_);
  while (!stopping_) {
    sweepCv_.wait_for(lock, every);
    if (stopping_) break;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<User>> idle;
    for (auto it = users_.begin(); it != users_.end();) {
      if (it->second->holders_ == 0 && now - it->second->lastUsed_ > limits_.idle) {
        idle.push_back(it->second);
        it = users_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    const std::string why = fmt::format("after {} without use", formatDuration(limits_.idle));
    for (auto& u : idle) retire(*u, why.c_str());
    lock.lock();
  }
}

bool Users::forget(const std::string& key) {
  std::shared_ptr<User> user;
  {
    std::lock_guard lock(mu_);
    if (auto it = users_.find(key); it != users_.end()) {
      user = it->second;
      users_.erase(it);
    }
    closed_.erase(key);
  }
  bool had = false;
  if (user) {
    std::string contextId;
    std::uint64_t generation;
    std::shared_ptr<PageTab> tab;
    {
      std::lock_guard lock(user->mu_);
      contextId = std::exchange(user->contextId_, "");
      generation = user->generation_;
      tab = std::exchange(user->tab_, nullptr);
    }
    had = !contextId.empty();
    RVL_LOG("{} Ending the browser context: the user asked to be forgotten", key);
    closeContext(contextId, generation, std::move(tab));
  }
  if (sessions_ && sessions_->forget(key)) {
    RVL_LOG("{} Deleted the saved session", key);
    had = true;
  }
  return had;
}

void Users::cancel() {
  std::vector<std::shared_ptr<User>> live;
  {
    std::lock_guard lock(mu_);
    if (!stopping_) {
      for (auto& [key, u] : users_) live.push_back(u);
    }
    stopping_ = true;
  }
  // Before the browser goes, while it still answers: what each user had comes back after a restart.
  for (auto& u : live) {
    std::string contextId;
    std::uint64_t generation;
    {
      std::lock_guard lock(u->mu_);
      contextId = u->contextId_;
      generation = u->generation_;
    }
    if (saveSession(u->key(), contextId, generation)) RVL_LOG("{} Saved the session", u->key());
  }
  sweepCv_.notify_all();
  // The browser goes first, so that a sweep closing a context does not wait for it.
  host_.cancel();
  if (sweeper_.joinable() && sweeper_.get_id() != std::this_thread::get_id()) sweeper_.join();
}

}  // namespace rvl::browser

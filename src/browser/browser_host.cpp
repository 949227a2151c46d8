#include "browser/browser_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "browser/devtools.h"
#include "browser/process.h"
#include "browser/profile_preferences.h"
#include "browser/tab.h"
#include "util/http_client.h"
#include "util/log.h"

namespace rvl::browser {

using nlohmann::json;

// The back-off between attempts to attach to a browser elsewhere: it starts at a second, so that
// a browser being restarted is found again soon, and doubles up to half a minute, so that one that
// stays away costs a failed connection only now and then.
constexpr std::chrono::seconds kFirstAttachBackoff{1};
constexpr std::chrono::seconds kLongestAttachBackoff{30};

BrowserHost::BrowserHost(LaunchOptions options, Deadlines deadlines)
    : options_(std::move(options)), deadlines_(deadlines) {}

BrowserHost::~BrowserHost() { cancel(); }

Result<BrowserHost::Live> BrowserHost::ensureRunning() {
  std::unique_lock starting(startMu_, std::defer_lock);
  // A start waits for another one in progress, which is itself bounded by the launch limit.
  if (!starting.try_lock_for(deadlines_.startWait())) {
    return fail("the browser is still starting");
  }
  Retired dead;
  {
    std::lock_guard lock(mu_);
    if (canceled_) return contextCanceled();
    if (conn_ && conn_->open()) return Live{conn_, generation_, profileDir_};
    if (conn_ || proc_) {
      RVL_LOG("{}", options_.devtoolsAddress.empty() ? "The browser has gone; starting a new one"
                                                      : "The browser connection was lost; attaching again");
      dead = retireLocked();
    }
  }
  // The dead process is reaped and its profile removed before the new one starts.
  stop(std::move(dead));
  if (Status st = launch(); !st) {
    stop(retire());
    return errorOf(st);
  }
  std::lock_guard lock(mu_);
  if (canceled_ || !conn_) return contextCanceled();
  return Live{conn_, generation_, profileDir_};
}

// The browser speaks DevTools on a pipe, so it listens on no port: a page it loads cannot reach
// its control channel. It is up once it answers its first command, within kLaunchTimeout; one
// that dies first is reported with how it ended and its last lines of output. proc_ and conn_ are
// set as soon as they exist, so that cancel() can cut the start short.
Status BrowserHost::launch() {
  if (!options_.devtoolsAddress.empty()) return attach();
  RVL_TRY(dir, makeProfileDir());
  // Without them pages are still shown, only an undeclared UTF-8 page reads wrong: not worth
  // failing the start for.
  if (Status prefs = writeProfilePreferences(dir); !prefs) {
    RVL_LOG("The browser starts with its own default encoding: {}", prefs.error().message);
  }
  std::string exe = options_.execPath.empty() ? findBrowser() : options_.execPath;
  RVL_TRY(started, startBrowser(exe, options_.arguments(dir), dir));
  std::shared_ptr<BrowserProcess> proc = std::move(started);
  {
    std::lock_guard lock(mu_);
    if (canceled_) return contextCanceled();  // the process stops as `proc` goes
    proc_ = proc;
    profileDir_ = dir;
  }
  // A cancel from here on stops the process, which closes the pipe ends not yet taken.
  DevtoolsPipe pipe = proc->takePipe();
  auto conn = DevtoolsConnection::overPipe(
      pipe.toBrowser, pipe.fromBrowser, [this](Event&& ev) { onEvent(std::move(ev)); }, [this] { onClose(); });
  if (!conn) return canceled_ ? contextCanceled() : errorOf(conn);
  std::shared_ptr<DevtoolsConnection> shared = std::move(*conn);
  {
    std::lock_guard lock(mu_);
    if (canceled_) return contextCanceled();
    conn_ = shared;
    ++generation_;
  }
  // Targets that pages open by themselves are reported, so that popups can be dealt with.
  auto first = shared->call("", "Target.setDiscoverTargets", {{"discover", true}}, kLaunchTimeout);
  if (first) return {};
  if (canceled_) return contextCanceled();
  if (auto end = proc->ended(kEndAtStartWait)) {
    std::string text = fmt::format("browser exited at start ({})", end->how);
    if (!end->lastLines.empty()) text += ": " + end->lastLines;
    return fail(std::move(text));
  }
  if (first.error().timedOut()) {
    return fail(fmt::format("browser did not answer within {} seconds", kLaunchTimeout.count()), ErrorKind::TimedOut);
  }
  return errorOf(first);
}

Result<std::string> BrowserHost::browserSocketUrl(const std::string& address) {
  if (address.starts_with("ws://")) return address;
  httpc::GetOptions get;
  get.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadlines_.command);
  get.maxBytes = 1 << 20;
  RVL_TRY(version, httpc::get(address + (address.ends_with('/') ? "" : "/") + "json/version", get));
  if (version.status != 200) return fail(fmt::format("{} answered status {}", address, version.status));
  json reply = json::parse(version.body, nullptr, false);
  if (!reply.is_object() || !reply.contains("webSocketDebuggerUrl") || !reply["webSocketDebuggerUrl"].is_string()) {
    return fail(fmt::format("{} does not tell its DevTools WebSocket address", address));
  }
  return reply["webSocketDebuggerUrl"].get<std::string>();
}

// A browser somewhere else (another machine, a container) is never started, killed or restarted
// here: a lost connection is made again, no more often than the back-off allows.
Status BrowserHost::attach() {
  const std::string& address = options_.devtoolsAddress;
  auto now = std::chrono::steady_clock::now();
  if (now < nextAttach_) {
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(nextAttach_ - now).count() + 1;
    return fail(fmt::format("the browser at {} cannot be reached ({}); trying again in {} s", address, attachError_, wait));
  }
  auto failed = [&](const Error& e) -> Status {
    attachBackoff_ = std::min<std::chrono::seconds>(std::max<std::chrono::seconds>(attachBackoff_ * 2, kFirstAttachBackoff),
                                                    kLongestAttachBackoff);
    nextAttach_ = std::chrono::steady_clock::now() + attachBackoff_;
    attachError_ = e.message;
    RVL_LOG("Cannot attach to the browser at {}: {}; next try in {} s", address, e.message, attachBackoff_.count());
    return failPrefixed(fmt::format("the browser at {} cannot be reached: ", address), e);
  };
  auto url = browserSocketUrl(address);
  if (!url) return failed(url.error());
  auto conn = DevtoolsConnection::connect(
      *url, [this](Event&& ev) { onEvent(std::move(ev)); }, [this] { onClose(); }, deadlines_.command);
  if (!conn) return failed(conn.error());
  std::shared_ptr<DevtoolsConnection> shared = std::move(*conn);
  {
    std::lock_guard lock(mu_);
    if (canceled_) return contextCanceled();
    conn_ = shared;
    ++generation_;
  }
  attachBackoff_ = std::chrono::seconds::zero();
  RVL_LOG("Attached to the browser at {}", address);
  RVL_TRY_STATUS(shared->call("", "Target.setDiscoverTargets", {{"discover", true}}, deadlines_.command));
  return {};
}

Result<json> BrowserHost::browserCall(std::string_view method, json params) {
  std::shared_ptr<DevtoolsConnection> conn;
  {
    std::lock_guard lock(mu_);
    conn = conn_;
  }
  if (!conn) return contextCanceled();
  return conn->call("", method, std::move(params), deadlines_.command);
}

void BrowserHost::post(std::string_view method, json params) {
  std::shared_ptr<DevtoolsConnection> conn;
  {
    std::lock_guard lock(mu_);
    conn = conn_;
  }
  if (conn) conn->send("", method, std::move(params));
}

std::uint64_t BrowserHost::generation() {
  std::lock_guard lock(mu_);
  return generation_;
}

bool BrowserHost::probe() {
  std::shared_ptr<DevtoolsConnection> conn;
  {
    std::lock_guard lock(mu_);
    conn = conn_;
  }
  if (!conn) return false;
  if (conn->call("", "Browser.getVersion", json::object(), kProbeTimeout)) return true;
  RVL_LOG("{}", options_.devtoolsAddress.empty() ? "The browser does not answer; stopping it"
                                                  : "The browser does not answer; leaving it");
  Retired dead;
  {
    std::lock_guard lock(mu_);
    if (conn_ == conn) dead = retireLocked();
  }
  stop(std::move(dead));
  return false;
}

void BrowserHost::route(const std::string& sessionId, std::weak_ptr<SessionListener> listener) {
  std::lock_guard lock(mu_);
  sessions_[sessionId] = std::move(listener);
}

void BrowserHost::unroute(const std::string& sessionId) {
  std::lock_guard lock(mu_);
  sessions_.erase(sessionId);
}

void BrowserHost::onEvent(Event&& ev) {
  std::string session = ev.sessionId;
  // A session's own end is told by the browser, outside the session.
  bool detached = session.empty() && ev.method == "Target.detachedFromTarget";
  if (detached) session = ev.params.value("sessionId", "");
  if (session.empty()) {
    if (sink_) sink_(ev);
    return;
  }
  std::shared_ptr<SessionListener> listener;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return;
    listener = it->second.lock();
  }
  if (!listener) return;
  if (detached) listener->detached();
  else listener->handle(ev);
}

// The connection ended: every tab of this browser is gone with it. Runs on the reader thread.
void BrowserHost::onClose() {
  // A browser that died or went away; the next request starts or attaches to another one.
  if (!canceled_) RVL_LOG("The DevTools connection to the browser has ended");
  std::map<std::string, std::weak_ptr<SessionListener>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions.swap(sessions_);
  }
  for (auto& [id, weak] : sessions) {
    if (auto listener = weak.lock()) listener->detached();
  }
}

BrowserHost::Retired BrowserHost::retire() {
  std::lock_guard lock(mu_);
  return retireLocked();
}

BrowserHost::Retired BrowserHost::retireLocked() {
  Retired r;
  r.conn = std::move(conn_);
  r.proc = std::move(proc_);
  r.sessions.swap(sessions_);
  return r;
}

void BrowserHost::stop(Retired retired) {
  if (retired.conn) retired.conn->close();
  if (retired.proc) retired.proc->stop();
  for (auto& [id, weak] : retired.sessions) {
    if (auto listener = weak.lock()) listener->detached();
  }
}

void BrowserHost::cancel() {
  canceled_ = true;
  stop(retire());
  // A start in progress notices the cancel at its next step and leaves its process to be
  // stopped here.
  std::unique_lock starting(startMu_, std::defer_lock);
  if (!starting.try_lock_for(kCancelWaitsForStart)) {
    RVL_LOG("Browser start still running; it stops its browser itself when it ends");
    return;
  }
  stop(retire());
}

std::string BrowserHost::profileDir() {
  std::lock_guard lock(mu_);
  return proc_ ? profileDir_ : std::string();
}

long BrowserHost::pid() {
  std::lock_guard lock(mu_);
  return proc_ ? proc_->pid() : 0;
}

}  // namespace rvl::browser

#include "browser/context.h"

#include <thread>

#include <fmt/format.h>

#include "browser/devtools.h"
#include "browser/downloads.h"
#include "browser/process.h"
#include "util/log.h"
#include "util/quote.h"

namespace rvl::browser {

using nlohmann::json;

std::shared_ptr<TabContext> BrowserContext::newTab() {
  auto tab = std::make_shared<TabContext>(shared_from_this());
  std::lock_guard lock(mu_);
  std::erase_if(tabs_, [](const std::weak_ptr<TabContext>& t) { return t.expired(); });
  tabs_.push_back(tab);
  return tab;
}

void BrowserContext::cancel() {
  canceled_ = true;
  std::vector<std::weak_ptr<TabContext>> tabs;
  {
    std::lock_guard lock(mu_);
    tabs = tabs_;
  }
  for (auto& weak : tabs) {
    if (auto tab = weak.lock()) tab->cancel();
  }
}

TabContext::TabContext(std::shared_ptr<BrowserContext> parent) : parent_(std::move(parent)) {}

TabContext::~TabContext() { teardown(); }

Status TabContext::start() {
  std::lock_guard starting(startMu_);
  {
    std::lock_guard lock(mu_);
    if (ended_) return fail(kContextCanceled);
    if (live_) return {};
  }
  if (parent_->canceled()) {
    markEnded();
    return fail(kContextCanceled);
  }
  Status st = launch();
  if (!st) teardown();  // a failed start leaves nothing behind and may be tried again
  return st;
}

// Every step is bounded: the announcement by kLaunchTimeout, the connection and each attaching
// command by the command deadline.
Status TabContext::launch() {
  const LaunchOptions& options = parent_->options();
  auto dir = makeProfileDir();
  if (!dir) return std::unexpected(dir.error());
  std::string exe = options.execPath.empty() ? findBrowser() : options.execPath;
  auto proc = startBrowser(exe, options.arguments(*dir), *dir, kLaunchTimeout);
  if (!proc) return std::unexpected(proc.error());
  std::string url = (*proc)->devtoolsUrl();
  {
    std::lock_guard lock(mu_);
    if (ended_) return fail(kContextCanceled);  // the process stops as `proc` goes
    proc_ = std::move(*proc);
  }

  auto conn = DevtoolsConnection::connect(
      url, [this](Event&& ev) { onEvent(std::move(ev)); },
      [this] {
        bool live;
        {
          std::lock_guard lock(mu_);
          live = live_;
        }
        if (live) markEnded();
      },
      deadlines().command);
  if (!conn) return std::unexpected(conn.error());
  std::shared_ptr<DevtoolsConnection> shared = std::move(*conn);
  {
    std::lock_guard lock(mu_);
    if (ended_) {
      shared->close();
      return fail(kContextCanceled);
    }
    conn_ = shared;
  }

  if (auto st = attach(*shared); !st) return st;
  std::string session;
  {
    std::lock_guard lock(mu_);
    session = sessionId_;
  }
  if (auto st = enableDownloads(*shared, session, downloadFolder(*dir), deadlines().command); !st) {
    return st;
  }
  std::lock_guard lock(mu_);
  if (ended_) return fail(kContextCanceled);
  live_ = true;
  return {};
}

// Finds the browser's first page tab, attaches to it in flat mode and enables what the actions
// and the capture rely on.
Status TabContext::attach(DevtoolsConnection& conn) {
  const std::chrono::milliseconds deadline = deadlines().command;
  std::string targetId;
  // The start page's tab may appear a moment after the DevTools address.
  for (int tries = 0; tries < 100 && targetId.empty(); ++tries) {
    auto targets = conn.call("", "Target.getTargets", json::object(), deadline);
    if (!targets) return std::unexpected(targets.error());
    for (const json& t : targets->value("targetInfos", json::array())) {
      if (t.value("type", "") == "page") {
        targetId = t.value("targetId", "");
        break;
      }
    }
    if (targetId.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (targetId.empty()) {
    auto created = conn.call("", "Target.createTarget", {{"url", "about:blank"}}, deadline);
    if (!created) return std::unexpected(created.error());
    targetId = created->value("targetId", "");
  }
  auto attached = conn.call("", "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}},
                            deadline);
  if (!attached) return std::unexpected(attached.error());
  std::string session = attached->value("sessionId", "");
  if (session.empty()) return fail("the browser attached to no tab");
  {
    std::lock_guard lock(mu_);
    sessionId_ = session;
  }
  for (const char* method : {"Page.enable", "Network.enable", "Runtime.enable", "DOM.enable"}) {
    if (auto r = conn.call(session, method, json::object(), deadline); !r) return std::unexpected(r.error());
  }
  if (auto r = conn.call(session, "Page.setLifecycleEventsEnabled", {{"enabled", true}}, deadline);
      !r) {
    return std::unexpected(r.error());
  }
  auto tree = conn.call(session, "Page.getFrameTree", json::object(), deadline);
  if (!tree) return std::unexpected(tree.error());
  std::lock_guard lock(mu_);
  frameId_ = (*tree)["frameTree"]["frame"].value("id", "");
  return {};
}

Result<json> TabContext::call(std::string_view method, json params,
                              std::chrono::milliseconds timeout) {
  if (auto st = start(); !st) return std::unexpected(st.error());
  auto live = liveSession();
  if (!live) return fail(kContextCanceled);
  const std::shared_ptr<DevtoolsConnection>& conn = live->conn;
  if (timeout.count() <= 0) timeout = deadlineFor(method);
  bool timedOut = false;
  auto result = conn->call(live->id, method, std::move(params), timeout, &timedOut);
  if (result) return result;
  if (timedOut) RVL_LOG("Browser not answering: {}", result.error().message);
  // A lost connection (the browser gone, or this or another command timed out, which closes it)
  // ends the context; the close handler does the same, but may run a moment later.
  if (!conn->open()) markEnded();
  if (timedOut) return result;
  if (!err()) return fail(kContextCanceled);
  return result;
}

void TabContext::post(std::string_view method, json params) {
  if (auto live = liveSession()) live->conn->send(live->id, method, std::move(params));
}

std::optional<TabContext::Session> TabContext::liveSession() {
  std::lock_guard lock(mu_);
  if (ended_ || !live_) return std::nullopt;
  return Session{conn_, sessionId_};
}

// A navigation command is answered only once the server has answered, so it gets the load limit.
std::chrono::milliseconds TabContext::deadlineFor(std::string_view method) const {
  const Deadlines& d = deadlines();
  if (method == "Page.navigate" || method == "Page.reload" || method == "Page.navigateToHistoryEntry") {
    return d.load;
  }
  if (method == "Page.captureScreenshot") return d.screenshot;
  return d.command;
}

std::string TabContext::mainFrameId() {
  std::lock_guard lock(mu_);
  return frameId_;
}

Subscription TabContext::subscribe(std::function<void(const Event&)> fn) {
  return events_.add(std::move(fn));
}

Subscription TabContext::onDone(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!ended_) return done_.add(std::move(fn));
  }
  fn();
  return {};
}

Status TabContext::err() {
  std::lock_guard lock(mu_);
  if (ended_) return fail(kContextCanceled);
  return {};
}

void TabContext::cancel() {
  markEnded();
  // Stops what a start in progress has set up so far, so that its next step fails at once.
  teardown();
  std::unique_lock starting(startMu_, std::defer_lock);
  if (!starting.try_lock_for(kLaunchTimeout + std::chrono::seconds(5))) {
    RVL_LOG("Browser start still running; it stops its browser itself when it ends");
    return;
  }
  teardown();
}

long TabContext::browserPid() {
  std::lock_guard lock(mu_);
  return proc_ ? proc_->pid() : 0;
}

void TabContext::markEnded() {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
  }
  done_.notify();
}

void TabContext::onEvent(Event&& ev) {
  {
    std::lock_guard lock(mu_);
    if (ev.sessionId.empty()) {
      // The tab itself went away (closed in a visible window): the context is over.
      bool ours = ev.method == "Target.detachedFromTarget" && live_ &&
                  ev.params.value("sessionId", "") == sessionId_;
      if (!ours) return;
    } else if (ev.sessionId != sessionId_) {
      return;
    }
    if (ev.method == "Page.frameNavigated") {
      auto frame = ev.params.find("frame");
      if (frame != ev.params.end() && frame->is_object() && !frame->contains("parentId")) {
        frameId_ = frame->value("id", frameId_);
      }
    } else if (ev.method == "Page.javascriptDialogOpening" && conn_) {
      // Nobody can answer a dialog, and while it is open the page takes no command. Leaving a
      // page is what the user asked for, so that question is answered yes; the others no.
      std::string type = ev.params.value("type", "");
      bool accept = type == "beforeunload";
      conn_->send(sessionId_, "Page.handleJavaScriptDialog", {{"accept", accept}});
      RVL_LOG("JavaScript {} dialog {}: {}", type, accept ? "accepted" : "dismissed",
              quote(ev.params.value("message", "")));
    }
  }
  if (ev.method == "Target.detachedFromTarget") {
    markEnded();
    return;
  }
  events_.notify(ev);
}

void TabContext::teardown() {
  std::shared_ptr<DevtoolsConnection> conn;
  std::unique_ptr<BrowserProcess> proc;
  {
    std::lock_guard lock(mu_);
    conn = std::move(conn_);
    proc = std::move(proc_);
    live_ = false;
  }
  if (conn) conn->close();
  if (proc) proc->stop();
}

}  // namespace rvl::browser

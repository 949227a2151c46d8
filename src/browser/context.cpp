#include "browser/context.h"

#include <thread>

#include <fmt/format.h>

#include "browser/devtools.h"
#include "browser/process.h"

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
    if (conn_) return {};
  }
  if (parent_->canceled()) {
    markEnded();
    return fail(kContextCanceled);
  }

  const LaunchOptions& options = parent_->options();
  auto dir = makeProfileDir();
  if (!dir) return std::unexpected(dir.error());
  std::string exe = options.execPath.empty() ? findBrowser() : options.execPath;
  auto proc = startBrowser(exe, options.arguments(*dir), *dir, kLaunchTimeout);
  if (!proc) return std::unexpected(proc.error());

  auto conn = DevtoolsConnection::open(
      (*proc)->devtoolsUrl(), [this](Event&& ev) { onEvent(std::move(ev)); },
      [this] {
        bool live;
        {
          std::lock_guard lock(mu_);
          live = live_;
        }
        if (live) markEnded();
      });
  if (!conn) return std::unexpected(conn.error());  // the process stops as `proc` goes
  std::shared_ptr<DevtoolsConnection> shared = std::move(*conn);

  if (auto st = attach(*shared); !st) {
    shared->close();
    return st;
  }
  std::lock_guard lock(mu_);
  conn_ = std::move(shared);
  proc_ = std::move(*proc);
  live_ = true;
  return {};
}

// Finds the browser's first page tab, attaches to it in flat mode and enables what the actions
// and the capture rely on.
Status TabContext::attach(DevtoolsConnection& conn) {
  std::string targetId;
  // The start page's tab may appear a moment after the DevTools address.
  for (int tries = 0; tries < 100 && targetId.empty(); ++tries) {
    auto targets = conn.call("", "Target.getTargets", json::object());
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
    auto created = conn.call("", "Target.createTarget", {{"url", "about:blank"}});
    if (!created) return std::unexpected(created.error());
    targetId = created->value("targetId", "");
  }
  auto attached = conn.call("", "Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}});
  if (!attached) return std::unexpected(attached.error());
  std::string session = attached->value("sessionId", "");
  if (session.empty()) return fail("the browser attached to no tab");
  {
    std::lock_guard lock(mu_);
    sessionId_ = session;
  }
  for (const char* method : {"Page.enable", "Network.enable", "Runtime.enable", "DOM.enable"}) {
    if (auto r = conn.call(session, method, json::object()); !r) return std::unexpected(r.error());
  }
  if (auto r = conn.call(session, "Page.setLifecycleEventsEnabled", {{"enabled", true}}); !r) {
    return std::unexpected(r.error());
  }
  auto tree = conn.call(session, "Page.getFrameTree", json::object());
  if (!tree) return std::unexpected(tree.error());
  std::lock_guard lock(mu_);
  frameId_ = (*tree)["frameTree"]["frame"].value("id", "");
  return {};
}

Result<json> TabContext::call(std::string_view method, json params) {
  if (auto st = start(); !st) return std::unexpected(st.error());
  std::shared_ptr<DevtoolsConnection> conn;
  std::string session;
  {
    std::lock_guard lock(mu_);
    if (ended_ || !conn_) return fail(kContextCanceled);
    conn = conn_;
    session = sessionId_;
  }
  auto result = conn->call(session, method, std::move(params));
  if (!result && !err()) return fail(kContextCanceled);
  return result;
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
  std::lock_guard starting(startMu_);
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

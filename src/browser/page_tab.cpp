#include "browser/page_tab.h"

#include <algorithm>

#include <fmt/format.h>

#include "browser/devtools.h"
#include "browser/downloads.h"
#include "browser/settle_probe.h"
#include "util/log.h"
#include "util/quote.h"

namespace rvl::browser {

using nlohmann::json;

namespace {

// The text at `key` of an object, or empty: a reply or event that lacks a field (or has another
// type there) must not throw.
std::string textOf(const json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& member(const json& j, const char* key) {
  static const json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it != j.end() ? *it : none;
}

// Opening a tab is part of starting the user's browsing, as slow as a launch on a busy machine
// (a new window, a renderer); it gets the launch limit rather than an ordinary command's.
std::chrono::milliseconds openDeadline(const Deadlines& d) {
  return std::max<std::chrono::milliseconds>(d.command, kLaunchTimeout);
}

bool isNavigation(std::string_view method) {
  return method == "Page.navigate" || method == "Page.reload" || method == "Page.navigateToHistoryEntry";
}

// A navigation command is answered only once the server has answered, so it gets the load limit.
std::chrono::milliseconds deadlineFor(const Deadlines& d, std::string_view method) {
  if (isNavigation(method)) return d.load;
  if (method == "Page.captureScreenshot") return d.screenshot;
  return d.command;
}

}  // namespace

Result<std::shared_ptr<PageTab>> PageTab::open(BrowserHost& host, const BrowserHost::Live& live,
                                               const std::string& contextId,
                                               const std::string& targetId) {
  const auto deadline = openDeadline(host.deadlines());
  DevtoolsConnection& conn = *live.conn;
  std::string target = targetId;
  if (target.empty()) {
    // A window of its own: the page is never a background tab that the browser stops painting.
    RVL_TRY(created, conn.call("", "Target.createTarget",
                               {{"url", "about:blank"}, {"browserContextId", contextId}, {"newWindow", true}},
                               deadline));
    target = textOf(created, "targetId");
    if (target.empty()) return fail("the browser opened no tab");
  }
  auto attached = conn.call("", "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, deadline);
  if (!attached) {
    conn.send("", "Target.closeTarget", {{"targetId", target}});
    return errorOf(attached);
  }
  std::string session = textOf(*attached, "sessionId");
  if (session.empty()) return fail("the browser attached to no tab");
  auto tab = std::make_shared<PageTab>(host, live.conn, target, session);
  host.route(session, tab);
  if (Status st = tab->prepare(); !st) {
    tab->close();
    return errorOf(st);
  }
  // Files that the tab downloads land in the profile, where the download answer finds them. The
  // session's call reports the downloads to the tab; the context's own lets them happen at all.
  const std::string folder = downloadFolder(live.profileDir);
  Status st = enableDownloads(conn, session, folder, deadline);
  if (st) {
    auto r = conn.call("", "Browser.setDownloadBehavior",
                       {{"behavior", "allowAndName"}, {"downloadPath", folder},
                        {"browserContextId", contextId}, {"eventsEnabled", true}},
                       deadline);
    if (!r) st = errorOf(r);
  }
  if (!st) {
    tab->close();
    return errorOf(st);
  }
  return tab;
}

PageTab::PageTab(BrowserHost& host, std::shared_ptr<DevtoolsConnection> conn, std::string targetId,
                 std::string sessionId)
    : host_(host), conn_(std::move(conn)), targetId_(std::move(targetId)), sessionId_(std::move(sessionId)) {}

PageTab::~PageTab() { host_.unroute(sessionId_); }

// Enables what the actions and the capture rely on and learns the main frame. A tab that does not
// answer in time fails alone; the connection stays.
Status PageTab::prepare() {
  const auto deadline = openDeadline(deadlines());
  auto send = [&](const char* method, json params) {
    return conn_->call(sessionId_, method, std::move(params), deadline, false);
  };
  for (const char* method : {"Page.enable", "Network.enable", "Runtime.enable", "DOM.enable"}) {
    RVL_TRY_STATUS(send(method, json::object()));
  }
  RVL_TRY_STATUS(send("Page.setLifecycleEventsEnabled", {{"enabled", true}}));
  // Several users' pages render at once; each must paint as the one in front.
  RVL_TRY_STATUS(send("Emulation.setFocusEmulationEnabled", {{"enabled", true}}));
  // Every document knows from its start what it still has in hand, for the wait before a capture.
  RVL_TRY_STATUS(send("Page.addScriptToEvaluateOnNewDocument", {{"source", kSettleProbe}}));
  RVL_TRY(tree, send("Page.getFrameTree", json::object()));
  std::string frame = textOf(member(member(tree, "frameTree"), "frame"), "id");
  std::lock_guard lock(mu_);
  if (frameId_.empty()) frameId_ = frame;
  return {};
}

Result<json> PageTab::call(std::string_view method, json params, std::chrono::milliseconds timeout) {
  if (ended()) return contextCanceled();
  if (timeout.count() <= 0) timeout = deadlineFor(deadlines(), method);
  auto result = conn_->call(sessionId_, method, std::move(params), timeout, false);
  if (result) return result;
  if (result.error().timedOut()) {
    if (isNavigation(method)) {
      // The server is slow, not the page: the load is given up and the tab stays.
      conn_->send(sessionId_, "Page.stopLoading", json::object());
      return result;
    }
    RVL_LOG("Tab not answering: {}", result.error().message);
    {
      std::lock_guard lock(mu_);
      hung_ = true;
    }
    markEnded();
    return result;
  }
  if (!conn_->open()) {
    markEnded();
    return contextCanceled();
  }
  if (ended()) return contextCanceled();
  return result;
}

void PageTab::post(std::string_view method, json params) {
  if (!ended()) conn_->send(sessionId_, method, std::move(params));
}

std::string PageTab::mainFrameId() {
  std::lock_guard lock(mu_);
  return frameId_;
}

Subscription PageTab::subscribe(std::function<void(const Event&)> fn) { return events_.add(std::move(fn)); }

Subscription PageTab::onDone(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!ended_) return done_.add(std::move(fn));
  }
  fn();
  return {};
}

Subscription PageTab::onInterrupt(std::function<void()> fn) { return interrupts_.add(std::move(fn)); }

bool PageTab::ended() {
  std::lock_guard lock(mu_);
  return ended_;
}

bool PageTab::hung() {
  std::lock_guard lock(mu_);
  return hung_;
}

void PageTab::handle(const Event& ev) {
  network_.onEvent(ev);
  if (ev.method == "Page.frameNavigated") {
    const json& frame = member(ev.params, "frame");
    if (frame.is_object() && !frame.contains("parentId")) {
      std::string id = textOf(frame, "id");
      std::lock_guard lock(mu_);
      if (!id.empty()) frameId_ = id;
    }
  } else if (ev.method == "Page.javascriptDialogOpening") {
    // Nobody can answer a dialog, and while it is open the page takes no command. Leaving a page
    // is what the user asked for, so that question is answered yes; the others no.
    std::string type = textOf(ev.params, "type");
    bool accept = type == "beforeunload";
    conn_->send(sessionId_, "Page.handleJavaScriptDialog", {{"accept", accept}});
    RVL_LOG("JavaScript {} dialog {}: {}", type, accept ? "accepted" : "dismissed",
            quote(textOf(ev.params, "message")));
  } else if (ev.method == "Inspector.targetCrashed") {
    {
      std::lock_guard lock(mu_);
      hung_ = true;
    }
    markEnded();
    return;
  }
  events_.notify(ev);
}

void PageTab::detached() { markEnded(); }

WorkHold* PageTab::workHold() {
  std::lock_guard lock(mu_);
  return work_;
}

void PageTab::lendWork(WorkHold* work) {
  std::lock_guard lock(mu_);
  work_ = work;
}

void PageTab::interrupt() {
  // The waits learn of the stop before the browser can answer the stopped navigation: its
  // "net::ERR_ABORTED" must not reach a wait that still takes it for the load's own failure.
  interrupts_.notify();
  post("Page.stopLoading", json::object());
}

void PageTab::close() {
  bool crash;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    crash = hung_;
  }
  markEnded();
  host_.unroute(sessionId_);
  if (crash) conn_->send(sessionId_, "Page.crash", json::object());
  if (auto r = conn_->call("", "Target.closeTarget", {{"targetId", targetId_}}, deadlines().command); !r) {
    RVL_LOG("Closing a tab: {}", r.error().message);
  }
}

void PageTab::markEnded() {
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
  }
  done_.notify();
}

}  // namespace rvl::browser

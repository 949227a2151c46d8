// The process-wide contexts. The browser-process context is written once before serving; the
// current tab context is one shared pointer, read and replaced under one lock (its cancel
// operation is part of it, so the two can never disagree). Beside them lives the queue of turns
// on the tab.

#include "browser/browser.h"

#include <mutex>

#include <fmt/format.h>

#include "browser/action.h"
#include "browser/context.h"
#include "browser/downloads.h"
#include "browser/turn.h"
#include "util/log.h"

namespace rvl::browser {
namespace {

std::shared_ptr<BrowserContext> actx;
std::mutex ctxMu;
std::shared_ptr<TabContext> ctx;
TurnQueue turns;

std::shared_ptr<TabContext> current() {
  std::lock_guard lock(ctxMu);
  return ctx;
}

}  // namespace

Cancels installContexts(LaunchOptions options, Deadlines deadlines) {
  auto browserCtx = std::make_shared<BrowserContext>(std::move(options), deadlines);
  auto tab = browserCtx->newTab();
  {
    std::lock_guard lock(ctxMu);
    actx = browserCtx;
    ctx = std::move(tab);
  }
  return Cancels{
      [] {
        if (auto tab = current()) tab->cancel();
      },
      [browserCtx] { browserCtx->cancel(); },
  };
}

std::shared_ptr<Tab> currentTab() { return current(); }

Status takeTurn(RvlReq& req) {
  if (req.tabTurn) return {};
  std::shared_ptr<TabContext> tab = current();
  if (!tab) return fail(kContextCanceled);
  auto turn = turns.wait(tab->deadlines().turn);
  if (!turn) return std::unexpected(turn.error());
  // The tab may have been replaced while this request waited.
  (*turn)->tab = current();
  req.tabTurn = std::move(*turn);
  return {};
}

void navigate(RvlReq& req) { navigateWith(req, action(req)); }

void navigateWith(RvlReq& req, Action act) {
  // An action starts the request's unit of work; a turn left from an earlier one ends first.
  req.tabTurn.reset();
  Status st = takeTurn(req);
  if (st) {
    TabTurn& turn = *req.tabTurn;
    auto watch = turn.tab ? std::make_shared<DownloadWatch>(turn.tab) : nullptr;
    st = turn.tab ? runAction(*turn.tab, act) : fail(kContextCanceled);
    // A file instead of a page: the request answers with it (download_answer.h).
    if (watch && (watch->begun() || (!st && watch->awaitAfterAbort(std::chrono::seconds(2))))) {
      req.download = std::move(watch);
      st = {};
    }
    if (!st && (!turn.tab || !turn.tab->err())) {
      turn.endReported = true;
      // So that ctxErr below drops the last hold on the dead browser, which reaps it.
      turn.tab.reset();
    }
  }
  ctxErr(st, *req.w);
  // html mode reads the page itself; it needs the tab no longer.
  if (req.rvlMode == "html") req.tabTurn.reset();
}

void ctxErr(const Status& err, http::ResponseWriter& w) {
  if (err) return;
  const std::string& text = err.error().message;
  RVL_LOG("Context error: {}", text);
  // Without this the answer would be sniffed from the error line as plain text, and the old
  // browser would show the UI page that follows as source.
  w.setHeader("Content-Type", "text/html");
  w.write(fmt::format("Context error: {}<BR>\n", text));
  std::shared_ptr<TabContext> dropped;
  {
    std::lock_guard lock(ctxMu);
    // Requests that failed together replace the tab once; a second replacement would throw
    // away the fresh tab that another request may already be using.
    if (actx && (!ctx || !ctx->err())) {
      dropped = std::exchange(ctx, actx->newTab());
    }
  }
  // A command that timed out ended the tab without the words "context canceled".
  if (text != kContextCanceled && !dropped) return;
  // The dead browser is reaped and its profile removed here, outside the lock.
  dropped.reset();
  RVL_LOG("Created new context, try again");
  w.write("Created new context, try again\n");
}

}  // namespace rvl::browser

// The process-wide users' registry, written once before serving (and read-only afterwards), and
// the request's turn on its user's tab.

#include "browser/browser.h"

#include <chrono>

#include <fmt/format.h>

#include "browser/action.h"
#include "browser/downloads.h"
#include "browser/page_tab.h"
#include "browser/turn.h"
#include "browser/users.h"
#include "util/log.h"
#include "util/scope_exit.h"
#include "util/texts.h"

namespace rvl::browser {
namespace {

std::shared_ptr<Users> users;

// How long a new address or a click lets the user's running load go on before stopping it: a
// load that ends by itself within it is no hung load (see User::interruptLoad).
constexpr std::chrono::seconds kNewPageGrace{2};

}  // namespace

Cancels installBrowser(LaunchOptions options, Deadlines deadlines, const UserLimits& limits) {
  auto registry = std::make_shared<Users>(std::move(options), deadlines, limits);
  users = registry;
  // Both end the browser: its contexts go with it.
  return Cancels{[registry] { registry->cancel(); }, [registry] { registry->cancel(); }};
}

long browserPid() { return users ? users->host().pid() : 0; }

Turn::Turn(std::string_view remoteAddr) {
  if (!users) return;
  std::string notice;
  user_ = users->enter(clientAddress(remoteAddr), notice);
  if (!notice.empty()) notices_ += notice + "<BR>\n";
}

Turn::~Turn() {
  release();
  if (user_) users->leave(*user_);
}

Status Turn::take() {
  if (ticket_) return work_->take();
  if (!user_) return contextCanceled();
  const auto limit = users->deadlines().turn;
  const auto start = std::chrono::steady_clock::now();
  auto ticket = user_->turns().wait(limit);
  if (!ticket) return errorOf(ticket);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  auto work = std::make_unique<WorkHold>(users->work(), limit, waited);
  if (auto st = work->take(); !st) return st;
  ticket_ = std::move(*ticket);
  work_ = std::move(work);
  std::string notice;
  auto tab = users->tabFor(*user_, notice);
  if (!notice.empty()) notices_ += notice + "<BR>\n";
  if (!tab) {
    // No turn without a tab: a later take() tries again.
    release();
    return errorOf(tab);
  }
  setTab(*tab);
  return {};
}

void Turn::setTab(std::shared_ptr<PageTab> tab) {
  if (tab_) tab_->lendWork(nullptr);
  tab_ = std::move(tab);
  if (tab_) tab_->lendWork(work_.get());
}

void Turn::release() {
  setTab(nullptr);
  work_.reset();
  ticket_.reset();
}

std::shared_ptr<Tab> Turn::tab() const { return tab_; }

std::string Turn::takeNotices() { return std::exchange(notices_, ""); }

void writeNotices(Turn& turn, http::ResponseWriter& w) {
  std::string notices = turn.takeNotices();
  if (notices.empty()) return;
  // Without this the answer would be sniffed from the notice as plain text.
  w.setHeader("Content-Type", "text/html");
  w.write(notices);
}

void navigate(RvlReq& req, Turn& turn) { navigateWith(req, turn, action(req)); }

void navigateWith(RvlReq& req, Turn& turn, Action act) {
  const ActionKind kind = actionKind(req);
  // Like a desktop browser, a load that hangs never holds up the user's next page: a stop ends it
  // at once, a new page once it has run the grace (one about to finish is left to finish). On a
  // shared tab the load may be somebody else's, who takes their turn in peace.
  if (turn.user_ && users->perAddress() && (kind == ActionKind::stop || kind == ActionKind::load || kind == ActionKind::click)) {
    turn.user_->interruptLoad(kind == ActionKind::stop ? std::chrono::milliseconds(0) : kNewPageGrace);
  }
  Status st = turn.take();
  writeNotices(turn, *req.w);
  if (st) {
    User& user = *turn.user_;
    const bool mayOpenWindow = kind == ActionKind::click || kind == ActionKind::keys;
    user.actionStarted();
    ScopeExit actionEnds([&user] { user.actionEnded(); });
    if (mayOpenWindow) users->expectPopup(user, true);
    auto watch = std::make_shared<DownloadWatch>(turn.tab_);
    st = runAction(*turn.tab_, act);
    // A file instead of a page: the request answers with it (download_answer.h).
    if (watch->begun() || (!st && watch->awaitAfterAbort(std::chrono::seconds(2)))) {
      req.download = std::move(watch);
      st = {};
    }
    if (mayOpenWindow) {
      users->expectPopup(user, false);
      if (auto followed = users->followPopup(user); !followed) {
        if (st) st = errorOf(followed);
      } else if (*followed) {
        turn.setTab(user.tab());
        RVL_LOG("{} A window the click opened is now the page", req.client());
      }
    }
  }
  ctxErr(st, turn, *req.w);
}

void ctxErr(const Status& err, Turn& turn, http::ResponseWriter& w) {
  if (err) return;
  const std::string& why = err.error().message;
  RVL_LOG("{}{}", text::kContextError, why);
  // Without this the answer would be sniffed from the error line as plain text, and the old
  // browser would show the UI page that follows as source.
  w.setHeader("Content-Type", "text/html");
  w.write(fmt::format("{}{}<BR>\n", text::kContextError, why));
  std::shared_ptr<PageTab> tab = turn.tab_;
  if (turn.endReported || !tab || !tab->ended()) return;
  turn.endReported = true;
  // The user's next turn opens the new tab (or context). A hung page goes now, renderer and all,
  // so that a spinning script does not keep a core busy meanwhile.
  if (tab->hung() && users->probe()) {
    tab->close();
    RVL_LOG("{}", text::kCreatedNewTab);
    w.write(fmt::format("{}\n", text::kCreatedNewTab));
    return;
  }
  RVL_LOG("{}", text::kCreatedNewContext);
  w.write(fmt::format("{}\n", text::kCreatedNewContext));
}

}  // namespace rvl::browser

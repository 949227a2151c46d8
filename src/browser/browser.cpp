// The process-wide users' registry, written once before serving (and read-only afterwards), and
// the request's turn on its user's tab.

#include "browser/browser.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>


#include "browser/action.h"
#include "browser/deadlines.h"
#include "browser/downloads.h"
#include "browser/page_tab.h"
#include "browser/plain_words.h"
#include "browser/target_guard.h"
#include "browser/turn.h"
#include "browser/users.h"
#include "ui/texts.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/scope_exit.h"
#include "util/url.h"

namespace rvl::browser {
namespace {

std::shared_ptr<Users> users;

// The address of the tab's current history entry: after a navigation that failed, the one it
// failed at (a redirect's or a link's target included).
std::optional<std::string> currentAddress(Tab& tab) {
  auto history = tab.call("Page.getNavigationHistory");
  if (!history || !history->is_object()) return std::nullopt;
  auto index = history->find("currentIndex");
  auto entries = history->find("entries");
  if (index == history->end() || !index->is_number_integer() || entries == history->end() || !entries->is_array()) {
    return std::nullopt;
  }
  auto at = index->get<std::int64_t>();
  if (at < 0 || at >= static_cast<std::int64_t>(entries->size())) return std::nullopt;
  const auto& entry = (*entries)[static_cast<std::size_t>(at)];
  auto address = entry.is_object() ? entry.find("url") : entry.end();
  if (!entry.is_object() || address == entry.end() || !address->is_string()) return std::nullopt;
  return address->get<std::string>();
}

// How the browser reports any connection its relay did not make.
constexpr std::string_view kRelayFailed = "net::ERR_SOCKS_CONNECTION_FAILED";

// The host (without an IPv6 address's brackets) and port an http(s) address connects to, as the
// relay keeps them.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<Endpoint> endpointOf(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
  Endpoint e{std::string(url::bareHost(parsed->host)), static_cast<std::uint16_t>(parsed->scheme == "https" ? 443 : 80)};
  if (!parsed->port.empty()) {
    unsigned long port = std::strtoul(parsed->port.c_str(), nullptr, 10);
    if (port == 0 || port > 65535) return std::nullopt;
    e.port = static_cast<std::uint16_t>(port);
  }
  return e;
}

// The browser learns only that its relay could not connect; the relay knows why, and says it the
// way the browser would have without a relay. `loaded` is the address loaded, empty when the
// action went elsewhere (a click): then the tab tells where.
Status inTheBrowsersWords(Status failed, Tab& tab, const std::string& loaded) {
  std::string& message = failed.error().message;
  const auto at = message.find(kRelayFailed);
  if (at == std::string::npos) return failed;
  auto address = loaded.empty() ? currentAddress(tab) : std::optional(loaded);
  if (!address) return failed;
  auto endpoint = endpointOf(*address);
  if (!endpoint) return failed;
  if (std::string why = users->failureFor(endpoint->host, endpoint->port); !why.empty()) {
    message.replace(at, kRelayFailed.size(), why);
  }
  return failed;
}

// Whether the action, during which the relay refused a connection, was refused itself: its address
// or the one the tab landed on (a link's) is refused, or a load failed at the relay although its
// own address was reached (a redirect from there was refused; the tab still shows that address).
bool leadsToOwnMachine(const Status& st, ActionKind kind, const std::string& asked, Tab& tab) {
  if (kind == ActionKind::load && refusedAsOwnMachine(asked)) return true;
  if (auto landed = currentAddress(tab); landed && refusedAsOwnMachine(*landed)) {
    RVL_LOG("The page went on to {}", quote(*landed));
    return true;
  }
  if (kind != ActionKind::load || st || st.error().message.find(kRelayFailed) == std::string::npos) return false;
  auto endpoint = endpointOf(asked);
  return endpoint && users->failureFor(endpoint->host, endpoint->port).empty();
}

}  // namespace

Cancels installBrowser(LaunchOptions options, Deadlines deadlines, const UserLimits& limits,
                       std::unique_ptr<SocksRelay> relay) {
  auto registry = std::make_shared<Users>(std::move(options), deadlines, limits, std::move(relay));
  users = registry;
  // Both end the browser: its contexts go with it.
  return Cancels{[registry] { registry->cancel(); }, [registry] { registry->cancel(); }};
}

void keepSessions(std::unique_ptr<SavedSessions> sessions) { users->keepSessions(std::move(sessions)); }

bool forgetUser(std::string_view userKey) { return users && users->forget(std::string(userKey)); }

bool refusedAsOwnMachine(std::string_view address) {
  if (targetGuard().refusesAddressText(address)) return true;
  auto endpoint = endpointOf(address);
  return endpoint && users && users->refusedRecently(endpoint->host, endpoint->port);
}

long browserPid() { return users ? users->host().pid() : 0; }

Turn::Turn(std::string_view userKey) {
  if (!users) return;
  std::string notice;
  user_ = users->enter(std::string(userKey), notice);
  if (!notice.empty()) notices_.push_back(std::move(notice));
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
  RVL_TRY(ticket, user_->turns().wait(limit));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  auto work = std::make_unique<WorkHold>(users->work(), limit, waited);
  RVL_TRY_STATUS(work->take());
  ticket_ = std::move(ticket);
  work_ = std::move(work);
  std::string notice;
  auto tab = users->tabFor(*user_, notice);
  if (!notice.empty()) notices_.push_back(std::move(notice));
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

Status Turn::reopen() {
  std::string notice;
  auto tab = users->tabFor(*user_, notice);
  if (!notice.empty()) notices_.push_back(std::move(notice));
  if (!tab) return errorOf(tab);
  setTab(*tab);
  return {};
}

void Turn::release() {
  setTab(nullptr);
  work_.reset();
  ticket_.reset();
}

std::shared_ptr<Tab> Turn::tab() const { return tab_; }

std::vector<std::string> Turn::takeNotices() { return std::exchange(notices_, {}); }

Status navigate(RvlReq& req, Turn& turn) { return navigateWith(req, turn, action(req)); }

Status navigateWith(RvlReq& req, Turn& turn, Action act) {
  const ActionKind kind = actionKind(req);
  // Like a desktop browser, a load that hangs never holds up the user's next page: a stop ends it
  // at once, a new page once it has run the grace (one about to finish is left to finish). On a
  // shared tab the load may be somebody else's, who takes their turn in peace.
  if (turn.user_ && users->perAddress() && (kind == ActionKind::stop || kind == ActionKind::load || kind == ActionKind::click)) {
    turn.user_->interruptLoad(kind == ActionKind::stop ? std::chrono::milliseconds::zero() : kNewPageGrace);
  }
  Status st = turn.take();
  const auto actionBegan = std::chrono::steady_clock::now();
  if (st) {
    User& user = *turn.user_;
    const bool mayOpenWindow = kind == ActionKind::click || kind == ActionKind::keys;
    user.actionStarted();
    ScopeExit actionEnds([&user] { user.actionEnded(); });
    if (mayOpenWindow) users->expectPopup(user, true);
    auto watch = std::make_shared<DownloadWatch>(turn.tab_);
    st = runAction(*turn.tab_, act);
    // A command past its deadline cost the tab (its renderer may still spin on an earlier page of
    // the same site): a new address is tried once more on a fresh tab. Not "Bk" or "Re", which
    // would find nothing there, nor a click, whose own page is what spins; and a load past its
    // own limit is no such failure: the tab stays.
    const bool newAddress = kind == ActionKind::load && req.buttons.empty();
    if (!st && newAddress && turn.tab_->hung() && users->probe()) {
      RVL_LOG("{} {}: trying once more on a fresh tab", req.client(), st.error().message);
      turn.tab_->close();
      if (Status reopened = turn.reopen(); reopened) {
        watch = std::make_shared<DownloadWatch>(turn.tab_);
        st = runAction(*turn.tab_, act);
      }
    }
    // Whatever the action did, the page may have moved away from its last picture.
    turn.tab_->setShownPicture({});
    // A file instead of a page: the request answers with it (app/download_answer.h).
    if (watch->begun() || (!st && watch->awaitAfterAbort(kDownloadAfterAbort))) {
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
  // An address on RVL's own machine, reached by a name, a redirect or a click: the relay refused
  // it, and the answer says so in its own words rather than with the browser's connection error.
  if (!req.download && turn.tab_ && users->refusedSince(actionBegan) && leadsToOwnMachine(st, kind, req.url, *turn.tab_)) {
    req.refusedTarget = true;
    return {};
  }
  if (!st && kind == ActionKind::load) req.loadFailed = true;
  if (!st && turn.tab_) st = inTheBrowsersWords(std::move(st), *turn.tab_, kind == ActionKind::load ? req.url : "");
  return st;
}

std::string failureSentence(const Status& err, Turn& turn) {
  if (err) return {};
  const std::string& why = err.error().message;
  RVL_LOG("{}{}", text::kContextError, why);
  std::shared_ptr<PageTab> tab = turn.tab_;
  std::string sentence = inPlainWords(err.error());
  if (!tab && sentence != text::kBrowserBusy) {
    // No tab was had at all: the browser did not start, or a -b browser cannot be reached.
    sentence = users && users->stopping() ? text::kRvlStopping : text::kBrowserDidNotStart;
  } else if (tab && tab->ended()) {
    // The end of the tab is told once; the errors of the rest of the request follow from it.
    if (turn.endReported) return {};
    turn.endReported = true;
    if (users->stopping()) {
      sentence = text::kRvlStopping;
    } else if (tab->hung() && users->probe()) {
      // The user's next turn opens the new tab. A hung page goes now, renderer and all, so that a
      // spinning script does not keep a core busy meanwhile.
      tab->close();
      RVL_LOG("{}", text::kCreatedNewTab);
      sentence = text::kPageStoppedAnswering;
    } else {
      RVL_LOG("{}", text::kCreatedNewContext);
      // A browser RVL attached to is never restarted by it: it is gone until it is back.
      sentence = users->host().attached() ? text::kBrowserDidNotStart : text::kBrowserStartedAgain;
    }
  }
  return sentence;
}

}  // namespace rvl::browser

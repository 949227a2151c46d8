#pragma once
// The browser as the rest of the program sees it: prepared once at start-up, then driven by page
// requests, each through its turn on its user's tab (see users.h). browserStart() starts no
// process; the first turn does, and a turn that finds the browser dead starts a new one.
//
//   browser::Turn turn(userKey(r));              // the request's hold on its user's tab (access/user_key.h)
//   Status done = browser::navigate(req, turn);  // takes the turn, runs the action
//   std::string why = browser::failureSentence(done, turn);  // what the user reads of a failure
//   ...capture or read the page within the same turn, then release it
// Nothing here writes an answer: the front builds every answer from these values.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/action.h"
#include "browser/deadlines.h"
#include "browser/launch_options.h"
// Whole, not declared: the default argument of installBrowser destroys one, which clang compiles
// where the header is read.
#include "browser/socks_relay.h"
#include "ui/request.h"
#include "util/error.h"

namespace rvl::browser {

class PageTab;
class SavedSessions;
class Tab;
class TabTurn;
class User;
class WorkHold;
struct UserLimits;

// The stop sequence's two steps (app/stop.h): every user's context, then the browser. Stopping the
// browser for good ends its contexts with it, so both are the same call; they stay two so that the
// sequence keeps its order whatever either does.
struct Cancels {
  std::function<void()> tab;
  std::function<void()> browser;
};

// Builds the launch options from `config` (fetching the user agent when -ua is
// "uafeed"), puts the refused targets of -block in force (target_guard.h), starts the relay that
// every browser context goes out through (socks_relay.h) and prepares the users' registry with the
// -users and -jobs caps; returns the cancel operations for the stop sequence. A -block list that
// does not read, or a relay that cannot start, is fatal: the browser never runs unguarded.
Cancels browserStart(const Config& config);

// The same with explicit options, for tests; without a relay the contexts connect directly.
Cancels installBrowser(LaunchOptions options, Deadlines deadlines, const UserLimits& limits,
                       std::unique_ptr<SocksRelay> relay = nullptr);

// Keeps the users' cookies in `sessions` across restarts and closed contexts (saved_sessions.h).
// After installBrowser, before serving.
void keepSessions(std::unique_ptr<SavedSessions> sessions);

// Ends the context of the user named `userKey` and deletes what is kept of the user ("Forget
// me"). Returns whether there was anything to end or delete.
bool forgetUser(std::string_view userKey);

// Whether the page at `address` is not to be loaded because it is on RVL's own machine (its
// text alone says so) or was refused as such by the relay within the last minute (its name led
// there).
bool refusedAsOwnMachine(std::string_view address);

// The browser's process id; 0 when none runs. For diagnostics and tests.
long browserPid();

// One request's turn on its user's tab. Made by the page or map handler for the request's user (its
// account or its client's address, see access/user_key.h) and passed down; it takes the turn when asked and gives it back (with its slot of browser work,
// when it holds one) on release() or when it goes, on every path. While the turn is held, the
// tab's load wait sets the slot down whenever the page only waits on the network, and takes one
// again when the page arrives (turn.h, load_wait.h); the capture takes it back before its work.
class Turn {
 public:
  explicit Turn(std::string_view userKey);
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Waits for the user's turn and a slot of browser work (within the turn limit, else "the
  // browser is busy: no turn on it within N seconds"), then opens the user's tab as needed; when
  // that fails (the browser does not start, say) the turn is given back with the error. When the
  // turn is held already, only takes a slot again if the load wait set it down, within what is
  // left of the turn limit (the time spent loading does not count), failing as above.
  Status take();
  void release();

  // The tab the turn works on; null before take() succeeded.
  std::shared_ptr<Tab> tab() const;

  // Sentences for the user to read (a closed session, a restarted browser), once each.
  std::vector<std::string> takeNotices();

  // Set once the end of the tab has been told to the user (failureSentence), so that the rest of the
  // request does not report it again.
  bool endReported = false;

 private:
  friend Status navigateWith(RvlReq&, Turn&, Action);
  friend std::string failureSentence(const Status&, Turn&);

  // Makes `tab` the one the turn works on, lending it the turn's slot of browser work.
  void setTab(std::shared_ptr<PageTab> tab);
  // With the turn held and its tab ended: opens the user's next tab and works on that.
  Status reopen();

  std::shared_ptr<User> user_;
  std::vector<std::string> notices_;
  std::unique_ptr<TabTurn> ticket_;
  std::unique_ptr<WorkHold> work_;
  std::shared_ptr<PageTab> tab_;
};

// Runs the request's action (see action.h) on its user's tab within `turn`, and returns its
// failure, if any, for failureSentence. "St" and a navigating action first stop a load that
// another request of the same user is waiting for, without waiting for the turn (not on the
// shared tab of -users 0, where that load may be another person's). The request keeps the turn
// for what it reads from the page next (the screenshot, or html mode's page).
// When the action starts a download instead of a page, req.download is set and the action counts
// as done: the request answers with the file. When it led to RVL's own machine,
// req.refusedTarget is set and the failure is not the user's to read.
Status navigate(RvlReq& req, Turn& turn);

// The same with an action of the caller's own instead of the one the record chooses.
Status navigateWith(RvlReq& req, Turn& turn, Action act);

// What the user reads of a failed browser operation: logs "Context error: %s" and returns one
// plain sentence of what happened and what to do (plain_words.h); empty for success. When the
// turn's tab has ended, that is told once, and the rest of the request's errors, which follow from
// it, are only logged (empty): a tab that stopped answering in a browser that still answers is
// replaced within the user's context (logged "Created new tab, try again"; cookies stay);
// otherwise the browser is replaced ("Created new context, try again"); while RVL stops, the user
// is told so.
std::string failureSentence(const Status& err, Turn& turn);

}  // namespace rvl::browser

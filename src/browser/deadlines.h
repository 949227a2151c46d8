#pragma once
// How long each kind of browser work may take, and how long each wait on the browser lasts before
// it gives up. A browser that passes one of the Deadlines is taken as dead and replaced, so those
// limits are generous for a working browser and only cut off one that hangs (a spinning script, a
// stopped process, a server that never answers a navigation).

#include <chrono>
#include <string>

namespace rvl::browser {

// Fixed limits, not settings: each ends one wait on the browser or for its work.

// How long a starting browser may take to answer its first command.
inline constexpr std::chrono::seconds kLaunchTimeout{20};
// How long the browser itself may take to answer the probe after a tab missed a deadline.
inline constexpr std::chrono::seconds kProbeTimeout{5};
// How long a browser that did not answer its first command is given to end: one that died at
// start closes the pipe at once, and a moment more lets its end and last lines be told.
inline constexpr std::chrono::seconds kEndAtStartWait{2};
// How long a cancel waits for a start in progress to notice it and end: the start's own limit and
// a little more. Past it the start is left to stop its browser itself.
inline constexpr std::chrono::seconds kCancelWaitsForStart = kLaunchTimeout + std::chrono::seconds(5);
// How long a new address or a click lets the user's running load go on before stopping it: a
// load that ends by itself within it is no hung load (see User::interruptLoad).
inline constexpr std::chrono::seconds kNewPageGrace{2};
// How long, after the browser gave up loading a document, the download it is about to announce
// (the response was a file) may take to begin before the page is taken as failed.
inline constexpr std::chrono::seconds kDownloadAfterAbort{2};
// How long a window that the user's click opened may stay blank before it is shown as it is.
inline constexpr std::chrono::seconds kBlankPopupWait{2};
// How long a click or key press has to start a navigation of the main frame before it is taken
// as one that navigates nowhere.
inline constexpr std::chrono::milliseconds kNavigationWindow{500};
// How long the fetch of the list of user agents may take as a whole (connect, redirects, body):
// it runs at start, which must not hang on an unreachable site.
inline constexpr std::chrono::seconds kUafeedTimeout{5};

struct Deadlines {
  // An ordinary command: input events, evaluation, layout queries, viewport changes, attaching.
  std::chrono::milliseconds command{std::chrono::seconds(10)};
  // A navigation, from the command that starts it until its document has loaded; also the limit
  // of the command alone (the browser answers Page.navigate only once the server has answered).
  std::chrono::milliseconds load{std::chrono::seconds(60)};
  // A screenshot of a viewport up to kScreenshotStep CSS pixels high; a taller one gets this
  // much more for each further step.
  std::chrono::milliseconds screenshot{std::chrono::seconds(30)};
  // How long a request waits for the requests before it to finish their work on the tab.
  std::chrono::milliseconds turn{std::chrono::seconds(150)};
  // How long a page whose address turned out to be a file waits for the file before it answers
  // with a link to where the file will be; also how long a fetch of that link waits for the file
  // before it is told to try again. An old browser gives up on an answer that is long silent.
  std::chrono::milliseconds downloadAnswer{std::chrono::seconds(20)};
  // How long the browser may take to download one file; then it is cancelled.
  std::chrono::milliseconds download{std::chrono::minutes(10)};

  static constexpr long kScreenshotStep = 4000;

  // How long a request waits for another request's start of the browser before it gives up: that
  // start's own limit, with room for the commands of an attach to a browser elsewhere (asking its
  // address, connecting, the first command) and one to spare.
  std::chrono::milliseconds startWait() const { return kLaunchTimeout + command * 4; }

  // The screenshot limit for a viewport `cssHeight` CSS pixels high.
  std::chrono::milliseconds screenshotFor(long cssHeight) const {
    return screenshot * (1 + (cssHeight > 0 ? cssHeight / kScreenshotStep : 0));
  }
};

// How long the relay the browser goes out through (socks_relay.h) waits for each step of a
// connection.
struct RelayDeadlines {
  // From accepting the browser's connection to its whole SOCKS5 request; then it is closed.
  std::chrono::milliseconds request{std::chrono::seconds(10)};
  // A name's lookup; then the browser is told the name was not found.
  std::chrono::milliseconds lookup{std::chrono::seconds(15)};
  // The connection to the site; then the browser is told it timed out.
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  // After the browser has ended its side, for the site to end its own; then both are closed.
  std::chrono::milliseconds afterBrowserEnds{std::chrono::seconds(60)};
};

// The defaults, each replaced by its environment variable when that is set to a duration such as
// "5s" or "500ms": RVL_COMMAND_TIMEOUT, RVL_LOAD_TIMEOUT, RVL_SCREENSHOT_TIMEOUT, RVL_TURN_TIMEOUT,
// RVL_DOWNLOAD_ANSWER_TIMEOUT.
// A value that does not parse is logged and ignored. Tests use them to keep their waits short.
Deadlines deadlinesFromEnvironment();

// A duration in seconds as the error texts show it: "60", "2.5", "0.3".
std::string secondsText(std::chrono::milliseconds d);

}  // namespace rvl::browser

#pragma once
// How long each kind of browser work may take. A browser that passes one of these limits is taken
// as dead and replaced, so the limits are generous for a working browser and only cut off one that
// hangs (a spinning script, a stopped process, a server that never answers a navigation).

#include <chrono>
#include <string>

namespace rvl::browser {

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

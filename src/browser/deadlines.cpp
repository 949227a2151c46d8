/*
 * Builds the set of time limits by laying environment values over compiled-in defaults, and
 * renders a limit as text for messages.
 */
#include "browser/deadlines.h"

#include <cstdlib>

#include <fmt/format.h>

#include "util/duration.h"
#include "util/log.h"

namespace rvl::browser {
namespace {

void override(const char* name, std::chrono::milliseconds& value) {
  const char* text = std::getenv(name);
  // An empty variable counts as unset, so it is skipped without a log line.
  if (text == nullptr || *text == '\0') return;
  auto parsed = parseDuration(text);
  if (!parsed || parsed->count() <= 0) {
    RVL_LOG("Ignoring {}={}: not a positive duration", name, text);
    return;
  }
  value = std::chrono::duration_cast<std::chrono::milliseconds>(*parsed);
}

}  // namespace

Deadlines deadlinesFromEnvironment() {
  // Starts from the member defaults, which stay wherever override returns early.
  Deadlines d;
  override("RVL_COMMAND_TIMEOUT", d.command);
  override("RVL_LOAD_TIMEOUT", d.load);
  override("RVL_SCREENSHOT_TIMEOUT", d.screenshot);
  override("RVL_TURN_TIMEOUT", d.turn);
  override("RVL_DOWNLOAD_ANSWER_TIMEOUT", d.downloadAnswer);
  return d;
}

std::string secondsText(std::chrono::milliseconds d) {
  // {:g} drops trailing zeros and keeps six significant digits: 2500 ms gives "2.5", 1234567 ms
  // gives "1234.57".
  return fmt::format("{:g}", std::chrono::duration<double>(d).count());
}

}  // namespace rvl::browser

/*
 * Turns an error into a sentence for the user, first by how its message starts and only then by
 * its kind. The order matters: a load timeout also has the timed-out kind and would otherwise get
 * the general words. The prefixes are tied to wording made elsewhere, as in load_wait.cpp, so a
 * message reworded there falls through to a vaguer answer.
 */
#include "browser/plain_words.h"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

#include "ui/texts.h"

namespace rvl::browser {
namespace {

constexpr std::string_view kLoadTimedOut = "page load timed out after ";
constexpr std::string_view kLoadError = "page load error net::ERR_";
constexpr std::string_view kBusy = "the browser is busy";

// "net::ERR_CONNECTION_REFUSED" as "connection refused".
std::string netErrorWords(std::string_view code) {
  // The cast matters: tolower is undefined for a negative char.
  std::string words;
  for (char c : code) words += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return words;
}

// Refusals worded by RVL itself, which say what to change.
bool isOwnWords(std::string_view m) {
  for (std::string_view own : {"text to type is too long", "unable to submit the form", "unable to post the form",
                               "the page has changed since the form was shown", "the form is no longer on the page",
                               "the site does not take this form"}) {
    if (m.starts_with(own)) return true;
  }
  return false;
}

}  // namespace

std::string inPlainWords(const Error& err) {
  std::string_view m = err.message;
  if (m.starts_with(kLoadTimedOut)) {
    std::string_view seconds = m.substr(kLoadTimedOut.size());
    // "60 seconds" is cut at its first space to "60"; without a space the whole rest is kept.
    seconds = seconds.substr(0, seconds.find(' '));
    return fmt::format(fmt::runtime(text::kLoadNotFinished), seconds);
  }
  if (m.starts_with(kLoadError)) return fmt::format(fmt::runtime(text::kSiteUnreachable), netErrorWords(m.substr(kLoadError.size())));
  if (m.starts_with(kBusy)) return std::string(text::kBrowserBusy);
  // The browser answers a command that starts a navigation only once the site has answered.
  for (std::string_view navigation : {"Page.navigate timed out after ", "Page.navigateToHistoryEntry timed out after ",
                                      "Page.reload timed out after "}) {
    if (!m.starts_with(navigation)) continue;
    std::string_view seconds = m.substr(navigation.size());
    return fmt::format(fmt::runtime(text::kSiteSilent), seconds.substr(0, seconds.find(' ')));
  }
  if (m == "invalid navigation entry") return "There is no earlier page to go back to.";
  // The message is kept to its end, with a capital and a full stop added: "unable to submit the
  // form" becomes "Unable to submit the form." A match also means own[0] exists.
  if (isOwnWords(m)) {
    std::string own(m);
    own[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(own[0])));
    return own + ".";
  }
  // Only messages that no prefix above claimed get here.
  if (err.canceled()) return std::string(text::kBrowserStartedAgain);
  if (err.timedOut()) return std::string(text::kPageStoppedAnswering);
  return std::string(text::kBrowserCouldNot);
}

}  // namespace rvl::browser

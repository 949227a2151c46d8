#pragma once
// The exact texts that users see in answers, in one place: the code writes them from here, and
// the tests that look for them in answers compare with the same constants.

#include <string_view>

namespace rvl::text {

// The error of any browser work whose tab or browser has ended.
inline constexpr std::string_view kContextCanceled = "context canceled";

// The line that a failed browser action answers with, before its error text.
inline constexpr std::string_view kContextError = "Context error: ";
// The log line after it: what the next attempt will run on.
inline constexpr std::string_view kCreatedNewTab = "Created new tab, try again";
inline constexpr std::string_view kCreatedNewContext = "Created new context, try again";

// What a user reads instead of the browser's error (browser/plain_words.h); each ends the line
// that stands above the UI page, whose field keeps the address asked for.
inline constexpr std::string_view kLoadNotFinished = "The page did not finish loading within {} seconds.";
inline constexpr std::string_view kSiteSilent = "The site did not answer within {} seconds. Press Go to try again.";
inline constexpr std::string_view kSiteUnreachable = "The site could not be reached ({}). Check the address, or press Go to try again.";
inline constexpr std::string_view kPageStoppedAnswering =
    "The page stopped answering (a script on it may run without end), so it was closed. Press Go to load it again.";
inline constexpr std::string_view kBrowserStartedAgain =
    "The browser stopped working and has been started again. Press Go to try again.";
inline constexpr std::string_view kBrowserBusy = "The browser is busy with other pages. Press Go to try again in a moment.";
inline constexpr std::string_view kBrowserDidNotStart = "The browser could not be started or reached; the log of RVL says why.";
inline constexpr std::string_view kRvlStopping = "RVL is stopping, so this page could not be finished.";
inline constexpr std::string_view kBrowserCouldNot = "The browser could not do that. Press Go to try again.";
inline constexpr std::string_view kNoPicture = "The picture of the page could not be made. Press Go to try again.";

// Shown once to a user whose browser context went with a restarted browser.
inline constexpr std::string_view kBrowserRestarted =
    "The browser had to be restarted: cookies, logins and history of your earlier pages are gone.";
inline constexpr std::string_view kBrowserRestartedSessionBack =
    "The browser had to be restarted: your cookies and logins were brought back, the history of your earlier pages is gone.";
inline constexpr std::string_view kSessionBroughtBack = "Your cookies and logins of your last visit were brought back.";
inline constexpr std::string_view kSessionUnreadable =
    "What RVL kept of your last visit could not be read; this is a new session.";
inline constexpr std::string_view kSharedSessionNotForgotten =
    "Everybody shares one browser session on this RVL (-users 0): it cannot forget yours alone.";
inline constexpr std::string_view kSessionForgotten =
    "RVL has ended your browser session and deleted what it kept of it: your cookies and logins are gone.";

// An address on RVL's own machine (-block), which no page loads.
inline constexpr std::string_view kRefusedTarget = "RVL does not load addresses on its own machine";

// A picture size that cannot be made, before its reason.
inline constexpr std::string_view kPictureError = "Picture error: ";

// Stored things that are gone (used up, expired or never there), before the asked path.
inline constexpr std::string_view kNoSuchMap = "Unable to find map ";
inline constexpr std::string_view kNoSuchImage = "Unable to find image ";
inline constexpr std::string_view kNoSuchFile = "Unable to find file ";

// The line above a page in the reader view in which no article was found, shown whole instead.
inline constexpr std::string_view kNoArticle = "Reader view found no article on this page; here is the whole page.";

}  // namespace rvl::text

#pragma once
// The page side of the wait for a page that is done (quiet_wait.h): a script that every document
// of a tab runs in its main world before the page's own scripts, and that keeps what the page
// still has in hand: when its document tree, a finite animation or a loading font last changed;
// the timers it set that have not run yet; and the animation frames and idle callbacks it asked
// for and has not been given. It wraps the page's timer, animation-frame and idle-callback
// functions (they behave for the page as before) and is read through a symbol-keyed property of
// the window.
//
//   tab.call("Page.addScriptToEvaluateOnNewDocument", {{"source", kSettleProbe}});
//   tab.call("Runtime.evaluate", {{"expression", kSettleRead}, {"returnByValue", true}});

namespace rvl::browser {

// The probe; running it again in a document that has it changes nothing. A document that began
// without it (one the tab showed before it knew the probe) gets it late and knows no timer set
// before that.
extern const char* const kSettleProbe;

// Reads the probe: {still: ms since the page last changed, timer: ms until its next pending timer
// is due (-1: none), frames: animation frames and idle callbacks asked for}, or null when the document has no probe.
extern const char* const kSettleRead;

}  // namespace rvl::browser

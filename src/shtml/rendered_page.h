#pragma once
// The page html mode converts: read from the user's tab after the browser loaded it, so that what
// scripts wrote and what the user's cookies unlocked is there, and what the browser does not show
// is not. One DevTools evaluation walks the live document and writes it out as HTML, leaving out
//   - script, style, noscript and template contents;
//   - elements whose computed display is none, hidden form fields excepted;
//   - text whose element's computed visibility is not visible;
//   - non-replaced blocks that clip their content to at most 1x1 pixels (the screen-reader-only
//     pattern, a collapsed panel), and absolutely or fixed placed blocks that lie wholly above or
//     left of the page (a menu slid off-screen).
// Form fields are written with what they hold now (typed text, checked boxes, chosen options),
// except that a password field's value is never written; each form carries its index among the
// document's forms as `data-rvl-form`, so that a submission can find it again in the tab, and
// the address it goes to as `data-rvl-action`. Hidden fields are written too, with their values:
// a form sent straight to the site must carry the site's tokens.

#include <string>

#include "browser/tab.h"
#include "util/error.h"

namespace rvl::shtml {

// The attribute that names a form's index among the document's forms.
inline constexpr const char* kFormIndexAttr = "data-rvl-form";

struct Page {
  long status = 0;       // the main document's HTTP status (200 when the browser does not say)
  std::string finalUrl;  // where the browser landed; relative addresses resolve here
  std::string html;      // the shown document as UTF-8 HTML
  std::string notice = {};  // a line for the reader above the page (plain text), or empty
};

// Reads the page shown in `tab` within the command deadline. A tab that shows the browser's own
// error page (a refused port, an unknown host) fails with "the browser could not load the page".
Result<Page> readRenderedPage(browser::Tab& tab);

}  // namespace rvl::shtml

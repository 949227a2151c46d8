#pragma once
// A form of a page shown in html mode, sent back by the old browser: the proxy fills the same form
// in the user's tab with what the old browser sent and submits it there, so that the site's
// scripts, cookies and hidden tokens take part as if the user had filled it in the browser. The
// old browser's form names its fields by their index among the page form's elements (see
// md/forms.h) and carries the page's address, the form's index ("rvlform") and the indexes of
// the fields it showed ("rvlfields"); only those fields are changed.

#include <optional>
#include <string>
#include <vector>

#include "browser/action.h"
#include "http/query.h"

namespace rvl::browser {

struct FormSubmission {
  std::string pageUrl;        // the address the form was shown on
  long form = 0;              // its index among the page's forms
  std::vector<long> fields;   // the indexes of the fields the old browser showed
  FormValues values;          // the "ff<i>" and "fs<i>" pairs it sent
};

// The submission in a page request's form values; nothing when they hold none ("rvlform" absent
// or not a number).
std::optional<FormSubmission> formSubmission(const FormValues& form);

// Fills and submits the form in the tab, then waits for the page it leads to like a click does
// (a form that a script handles without leaving the page ends the wait after a short window).
// A tab that shows another page by now (the old browser went back) loads the form's page first.
// Fails, with nothing submitted, when the tab cannot show the page ("the page has changed since
// the form was shown": it went elsewhere on loading), the form is gone ("the form is no longer on
// the page"), or the site's own checks refuse a value ("the site does not take this form: <its
// message>").
Action submitFormAction(FormSubmission submission);

}  // namespace rvl::browser

#pragma once
// A form that an old browser posts to a site through the proxy, handed to the real browser as a
// form submission: an empty page builds a form of the posted fields with the site's address as
// its action and submits it, and the action waits for the answer's document like a page load.
// Only form-encoded posts can be rebuilt this way (fields, no files).

#include <string>

#include "browser/action.h"
#include "http/query.h"

namespace rvl::browser {

// Posts `fields` (decoded names and values, in order) to `url` as a form in UTF-8.
Action postAction(std::string url, FormValues fields);

}  // namespace rvl::browser

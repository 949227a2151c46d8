#pragma once
// The failure answer of html mode and /imgz/: the status, then the error's text and a line break
// as a plain-text body that a browser must not sniff into markup.

#include <string_view>

#include "rvl/http.h"

namespace rvl::shtml {

void plainError(http::ResponseWriter& w, int status, std::string_view text);

}  // namespace rvl::shtml

#pragma once
// The failure answer of what is no page (an /imgz/ image, a method or a post the proxy does not
// hand on): the status, then the error's text and a line break as a plain-text body that a browser
// must not sniff into markup. A page's failure is a page (capture_markdown.h).

#include <string_view>

#include "http/http.h"

namespace rvl::shtml {

void plainError(http::ResponseWriter& w, int status, std::string_view text);

}  // namespace rvl::shtml

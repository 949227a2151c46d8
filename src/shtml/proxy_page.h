#pragma once
// html mode's answer to a browser that uses the proxy as its HTTP proxy and asked for another
// site's page: the simplified page alone, without the proxy's form, since the browser's own
// address bar and links do what the form does.

#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"

namespace rvl::shtml {

// Writes a whole HTML page titled with `url` whose body is the sentences of `lead`, a line each,
// then `asciiHtml`, with the no-cache headers of the UI page.
void printProxyPage(http::ResponseWriter& w, std::string_view url, std::string_view asciiHtml,
                    const std::vector<std::string>& lead = {});

}  // namespace rvl::shtml

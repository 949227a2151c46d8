#pragma once
// proxyServer answers a browser that uses RVL as its HTTP proxy and asks for another site's page
// ("GET http://example.org/ HTTP/1.0"): the page in the proxy's mode (-m), with the proxy's
// default settings. An http:// address of a host known to speak HTTPS is fetched over HTTPS
// (shtml/https_hosts.h). In image-map mode the answer is the UI page, whose own addresses name the
// proxy; in html mode it is the simplified page alone, its links plain http:// addresses and its
// forms going straight to the site (shtml/kept_forms.h).
// GET, HEAD and POST are served: a form-encoded form posted to a site is handed to the browser as
// a form submission in the user's tab (browser/post_action.h), and the page it leads to is
// answered in the mode. Other methods and posts of other kinds get 405 with one line saying so.

#include "http/http.h"

namespace rvl {

void proxyServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl

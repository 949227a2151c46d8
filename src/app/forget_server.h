#pragma once
// "/forget/": the "Forget me" button of the UI page. Ends the user's browser context (cookies,
// logins, history) and deletes what RVL kept of the user (browser/saved_sessions.h), then answers
// with the start page under a line that says so. Only by POST, the button's method: a link or a
// page's image cannot do it.

#include "http/http.h"

namespace rvl {

void forgetServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl

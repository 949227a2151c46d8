/*
 * Answers the button's POST: ends the browser context of the user that the request's key names, if
 * users have contexts of their own, and then shows the start page under a line that says which of
 * the two happened.
 */
#include "app/forget_server.h"

#include "access/user_key.h"
#include "browser/browser.h"
#include "config/config.h"
#include "shtml/plain_error.h"
#include "ui/form.h"
#include "ui/request.h"
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/log.h"

namespace rvl {

void forgetServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Forget Request for {} [{}]", r.remoteAddr, r.path, r.method);
  if (r.method != "POST") {
    w.setHeader("Allow", "POST");
    shtml::plainError(w, 405, "405 Forget me is the button on RVL's page");
    return;
  }
  std::string_view said = text::kSessionForgotten;
  if (cfg.maxUsers > 0) {
    browser::forgetUser(userKey(r));
  } else {
    // One context for everybody: ending it would end everyone's.
    said = text::kSharedSessionNotForgotten;
  }
  RvlReq req;
  req.r = &r;
  // An empty form is parsed, so no field sent with the button reaches the record.
  parseFormValues(req, {});
  UiParams page;
  page.lead.emplace_back(said);
  printUI(w, req, page);
}

}  // namespace rvl

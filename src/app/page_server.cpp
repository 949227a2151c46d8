#include "app/page_server.h"

#include <fmt/format.h>

#include "browser/browser.h"
#include "ismap/capture.h"
#include "ismap/map_server.h"
#include "rvl/form.h"
#include "rvl/held_response.h"
#include "rvl/request.h"
#include "rvl/ui.h"
#include "shtml/capture_markdown.h"
#include "util/log.h"
#include "util/own_address.h"
#include "util/quote.h"

namespace rvl {

void pageServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Page Request for {} [{}]\n", r.remoteAddr, r.path, r.rawQuery);
  // A click on the picture that the UI form holds as an image input.
  if (auto click = formClick(requestForm(r))) {
    serveMapClick(w, r, click->mapPath, click->query);
    return;
  }
  RvlReq req;
  req.w = &w;
  req.r = &r;
  parseForm(req);
  UiParams page;
  page.bgColor = "#FFFFFF";
  if (req.url.size() < 4) {
    printUI(req, page);
    return;
  }
  // The proxy's own address, typed or followed from a page, would have the browser ask the proxy
  // for itself (its /shutdown/ among them); it is answered here and never loaded.
  if (own::isOwnUrl(req.url)) {
    RVL_LOG("{} Not loading the proxy's own address {}\n", r.remoteAddr, quote(req.url));
    w.setHeader("Content-Type", "text/html");
    w.write(fmt::format("{}<BR>\n", kOwnAddressNotLoaded));
    printUI(req, page);
    return;
  }
  // The request's turn on its user's tab lives as long as this handler, whatever path it takes.
  browser::Turn turn(r.remoteAddr);
  if (req.rvlMode == "html") {
    // The simplified page is built whole before it is sent; holding the answer back until then
    // lets a conversion that fails after a context error line still answer with its own status.
    http::HeldResponse held;
    req.w = &held;
    browser::navigate(req, turn);
    shtml::captureMarkdown(req);
    req.w = &w;
    held.send(w);
    return;
  }
  browser::navigate(req, turn);
  captureScreenshot(req, turn);
}

}  // namespace rvl

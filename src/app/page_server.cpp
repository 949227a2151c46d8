#include "app/page_server.h"

#include "browser/browser.h"
#include "ismap/capture.h"
#include "ismap/map_server.h"
#include "rvl/form.h"
#include "rvl/request.h"
#include "rvl/ui.h"
#include "shtml/capture_markdown.h"
#include "util/log.h"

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
  // The request's turn on its user's tab lives as long as this handler, whatever path it takes.
  browser::Turn turn(r.remoteAddr);
  browser::navigate(req, turn);
  if (req.rvlMode == "html") {
    shtml::captureMarkdown(req);
    return;
  }
  captureScreenshot(req, turn);
}

}  // namespace rvl

#include "app/page_server.h"

#include <fmt/format.h>

#include "browser/browser.h"
#include "browser/download_answer.h"
#include "browser/form_submit.h"
#include "ismap/capture.h"
#include "ismap/map_server.h"
#include "ismap/picture_limits.h"
#include "rvl/form.h"
#include "rvl/held_response.h"
#include "rvl/request.h"
#include "rvl/ui.h"
#include "rvl/user_key.h"
#include "shtml/capture_markdown.h"
#include "shtml/proxy_page.h"
#include "util/log.h"
#include "util/own_address.h"
#include "util/quote.h"
#include "util/texts.h"

namespace rvl {
namespace {

// The answer to an address on RVL's own machine: the UI page with the address kept in its field,
// or for a browser that asked through its proxy setting the proxy's page with the sentence alone.
void answerRefusedTarget(RvlReq& req, http::ResponseWriter& w) {
  req.w = &w;
  if (req.r == nullptr || req.r->proxyUrl.empty()) return printRefusedTarget(req);
  RVL_LOG("{} Not loading {}: {}", req.client(), quote(req.url), text::kRefusedTarget);
  w.writeHeader(403);
  shtml::printProxyPage(w, req.url, fmt::format("{}<BR>\n", text::kRefusedTarget));
}

}  // namespace

void pageServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Page Request for {} [{}]\n", r.remoteAddr, r.path, r.rawQuery);
  const FormValues form = requestForm(r);
  // A click on the picture that the UI form holds as an image input.
  if (auto click = formClick(form)) {
    serveMapClick(w, r, click->mapPath, click->query);
    return;
  }
  RvlReq req;
  req.w = &w;
  req.r = &r;
  parseFormValues(req, form);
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
  // A size no picture can have is refused before the browser spends anything on it.
  if (req.rvlMode != "html") {
    if (auto fits = requestedPictureFits(req.imgType, req.width, req.height, req.zoom); !fits) {
      RVL_LOG("{} Picture size refused: {}", req.client(), fits.error().message);
      w.setHeader("Content-Type", "text/html");  // the page follows the line: not plain text
      w.write(fmt::format("{}{}<BR>\n", text::kPictureError, fits.error().message));
      printUI(req, page);
      return;
    }
  }
  // A form of a page shown in html mode, to be filled and submitted in the user's tab.
  if (auto submission = browser::formSubmission(form); submission && req.rvlMode == "html") {
    servePage(req, w, browser::submitFormAction(std::move(*submission)));
    return;
  }
  servePage(req, w);
}

void servePage(RvlReq& req, http::ResponseWriter& w, const browser::Action& act) {
  if (browser::actionKind(req) == browser::ActionKind::load && browser::refusedAsOwnMachine(req.url)) {
    answerRefusedTarget(req, w);
    return;
  }
  // The request's turn on its user's tab lives as long as this handler, whatever path it takes.
  browser::Turn turn(userKey(*req.r));
  if (req.rvlMode == "html") {
    // The simplified page is built whole before it is sent; holding the answer back until then
    // lets a conversion that fails after a context error line still answer with its own status.
    http::HeldResponse held;
    req.w = &held;
    act ? browser::navigateWith(req, turn, act) : browser::navigate(req, turn);
    req.w = &w;
    if (req.refusedTarget) {
      answerRefusedTarget(req, w);
      return;
    }
    if (req.download) {
      browser::answerDownload(req, turn);  // a file goes out as it is read, never held
      return;
    }
    req.w = &held;
    shtml::captureMarkdown(req, turn);
    req.w = &w;
    held.send(w);
    return;
  }
  act ? browser::navigateWith(req, turn, act) : browser::navigate(req, turn);
  if (req.refusedTarget) {
    answerRefusedTarget(req, w);
    return;
  }
  if (req.download) {
    browser::answerDownload(req, turn);
    return;
  }
  captureScreenshot(req, turn);
}

}  // namespace rvl

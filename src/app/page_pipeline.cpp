#include "app/page_pipeline.h"

#include <fmt/format.h>

#include "app/download_answer.h"
#include "browser/browser.h"
#include "config/config.h"
#include "ismap/capture.h"
#include "shtml/capture_markdown.h"
#include "shtml/proxy_page.h"
#include "shtml/reader_view.h"
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/log.h"
#include "util/quote.h"

namespace rvl {
namespace {

// The wait before a capture that -s sets.
browser::CaptureWait captureWait() { return {cfg.delayUntilQuiet, cfg.delay}; }

// The answer to an address on RVL's own machine: 403 with the sentence that says so; the UI page
// with the address kept in its field, or for a browser that asked through its proxy setting the
// proxy's page with the sentence alone.
void answerRefusedTarget(http::ResponseWriter& w, const RvlReq& req, std::vector<std::string> lead) {
  RVL_LOG("{} Not loading {}: {}", req.client(), quote(req.url), text::kRefusedTarget);
  lead.emplace_back(text::kRefusedTarget);
  setPageHeaders(w);
  w.writeHeader(403);
  if (req.r != nullptr && !req.r->proxyUrl.empty()) {
    shtml::printProxyPage(w, req.url, "", lead);
    return;
  }
  UiParams page;
  page.lead = std::move(lead);
  printUI(w, req, page);
}

}  // namespace

void servePage(http::ResponseWriter& w, RvlReq& req, PageJob job) {
  std::vector<std::string> lead = std::move(job.lead);
  if (browser::actionKind(req) == browser::ActionKind::load && browser::refusedAsOwnMachine(req.url)) {
    answerRefusedTarget(w, req, std::move(lead));
    return;
  }
  // The request's turn on its user's tab lives as long as this handler, whatever path it takes.
  browser::Turn turn(req.user());
  Status done = job.action ? browser::navigateWith(req, turn, std::move(job.action)) : browser::navigate(req, turn);
  addLines(lead, turn.takeNotices());
  if (req.refusedTarget) {
    answerRefusedTarget(w, req, std::move(lead));
    return;
  }
  addLine(lead, browser::failureSentence(done, turn));
  if (req.download) {
    answerDownload(w, req, turn, std::move(lead));  // a file goes out as it is read, never held
    return;
  }
  if (answersWithText(req.rvlMode)) {
    shtml::captureMarkdown(w, req, turn, std::move(lead), {captureWait(), cfg.readableAscii},
                           req.rvlMode == kReadMode ? shtml::readArticle : shtml::readRenderedPage);
    return;
  }
  captureScreenshot(w, req, turn, std::move(lead), {captureWait(), defGeom.h});
}

}  // namespace rvl

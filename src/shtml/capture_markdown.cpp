#include "shtml/capture_markdown.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "browser/quiet_wait.h"
#include "rvl/config.h"
#include "rvl/ui.h"
#include "shtml/ast_transformer.h"
#include "md/html_to_markdown.h"
#include "shtml/kept_anchors.h"
#include "shtml/kept_forms.h"
#include "shtml/markdown_render.h"
#include "shtml/page_text.h"
#include "shtml/proxy_page.h"
#include "util/https_hosts.h"
#include "util/short_id.h"
#include "util/size_label.h"
#include "rvl/template.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/readable_ascii.h"
#include "util/picture_type.h"

namespace rvl::shtml {
namespace {

struct SimplePage {
  long status = 0;           // the site's status
  std::string html;          // ASCII only
  std::int64_t totSize = 0;  // bytes of every image stored for the page
  std::string notice;        // the page's line for the reader, plain text
};

// The colour count for "gif", the quality for "jpg", else 0.
std::int64_t imageOption(const RvlReq& req) {
  if (pictureType(req.imgType) == PictureType::gif) return req.nColors;
  if (pictureType(req.imgType) == PictureType::jpg) return req.jQual;
  return 0;
}

// Status 500 with `line` (when not empty) above the UI page. The form comes with the error, the
// address kept in it, so that Go tries again; also for a browser that uses the proxy as its HTTP
// proxy, whose forms name the proxy (Base).
void answerFailure(RvlReq& req, const std::string& line) {
  UiParams params;
  params.bgColor = "#FFFFFF";
  setPageHeaders(*req.w);
  req.w->writeHeader(500);
  if (!line.empty()) req.w->write(tmpl::escapeHtml(line) + "<BR>\n");
  printUI(req, params);
}

Result<SimplePage> simplifyPage(const RvlReq& req, const Result<Page>& page) {
  RVL_LOG("Processing Markdown conversion request for {}", req.url);
  auto deadline = std::chrono::steady_clock::now() + kHtmlPageTimeLimit;

  if (!page) return errorOf(page);
  httpsHosts().noteHttps(page->finalUrl);
  // Forms come back to the proxy's page route; a browser that uses the proxy as its HTTP proxy
  // sends them straight to the site through its proxy setting instead, with the site's own names.
  md::FormPieces forms;
  forms.nonce = "RvlForm" + newShortId() + "x";
  forms.siteNames = req.r != nullptr && !req.r->proxyUrl.empty();
  md::AnchorNames anchors;
  anchors.nonce = "RvlAnchor" + newShortId() + "x";
  // Relative addresses resolve against where the page really is, after redirects.
  auto markdown = md::htmlToMarkdown(page->html, page->finalUrl, &forms, &anchors);
  if (!markdown) return errorOf(markdown);
  RVL_LOG("Got {} bytes md from {}", markdown->size(), req.url);

  AstTransformer transformer{req.imgType, req.maxSize, imageOption(req), 0, {}, deadline};
  if (req.r != nullptr) transformer.ownBase = req.r->ownBase();
  transformer.pageUrl = page->finalUrl;
  transformer.mode = req.rvlMode;
  transformer.owner = StoreOwner::forClient(req.client(), processLedger().newRequest());
  auto html = renderMarkdown(*markdown, transformer);
  if (!html) return errorOf(html);
  RVL_LOG("Rendered {} bytes html for {}", html->size(), req.url);
  if (!forms.pieces.empty()) *html = placeForms(*html, forms, {page->finalUrl, req.imgType, req.maxSize});
  if (!anchors.names.empty()) *html = placeAnchors(*html, anchors);

  return SimplePage{page->status, cfg.readableAscii ? readableAscii(*html) : asciify(*html), transformer.totSize,
                    page->notice};
}

}  // namespace

void captureMarkdown(RvlReq& req, browser::Turn& turn, PageReader read) {
  Result<Page> page = [&]() -> Result<Page> {
    if (auto st = turn.take(); !st) return errorOf(st);
    auto tab = turn.tab();
    if (!tab) return browser::contextCanceled();
    // What scripts build after the load belongs to the page: the same wait as before a screenshot.
    if (auto st = browser::waitBeforeCapture(*tab, cfg.delayUntilQuiet, cfg.delay, req.client()); !st)
      return errorOf(st);
    return read(*tab);
  }();
  // A read that cost the tab (past its deadline, the renderer gone) is told as an action's is, and
  // a hung page goes now, renderer and all, so that a page that spins while it is read (a style
  // query without end, a document that grows as it is walked) keeps no core busy after the answer.
  const bool costTheTab = !page && turn.tab() && turn.tab()->ended();
  if (costTheTab) browser::ctxErr(errorOf(page), turn, *req.w);
  // The images are fetched and encoded without the tab: the user's next request may have it.
  turn.release();
  if (costTheTab) {
    answerFailure(req, "");
    return;
  }
  // A failed load leaves the tab where it was: the field keeps the address asked for.
  if (page && !req.loadFailed) req.url = page->finalUrl;
  answerWithPage(req, page);
}

void answerWithPage(RvlReq& req, const Result<Page>& source) {
  UiParams params;
  params.bgColor = "#FFFFFF";
  auto page = simplifyPage(req, source);
  if (!page) {
    RVL_LOG("Unable to simplify {}: {}", quote(req.url), page.error().message);
    answerFailure(req, page.error().message);
    return;
  }
  params.imgSize = sizeLabel(page->totSize);
  if (page->status < 200 || page->status > 299) {
    params.text = fmt::format("<P>The site answered with status {}.</P>\n", page->status);
  }
  if (!page->notice.empty()) params.text += "<P>" + tmpl::escapeHtml(page->notice) + "</P>\n";
  params.text += page->html;
  // A browser that uses the proxy as its HTTP proxy asked for the site's page itself.
  if (req.r != nullptr && !req.r->proxyUrl.empty()) {
    printProxyPage(*req.w, req.url, params.text);
    return;
  }
  printUI(req, params);
}

}  // namespace rvl::shtml

#include "shtml/capture_markdown.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "browser/quiet_wait.h"
#include "md/html_to_markdown.h"
#include "shtml/ast_transformer.h"
#include "shtml/https_hosts.h"
#include "shtml/kept_anchors.h"
#include "shtml/kept_forms.h"
#include "shtml/markdown_render.h"
#include "shtml/page_text.h"
#include "shtml/proxy_page.h"
#include "ui/answer_charset.h"
#include "ui/template.h"
#include "ui/ui.h"
#include "util/log.h"
#include "util/picture_type.h"
#include "util/quote.h"
#include "util/readable_ascii.h"
#include "util/short_id.h"
#include "util/size_label.h"

namespace rvl::shtml {
namespace {

struct SimplePage {
  long status = 0;           // the site's status
  std::string html;          // readable ASCII, or UTF-8 for a client answered in its own charset
  std::int64_t totSize = 0;  // bytes of every image stored for the page
  std::string notice;        // the page's line for the reader, plain text
};

// The colour count for "gif", the quality for "jpg", else 0.
std::int64_t imageOption(const RvlReq& req) {
  if (pictureType(req.imgType) == PictureType::gif) return req.nColors;
  if (pictureType(req.imgType) == PictureType::jpg) return req.jQual;
  return 0;
}

// Status 500 with the lead above the UI page. The form comes with the error, the address kept in
// it, so that Go tries again; also for a browser that uses the proxy as its HTTP proxy, whose
// forms name the proxy (Base).
void answerFailure(http::ResponseWriter& w, const RvlReq& req, std::vector<std::string> lead) {
  UiParams params;
  params.lead = std::move(lead);
  setPageHeaders(w);
  w.writeHeader(500);
  printUI(w, req, params);
}

Result<SimplePage> simplifyPage(const RvlReq& req, const Result<Page>& page, bool readable) {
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
  RVL_TRY(markdown, md::htmlToMarkdown(page->html, page->finalUrl, &forms, &anchors));
  RVL_LOG("Got {} bytes md from {}", markdown.size(), req.url);

  AstTransformer transformer{req.imgType, req.maxSize, imageOption(req), 0, {}, deadline};
  if (req.r != nullptr) transformer.ownBase = req.r->ownBase();
  transformer.pageUrl = page->finalUrl;
  transformer.charset = req.charset;
  const ClientCharset charset = answerCharset(req);
  transformer.mode = req.rvlMode;
  transformer.owner = StoreOwner{req.user(), processLedger().newRequest()};
  RVL_TRY(html, renderMarkdown(markdown, transformer));
  RVL_LOG("Rendered {} bytes html for {}", html.size(), req.url);
  if (!forms.pieces.empty()) html = placeForms(html, forms, {page->finalUrl, req.imgType, req.maxSize, req.charset, charset.name});
  if (!anchors.names.empty()) html = placeAnchors(html, anchors);

  // In a charset of the client's the page stays UTF-8 here: its answer is encoded as it leaves
  // (http/charset_writer.h).
  if (charset.readableAscii()) html = readable ? readableAscii(html) : asciify(html);
  return SimplePage{page->status, std::move(html), transformer.totSize, page->notice};
}

}  // namespace

void captureMarkdown(http::ResponseWriter& w, RvlReq& req, browser::Turn& turn, std::vector<std::string> lead,
                     const TextSettings& settings, PageReader read) {
  Result<Page> page = [&]() -> Result<Page> {
    Status taken = turn.take();
    addLines(lead, turn.takeNotices());
    if (!taken) return errorOf(taken);
    auto tab = turn.tab();
    if (!tab) return browser::contextCanceled();
    // What scripts build after the load belongs to the page: the same wait as before a screenshot.
    RVL_TRY_STATUS(browser::waitBeforeCapture(*tab, settings.wait, req.client()));
    return read(*tab);
  }();
  // A read that cost the tab (past its deadline, the renderer gone) is told as an action's is, and
  // a hung page goes now, renderer and all, so that a page that spins while it is read (a style
  // query without end, a document that grows as it is walked) keeps no core busy after the answer.
  const bool costTheTab = !page && turn.tab() && turn.tab()->ended();
  if (costTheTab) addLine(lead, browser::failureSentence(errorOf(page), turn));
  // The images are fetched and encoded without the tab: the user's next request may have it.
  turn.release();
  if (costTheTab) {
    answerFailure(w, req, std::move(lead));
    return;
  }
  // A failed load leaves the tab where it was: the field keeps the address asked for.
  if (page && !req.loadFailed) req.url = page->finalUrl;
  answerWithPage(w, req, page, std::move(lead), settings.readableAscii);
}

void answerWithPage(http::ResponseWriter& w, const RvlReq& req, const Result<Page>& source,
                    std::vector<std::string> lead, bool readableAscii) {
  UiParams params;
  auto page = simplifyPage(req, source, readableAscii);
  if (!page) {
    RVL_LOG("Unable to simplify {}: {}", quote(req.url), page.error().message);
    addLine(lead, page.error().message);
    answerFailure(w, req, std::move(lead));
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
    printProxyPage(w, req.url, params.text, lead);
    return;
  }
  params.lead = std::move(lead);
  printUI(w, req, params);
}

}  // namespace rvl::shtml

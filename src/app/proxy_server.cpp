#include "app/proxy_server.h"

#include <fmt/format.h>

#include "browser/browser.h"
#include "browser/download_answer.h"
#include "ismap/capture.h"
#include "rvl/form.h"
#include "rvl/request.h"
#include "rvl/router.h"
#include "shtml/capture_markdown.h"
#include "shtml/plain_error.h"
#include "util/https_hosts.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/url.h"

namespace rvl {

void proxyServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Proxy Request for {} [{}]\n", r.remoteAddr, quote(r.proxyUrl), r.method);
  if (r.method != "GET" && r.method != "HEAD") {
    w.setHeader("Allow", "GET, HEAD");
    shtml::plainError(w, 405, fmt::format("405 RVL hands on no {} to other sites, only GET and HEAD", r.method));
    return;
  }
  // Browsers ask their proxy for a site's icon on their own; that is no page to render.
  if (auto asked = url::parse(r.proxyUrl); asked && asked->path == "/favicon.ico") {
    http::notFound(w, r);
    return;
  }
  RvlReq req;
  req.w = &w;
  req.r = &r;
  parseFormValues(req, {{"url", httpsHosts().fetchAddress(r.proxyUrl)}});
  browser::navigate(req);
  if (req.download) {
    browser::answerDownload(req);
    return;
  }
  if (req.rvlMode == "html") {
    shtml::captureMarkdown(req);
    return;
  }
  captureScreenshot(req);
  httpsHosts().noteHttps(req.url);  // where the browser landed
}

}  // namespace rvl

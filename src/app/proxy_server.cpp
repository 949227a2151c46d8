/*
 * Turns a request in proxy form into a page request: the address asked for goes into a fresh
 * record as the form's url field, and servePage loads it and answers. A GET or HEAD simply loads
 * the address, while a form-encoded POST hands its decoded fields to the browser as an action.
 * Other methods, icon requests and other kinds of body are answered here, before any browser work.
 */
#include "app/proxy_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/page_pipeline.h"
#include "browser/post_action.h"
#include "http/query.h"
#include "http/router.h"
#include "shtml/https_hosts.h"
#include "shtml/plain_error.h"
#include "ui/answer_charset.h"
#include "ui/form.h"
#include "ui/request.h"
#include "util/ascii_case.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/url.h"

namespace rvl {
namespace {

// Parameters, blanks and case do not count: "Application/X-WWW-Form-Urlencoded; charset=utf-8"
// matches, and a missing header does not.
bool formEncoded(const http::Request& r) {
  std::string type = r.header("Content-Type");
  type = type.substr(0, type.find(';'));
  std::erase_if(type, [](char c) { return c == ' ' || c == '\t'; });
  return equalsIgnoringCase(type, "application/x-www-form-urlencoded");
}

}  // namespace

void proxyServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Proxy Request for {} [{}]\n", r.remoteAddr, quote(r.proxyUrl), r.method);
  const bool post = r.method == "POST";
  if (r.method != "GET" && r.method != "HEAD" && !post) {
    w.setHeader("Allow", "GET, HEAD, POST");
    shtml::plainError(w, 405, fmt::format("405 RVL hands on no {} to other sites, only GET, HEAD and POST", r.method));
    return;
  }
  // Browsers ask their proxy for a site's icon on their own; that is no page to render.
  if (auto asked = url::parse(r.proxyUrl); asked && asked->path == "/favicon.ico") {
    http::notFound(w, r);
    return;
  }
  RvlReq req;
  req.r = &r;
  parseFormValues(req, {{"url", httpsHosts().fetchAddress(r.proxyUrl)}});
  if (post && !formEncoded(r)) {
    w.setHeader("Allow", "GET, HEAD");
    shtml::plainError(w, 405, "405 RVL posts only form-encoded forms to sites, no files");
    return;
  }
  if (!post) {
    servePage(w, req);
  } else {
    FormValues fields = parseQuery(r.body);
    // The site's form was shown in the client's charset, and comes back in it.
    const ClientCharset charset = requestCharset(r, {});
    for (auto& [name, value] : fields) {
      name = formTextIn(std::move(name), charset);
      value = formTextIn(std::move(value), charset);
    }
    servePage(w, req, {browser::postAction(req.url, std::move(fields)), {}});
  }
  // Has to follow servePage, which works on this same record and may leave another address in it.
  if (!answersWithText(req.rvlMode)) httpsHosts().noteHttps(req.url);  // where the browser landed
}

}  // namespace rvl

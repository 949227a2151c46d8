/*
 * Answers with a page about the proxy, built as one string and written in a single call at the
 * end. Every client gets the version and the start page link; the flags and store figures are
 * added in between only when isOwner() accepts the request.
 */
#include "app/about_server.h"

#include <fmt/format.h>

#include "access/owner.h"
#include "config/config.h"
#include "config/flags.h"
#include "ismap/stores.h"
#include "shtml/image_store.h"
#include "store/bounded_store.h"
#include "ui/template.h"
#include "ui/ui.h"
#include "util/log.h"

namespace rvl {

void aboutServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} About Request for {}", r.remoteAddr, r.path);
  using tmpl::escapeHtml;
  std::string page = fmt::format(
      "<HTML>\n<HEAD>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>Ruvelo {0}</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n<H1>Ruvelo {0}</H1>\n"
      "<P>A rendering proxy: a real browser renders today's web, and this page's browser gets "
      "it as a picture (ismap mode), as plain HTML (html mode) or as its main text alone (read mode, the reader "
      "view).</P>\n",
      kVersion);
  // The flags name the networks served and the owner's, the browser and the files in use; the
  // stores tell how busy the others are. That is the owner's business alone.
  if (isOwner(r)) {
    page += "<H2>Flags in force</H2>\n<PRE>\n";
    // Values are escaped because a flag may hold "<" or "&", which would otherwise be read as
    // markup even inside PRE.
    for (const auto& [name, value] : flagValues(cfg)) {
      page += fmt::format("-{:<3} {}\n", name, escapeHtml(value));
    }
    // Read once and shown rounded up to whole KB: 0 bytes gives 0, 1 byte gives 1, 1025 bytes give
    // 2.
    std::size_t bytes = processLedger().bytes();
    page += fmt::format(
        "</PRE>\n<H2>Stored</H2>\n<P>Pictures waiting to be fetched: {}<BR>\n"
        "Image maps of recent pages: {}<BR>\nhtml-mode images waiting to be fetched: {}<BR>\n"
        "Together: {} KB{}</P>\n",
        capturedPictures.size(), clickMaps.size(), shtml::htmlImages.size(), (bytes + 1023) / 1024,
        cfg.storeMiB > 0 ? fmt::format(" (at most {} MiB)", cfg.storeMiB) : std::string(" (no cap)"));
  }
  page += "<P><A HREF=\"/\">Start page</A></P>\n</BODY>\n</HTML>\n";
  // Headers have to be set before the body is written.
  setPageHeaders(w);
  w.write(page);
}

}  // namespace rvl

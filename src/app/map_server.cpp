#include "app/map_server.h"

#include <fmt/format.h>

#include "app/page_pipeline.h"
#include "ismap/click_scan.h"
#include "ismap/picture_replay.h"
#include "ismap/stores.h"
#include "ui/form.h"
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/log.h"

namespace rvl {
namespace {

constexpr std::string_view kNoClickPosition = "No click position came with the picture, so nothing was clicked.";

// The UI page without a page, the record's settings kept: for a record that holds no address.
void answerForm(http::ResponseWriter& w, const RvlReq& req, std::vector<std::string> lead) {
  UiParams ui;
  ui.lead = std::move(lead);
  printUI(w, req, ui);
}

// A map that is gone (too old, or pushed out by newer pages): 404, with the UI page to go on from,
// since only a browser that shows pages clicks a map.
void answerNoSuchMap(http::ResponseWriter& w, const http::Request& r, std::string_view mapPath) {
  RVL_LOG("{}{}", text::kNoSuchMap, mapPath);
  RvlReq fresh;
  fresh.r = &r;
  parseFormValues(fresh, {});
  setPageHeaders(w);
  w.writeHeader(404);
  answerForm(w, fresh, {fmt::format("{}{}", text::kNoSuchMap, mapPath)});
}

}  // namespace

void serveMapClick(http::ResponseWriter& w, const http::Request& r, std::string_view mapPath,
                   std::string_view query) {
  RVL_LOG("{} ISMAP Request for {} [{}]", r.remoteAddr, mapPath, query);

  auto stored = clickMaps.lookup(mapPath);
  if (!stored) {
    answerNoSuchMap(w, r, mapPath);
    return;
  }

  // The map stays: its page may be shown again from the old browser's cache and clicked again.
  RvlReq req = std::move(*stored);
  req.r = &r;
  // What the picture's own request typed or pressed is done: a click acts on the page alone.
  req.keys.clear();
  req.buttons.clear();
  ClickScan click = scanClick(query);
  if (query.empty() || isPositionless(click, r.header("User-Agent"))) {
    // Nothing is clicked, and the page is the one of the map's picture again, so that the user is
    // never left at a dead end.
    RVL_LOG("{} ISMAP Request without a click position: the page again", req.client());
    if (req.url.size() < 4) return answerForm(w, req, {std::string(kNoClickPosition)});
    servePage(w, req, {bringBackPicture(std::string(mapPath), req), {std::string(kNoClickPosition)}});
    return;
  }

  req.mouseX = click.x;
  req.mouseY = click.y;
  if (!click.err.empty() || click.n != 2) {
    w.write(fmt::format("n={}, err={}\n", click.n, click.err));
    RVL_LOG("{} ISMAP n={}, err={}", r.remoteAddr, click.n, click.err);
    return;
  }

  RVL_LOG("{} RvlReq from ISMAP: {}", r.remoteAddr, formatRecord(req));
  if (req.url.size() < 4) return answerForm(w, req, {});
  // A zero coordinate is no click: the page's address loads again.
  if (req.mouseX > 0 && req.mouseY > 0) {
    servePage(w, req, {clickOnPicture(std::string(mapPath), req), {}});
  } else {
    servePage(w, req);
  }
}

void mapServer(http::ResponseWriter& w, const http::Request& r) {
  serveMapClick(w, r, r.path, r.rawQuery);
}

}  // namespace rvl

#include "ismap/map_server.h"

#include "browser/browser.h"
#include "browser/download_answer.h"
#include "ismap/capture.h"
#include "ismap/click_scan.h"
#include "ismap/stores.h"
#include "ismap/picture_replay.h"
#include "rvl/form.h"
#include "rvl/ui.h"
#include "rvl/user_key.h"
#include "rvl/user_agent.h"
#include "util/log.h"
#include "util/texts.h"

namespace rvl {
namespace {

constexpr std::string_view kMapPrefix = "/map/";

// The page again for a browser that sent no click position: nothing is clicked, and the page is
// the one of the map's picture again, so that the user is never left at a dead end.
void showAgain(RvlReq& req, browser::Turn& turn, std::string_view mapPath) {
  RVL_LOG("{} ISMAP Request without a click position: the page again", req.client());
  // The hint goes ahead of the page, so the page's headers must be in force before it.
  setPageHeaders(*req.w);
  req.w->write("No click position came with the picture, so nothing was clicked.<BR>\n");
  if (req.url.size() >= 4) {
    browser::navigateWith(req, turn, bringBackPicture(std::string(mapPath), req));
    captureScreenshot(req, turn);
    return;
  }
  UiParams ui;
  ui.bgColor = "#FFFFFF";
  printUI(req, ui);
}

// A map that is gone (too old, or pushed out by newer pages): 404, with the UI page to go on from,
// since only a browser that shows pages clicks a map.
void answerNoSuchMap(http::ResponseWriter& w, const http::Request& r, std::string_view mapPath) {
  RVL_LOG("{}{}", text::kNoSuchMap, mapPath);
  RvlReq fresh;
  fresh.w = &w;
  fresh.r = &r;
  parseFormValues(fresh, {});
  setPageHeaders(w);
  w.writeHeader(404);
  w.write(fmt::format("{}{}<BR>\n", text::kNoSuchMap, mapPath));
  UiParams ui;
  ui.bgColor = "#FFFFFF";
  printUI(fresh, ui);
}

}  // namespace

bool isPositionless(const ClickScan& click, std::string_view userAgent) {
  if (!click.err.empty() || click.n != 2) return false;
  if (click.x == 0 && click.y == 0) return true;
  return click.x == 1 && click.y == 1 && linksInTextMode(userAgent);
}

std::optional<FormClick> formClick(const FormValues& form) {
  for (const auto& [key, x] : form) {
    // For a browser that uses the proxy as its HTTP proxy the input is named with the proxy's
    // address in front of the map's path.
    std::size_t path = key.starts_with("http://") ? key.find('/', 7) : 0;
    if (path == std::string::npos || key.compare(path, kMapPrefix.size(), kMapPrefix) != 0 || !key.ends_with(".x")) {
      continue;
    }
    std::string named = key.substr(0, key.size() - 2);
    for (const auto& [otherKey, y] : form) {
      if (otherKey == named + ".y") return FormClick{named.substr(path), x + "," + y};
    }
  }
  return std::nullopt;
}

void serveMapClick(http::ResponseWriter& w, const http::Request& r, std::string_view mapPath,
                   std::string_view query) {
  RVL_LOG("{} ISMAP Request for {} [{}]", r.remoteAddr, mapPath, query);

  auto stored = ismap.lookup(mapPath);
  if (!stored) {
    answerNoSuchMap(w, r, mapPath);
    return;
  }

  // The map stays: its page may be shown again from the old browser's cache and clicked again.
  RvlReq req = std::move(*stored);
  req.w = &w;
  req.r = &r;
  // What the picture's own request typed or pressed is done: a click acts on the page alone.
  req.keys.clear();
  req.buttons.clear();
  browser::Turn turn(userKey(r));
  ClickScan click = scanClick(query);
  if (query.empty() || isPositionless(click, r.header("User-Agent"))) {
    showAgain(req, turn, mapPath);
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
  if (req.url.size() >= 4) {
    // A zero coordinate is no click: the page's address loads again.
    if (req.mouseX > 0 && req.mouseY > 0) {
      browser::navigateWith(req, turn, clickOnPicture(std::string(mapPath), req));
    } else {
      browser::navigate(req, turn);
    }
    if (req.refusedTarget) {
      printRefusedTarget(req);
      return;
    }
    if (req.download) {
      browser::answerDownload(req, turn);
      return;
    }
    captureScreenshot(req, turn);
  } else {
    UiParams ui;
    ui.bgColor = "#FFFFFF";
    printUI(req, ui);
  }
}

void mapServer(http::ResponseWriter& w, const http::Request& r) {
  serveMapClick(w, r, r.path, r.rawQuery);
}

}  // namespace rvl

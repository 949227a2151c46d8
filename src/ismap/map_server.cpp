#include "ismap/map_server.h"

#include "browser/browser.h"
#include "browser/download_answer.h"
#include "ismap/capture.h"
#include "ismap/click_scan.h"
#include "util/scope_exit.h"
#include "ismap/stores.h"
#include "rvl/config.h"
#include "rvl/ui.h"
#include "rvl/user_agent.h"
#include "util/log.h"
#include "util/texts.h"

namespace rvl {
namespace {

constexpr std::string_view kMapPrefix = "/map/";

// The page again for a browser that sent no click position: nothing is clicked and the map is
// not used up, so that the user is never left at a dead end.
void showAgain(RvlReq& req, browser::Turn& turn) {
  RVL_LOG("{} ISMAP Request without a click position: the page again", req.client());
  // The hint goes ahead of the page, so the page's headers must be in force before it.
  setPageHeaders(*req.w);
  req.w->write("No click position came with the picture, so nothing was clicked.<BR>\n");
  if (req.url.size() >= 4) {
    captureScreenshot(req, turn);
    return;
  }
  UiParams ui;
  ui.bgColor = "#FFFFFF";
  printUI(req, ui);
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
    // Not found, and said so: a cache or a client must not take the line for the page.
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.writeHeader(404);
    w.write(fmt::format("{}{}\n", text::kNoSuchMap, mapPath));
    RVL_LOG("{}{}", text::kNoSuchMap, mapPath);
    return;
  }

  RvlReq req = std::move(*stored);
  req.w = &w;
  req.r = &r;
  browser::Turn turn(r.remoteAddr);
  ClickScan click = scanClick(query);
  if (query.empty() || isPositionless(click, r.header("User-Agent"))) {
    showAgain(req, turn);
    return;
  }

  // Dropped at the end whatever happens below, and at the latest before the new page leaves (which
  // may be before its picture is encoded): a client that has the answer finds the map used up.
  auto useUpNow = [&] {
    if (!cfg.noDel) ismap.remove(mapPath);
  };
  ScopeExit useUp(useUpNow);

  req.mouseX = click.x;
  req.mouseY = click.y;
  if (!click.err.empty() || click.n != 2) {
    w.write(fmt::format("n={}, err={}\n", click.n, click.err));
    RVL_LOG("{} ISMAP n={}, err={}", r.remoteAddr, click.n, click.err);
    return;
  }

  RVL_LOG("{} RvlReq from ISMAP: {}", r.remoteAddr, formatRecord(req));
  if (req.url.size() >= 4) {
    browser::navigate(req, turn);
    if (req.refusedTarget) {
      printRefusedTarget(req);
      return;
    }
    if (req.download) {
      browser::answerDownload(req, turn);
      return;
    }
    useUpNow();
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

#include "ismap/map_server.h"

#include "browser/browser.h"
#include "ismap/capture.h"
#include "ismap/click_scan.h"
#include "ismap/scope_exit.h"
#include "ismap/stores.h"
#include "rvl/config.h"
#include "rvl/ui.h"
#include "util/log.h"

namespace rvl {

void mapServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} ISMAP Request for {} [{}]", r.remoteAddr, r.path, r.rawQuery);

  auto stored = ismap.lookup(r.path);
  if (!stored) {
    w.write(fmt::format("Unable to find map {}\n", r.path));
    RVL_LOG("Unable to find map {}", r.path);
    return;
  }

  // Dropped after everything below, so a successful click has filed its new map first.
  ScopeExit useUp([&] {
    if (!cfg.noDel) ismap.remove(r.path);
  });

  RvlReq req = std::move(*stored);
  req.w = &w;
  req.r = &r;
  ClickScan click = scanClick(r.rawQuery);
  req.mouseX = click.x;
  req.mouseY = click.y;
  if (!click.err.empty() || click.n != 2) {
    w.write(fmt::format("n={}, err={}\n", click.n, click.err));
    RVL_LOG("{} ISMAP n={}, err={}", r.remoteAddr, click.n, click.err);
    return;
  }

  RVL_LOG("{} RvlReq from ISMAP: {}", r.remoteAddr, formatRecord(req));
  if (req.url.size() >= 4) {
    browser::navigate(req);
    captureScreenshot(req);
  } else {
    UiParams ui;
    ui.bgColor = "#FFFFFF";
    printUI(req, ui);
  }
}

}  // namespace rvl

// The browser half of a capture: viewport, landed address, page height, delay, screenshot.

#include "ismap/capture.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "browser/browser.h"
#include "browser/tab.h"
#include "ismap/viewport.h"
#include "rvl/config.h"
#include "util/base64.h"
#include "util/log.h"

namespace rvl {
namespace {

using nlohmann::json;

// The current tab, or nothing when there is none to work on.
Result<std::shared_ptr<browser::Tab>> tabOrFail() {
  auto tab = browser::currentTab();
  if (!tab) return fail(browser::kContextCanceled);
  return tab;
}

json deviceMetrics(std::int64_t width, std::int64_t height, double zoom) {
  // dontSetVisibleSize stays false by being absent.
  return {{"width", width}, {"height", height}, {"deviceScaleFactor", zoom}, {"mobile", false}};
}

// Each batch is a run of commands on the current tab that stops at the first failure.

// Sets a 10 px high viewport of the final width, so that the measured content height is the
// page's own and not the previous viewport's; then reads where the browser landed and how tall
// the page is. The landed address replaces the record's `url`.
Status measureBatch(RvlReq& req, std::int64_t vw, std::int64_t& h) {
  auto found = tabOrFail();
  if (!found) return std::unexpected(found.error());
  auto& tab = *found;
  if (auto r = tab->call("Emulation.setDeviceMetricsOverride", deviceMetrics(vw, 10, req.zoom)); !r)
    return std::unexpected(r.error());

  auto loc = tab->call("Runtime.evaluate", {{"expression", "document.location.toString()"},
                                            {"returnByValue", true},
                                            {"objectGroup", "console"},
                                            {"includeCommandLineAPI", true}});
  if (!loc) return std::unexpected(loc.error());
  if (loc->contains("exceptionDetails")) return fail("the address could not be read");
  const json* value = loc->contains("result") ? &(*loc)["result"] : nullptr;
  if (!value || !value->contains("value") || !(*value)["value"].is_string())
    return fail("the address is not a text");
  req.url = (*value)["value"].get<std::string>();

  // A failed layout query leaves the height unmeasured without failing the batch.
  if (auto metrics = tab->call("Page.getLayoutMetrics")) {
    const json& size = (*metrics)["cssContentSize"];
    if (size.is_object() && size.contains("height") && size["height"].is_number())
      h = static_cast<std::int64_t>(std::ceil(size["height"].get<double>()));
  }
  return {};
}

Status resizeBatch(const RvlReq& req, std::int64_t vw, std::int64_t vh) {
  auto found = tabOrFail();
  if (!found) return std::unexpected(found.error());
  auto& tab = *found;
  if (auto r = tab->call("Emulation.setDeviceMetricsOverride", deviceMetrics(vw, vh, req.zoom)); !r)
    return std::unexpected(r.error());
  return tab->sleep(cfg.delay);
}

// The screenshot covers exactly the viewport: no clip, and no capture beyond it.
Result<std::string> screenshotBatch() {
  auto tab = tabOrFail();
  if (!tab) return std::unexpected(tab.error());
  auto shot = (*tab)->call("Page.captureScreenshot", {{"fromSurface", true}});
  if (!shot) return std::unexpected(shot.error());
  if (!shot->contains("data") || !(*shot)["data"].is_string())
    return fail("the screenshot holds no data");
  return base64::decode((*shot)["data"].get_ref<const std::string&>());
}

}  // namespace

void captureScreenshot(RvlReq& req) {
  std::int64_t h = 0;
  const std::int64_t vw = viewportWidth(req.width, req.zoom);

  // The first two batches fail silently: the address and height keep what they had, and the
  // viewport its previous size.
  (void)measureBatch(req, vw, h);
  RVL_LOG("{} Landed on: {}, Height: {}", req.client(), req.url, h);
  (void)resizeBatch(req, vw, viewportHeight(req.height, req.zoom, h));

  std::string pngCap;
  Status shot;
  if (auto png = screenshotBatch()) pngCap = std::move(*png);
  else shot = std::unexpected(png.error());
  browser::ctxErr(shot, *req.w);

  finishCapture(req, pngCap, h);
}

}  // namespace rvl

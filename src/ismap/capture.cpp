// The browser half of a capture: viewport, landed address, page height, delay, screenshot. It
// runs within the request's turn on its user's tab (taken by the action before it, or here), so
// that no other request moves the page between the measurement and the screenshot.

#include "ismap/capture.h"

#include <chrono>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "browser/browser.h"
#include "browser/quiet_wait.h"
#include "browser/tab.h"
#include "browser/viewport.h"
#include "ismap/stores.h"
#include "ui/ui.h"
#include "util/base64.h"
#include "util/log.h"
#include "util/picture_type.h"
#include "util/short_id.h"

namespace rvl {
namespace {

using nlohmann::json;

constexpr std::string_view kBrowserErrorPage = "chrome-error://";

// The tab of the request's turn, or nothing when there is none to work on.
Result<std::shared_ptr<browser::Tab>> tabOrFail(const browser::Turn& turn) {
  auto tab = turn.tab();
  if (!tab) return browser::contextCanceled();
  return tab;
}

// The page's content height now, or nothing when it cannot be read. A query that cost the tab
// (it timed out on a page whose script holds it) fails with its own error, so that the answer
// names the time-out and not the "context canceled" of the next command.
Result<std::optional<std::int64_t>> contentHeight(browser::Tab& tab) {
  auto metrics = tab.call("Page.getLayoutMetrics");
  if (!metrics) {
    if (tab.ended()) return errorOf(metrics);
    return std::nullopt;
  }
  const json& size = (*metrics)["cssContentSize"];
  if (!size.is_object() || !size.contains("height") || !size["height"].is_number()) return std::nullopt;
  return static_cast<std::int64_t>(std::ceil(size["height"].get<double>()));
}

// Each batch is a run of commands on the current tab that stops at the first failure.

// Sets a 10 px high viewport of the final width, so that the measured content height is the
// page's own and not the previous viewport's; then reads where the browser landed and how tall
// the page is. The landed address replaces the record's `url`, unless it is an error page.
Status measureBatch(RvlReq& req, const browser::Turn& turn, std::int64_t vw, std::int64_t& h) {
  RVL_TRY(tab, tabOrFail(turn));
  RVL_TRY_STATUS(tab->call("Emulation.setDeviceMetricsOverride", deviceMetrics(vw, 10, req.zoom)));

  RVL_TRY(loc, tab->call("Runtime.evaluate", {{"expression", "document.location.toString()"},
                                               {"returnByValue", true},
                                               {"objectGroup", "console"},
                                               {"includeCommandLineAPI", true}}));
  if (loc.contains("exceptionDetails")) return fail("the address could not be read");
  const json* value = loc.contains("result") ? &loc["result"] : nullptr;
  if (!value || !value->contains("value") || !(*value)["value"].is_string())
    return fail("the address is not a text");
  // A failed load lands on the browser's own error page, or leaves the tab where it was. Neither
  // address is of use to the user: keep the one asked for, so that the page shows it and Go tries
  // it again.
  std::string landed = (*value)["value"].get<std::string>();
  if (!landed.starts_with(kBrowserErrorPage) && !req.loadFailed) req.url = std::move(landed);

  // A failed layout query leaves the height unmeasured without failing the batch.
  RVL_TRY(height, contentHeight(*tab));
  if (height) h = *height;
  return {};
}

// With -s auto, content that arrived during the wait may have made the page taller than the
// viewport; a whole-page picture then grows with it. (At the tall viewport the content is never
// measured shorter than the viewport itself, so a page that shrank keeps its picture height.)
Status regrow(const RvlReq& req, browser::Tab& tab, std::int64_t vw, std::int64_t& h, std::int64_t& vh) {
  if (req.height != 0) return {};
  RVL_TRY(now, contentHeight(tab));
  if (!now || *now <= vh) return {};
  h = *now;
  vh = viewportHeight(req.height, req.zoom, h);
  RVL_TRY_STATUS(tab.call("Emulation.setDeviceMetricsOverride", deviceMetrics(vw, vh, req.zoom)));
  return {};
}

Status resizeBatch(const RvlReq& req, const browser::Turn& turn, const browser::CaptureWait& wait, std::int64_t vw,
                   std::int64_t& h, std::int64_t& vh) {
  RVL_TRY(tab, tabOrFail(turn));
  RVL_TRY_STATUS(tab->call("Emulation.setDeviceMetricsOverride", deviceMetrics(vw, vh, req.zoom)));
  RVL_TRY_STATUS(browser::waitBeforeCapture(*tab, wait, req.client()));
  if (wait.untilDone) return regrow(req, *tab, vw, h, vh);
  return {};
}

// How far the page is scrolled, as the picture will show it; left at 0 when it cannot be read (a
// click on the picture then brings the page back to its top).
void readScroll(browser::Tab& tab, RvlReq::View& view) {
  auto r = tab.call("Runtime.evaluate", {{"expression", "[window.scrollX, window.scrollY]"}, {"returnByValue", true}});
  if (!r || !r->contains("result")) return;
  const json& value = (*r)["result"].value("value", json());
  if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) return;
  view.scrollX = static_cast<std::int64_t>(std::lround(value[0].get<double>()));
  view.scrollY = static_cast<std::int64_t>(std::lround(value[1].get<double>()));
}

// The screenshot covers exactly the viewport: no clip, and no capture beyond it. A tall viewport
// takes the browser longer, so its time limit grows with the height. For a picture that we encode
// the fast mode keeps the PNG lossless and only compresses it less, which halves the browser's
// time on a long page; the larger bytes cost nothing on the local connection. A png picture is
// the browser's PNG itself, which goes to the old browser: there its own full compression pays.
Result<std::string> screenshotBatch(RvlReq& req, const browser::Turn& turn, std::int64_t vw, std::int64_t vh) {
  RVL_TRY(tab, tabOrFail(turn));
  req.view = {.width = vw, .height = vh};
  readScroll(*tab, req.view);
  auto timeout = tab->deadlines().screenshotFor(static_cast<long>(vh));
  json params = {{"fromSurface", true}};
  if (pictureType(req.imgType) != PictureType::png) params["optimizeForSpeed"] = true;
  RVL_TRY(shot, tab->call("Page.captureScreenshot", std::move(params), timeout));
  if (!shot.contains("data") || !shot["data"].is_string())
    return fail("the screenshot holds no data");
  return base64::decode(shot["data"].get_ref<const std::string&>());
}

// After a picture taller than the default one (the whole page, say), the viewport goes back to
// the default height. The next page would otherwise load, lay out and paint in a window thousands
// of pixels high and then shrink it for its measurement, which costs a default-size request a
// third of its time. Nothing of this request depends on it, so its answer is not waited for.
void restoreDefaultHeight(const RvlReq& req, const browser::Turn& turn, std::int64_t defaultPictureHeight,
                          std::int64_t vw, std::int64_t vh) {
  if (defaultPictureHeight <= 0) return;
  const std::int64_t defaultHeight = viewportHeight(defaultPictureHeight, req.zoom, 0);
  if (vh <= defaultHeight) return;
  if (auto tab = tabOrFail(turn))
    (*tab)->post("Emulation.setDeviceMetricsOverride", deviceMetrics(vw, defaultHeight, req.zoom));
}

// Whether the tab of the request's turn has ended (a browser gone or not answering in time).
bool tabEnded(const browser::Turn& turn) {
  auto tab = tabOrFail(turn);
  return !tab || (*tab)->ended();
}

}  // namespace

void captureScreenshot(http::ResponseWriter& w, RvlReq& req, browser::Turn& turn, std::vector<std::string> lead,
                       const CaptureSettings& settings) {
  // The capture's identifier, known before the screenshot so that the tab can be told which
  // picture now shows its page.
  const std::string seq = newShortId();
  std::int64_t h = 0;
  const std::int64_t vw = viewportWidth(req.width, req.zoom);

  Status taken = turn.take();
  addLines(lead, turn.takeNotices());
  if (!taken || turn.endReported) {
    // The lead already says why there is no page to capture (or says it now).
    addLine(lead, browser::failureSentence(taken, turn));
    turn.release();
    finishCapture(w, req, "", h, seq, std::move(lead));
    return;
  }

  // The first two batches fail silently: the address and height keep what they had, and the
  // viewport its previous size. Only an error that ended the tab is kept: it is reported instead
  // of the screenshot's, and the browser work stops there.
  Status shot;
  auto keepIfEnded = [&](Status batch) {
    if (!batch && tabEnded(turn)) shot = std::move(batch);
  };
  keepIfEnded(measureBatch(req, turn, vw, h));
  RVL_LOG("{} Landed on: {}, Height: {}", req.client(), req.url, h);
  std::int64_t vh = viewportHeight(req.height, req.zoom, h);
  if (shot) keepIfEnded(resizeBatch(req, turn, settings.wait, vw, h, vh));

  std::string pngCap;
  if (shot) {
    if (auto png = screenshotBatch(req, turn, vw, vh)) pngCap = std::move(*png);
    else shot = errorOf(png);
    if (shot) {
      if (auto tab = turn.tab()) tab->setShownPicture(mapPathFor(seq));
      restoreDefaultHeight(req, turn, settings.defaultHeight, vw, vh);
    }
  }
  addLine(lead, browser::failureSentence(shot, turn));
  // The encoding does not need the tab; the user's next request may have it.
  turn.release();

  finishCapture(w, req, pngCap, h, seq, std::move(lead));
}

}  // namespace rvl

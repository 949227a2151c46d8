/*
 * Builds deferred tab actions that return to the page of an earlier picture and click on it. Each
 * action owns copies of its path and record, so it can run after the caller's arguments are gone.
 * Only when the tab shows another picture does it search the history, then jump or load. The first
 * failing step ends the action before the click.
 */
#include "ismap/picture_replay.h"

#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "browser/load_wait.h"
#include "browser/tab.h"
#include "browser/viewport.h"
#include "util/log.h"

namespace rvl {
namespace {

using nlohmann::json;

// The tab's history entry for `url` nearest to the current one, before it first (Back is the
// usual way there); nothing when the current entry is that address already or none is.
Result<std::optional<json>> historyEntryFor(browser::Tab& tab, const std::string& url, bool& current) {
  RVL_TRY(history, tab.call("Page.getNavigationHistory"));
  const json entries = history.value("entries", json::array());
  // Without an index, -1 leaves the backward loop empty and starts the forward one at 0, so the
  // whole list is still searched.
  const auto at = history.value("currentIndex", std::int64_t{-1});
  const auto n = static_cast<std::int64_t>(entries.size());
  auto urlAt = [&](std::int64_t i) {
    const json& e = entries[static_cast<std::size_t>(i)];
    return e.is_object() ? e.value("url", std::string()) : std::string();
  };
  current = at >= 0 && at < n && urlAt(at) == url;
  if (current) return std::nullopt;
  // With at = 3 and n = 5 the order is 2, 1, 0, then 4; min keeps an index past the end from
  // reading outside the list.
  for (std::int64_t i = std::min(at, n) - 1; i >= 0; --i) {
    if (urlAt(i) == url) return entries[static_cast<std::size_t>(i)];
  }
  for (std::int64_t i = at + 1; i < n; ++i) {
    if (urlAt(i) == url) return entries[static_cast<std::size_t>(i)];
  }
  return std::nullopt;
}

// The picture's viewport and zoom, which the capture shrank back to the default height after a
// taller picture.
Status setView(browser::Tab& tab, const RvlReq& rec) {
  // A record without a width leaves the tab's metrics as they are and counts as success.
  if (rec.view.width <= 0) return {};
  const auto metrics = deviceMetrics(rec.view.width, rec.view.height, rec.zoom);
  RVL_TRY_STATUS(tab.call("Emulation.setDeviceMetricsOverride", metrics));
  return {};
}

}  // namespace

browser::Action bringBackPicture(std::string mapPath, const RvlReq& rec) {
  return [mapPath = std::move(mapPath), rec](browser::Tab& tab) -> Status {
    if (tab.shownPicture() == mapPath) return setView(tab, rec);
    bool current = false;
    RVL_TRY(entry, historyEntryFor(tab, rec.url, current));
    if (entry) {
      RVL_LOG("{} Back in the tab's history to {} for {}", rec.client(), rec.url, mapPath);
      const json id = (*entry)["id"];
      Status back = browser::waitForLoad(tab, [&]() -> Status {
        RVL_TRY_STATUS(tab.call("Page.navigateToHistoryEntry", {{"entryId", id}}));
        return {};
      });
      if (!back) return back;
    } else if (!current) {
      // No entry has the address, as in a fresh tab. When the current entry has it already,
      // neither branch runs and the page is not loaded again.
      RVL_LOG("{} Loading {} again for {}", rec.client(), rec.url, mapPath);
      RVL_TRY_STATUS(browser::loadAction(rec.url)(tab));
    }
    // The size comes before the scroll, since the viewport decides how far the page can scroll.
    RVL_TRY_STATUS(setView(tab, rec));
    const std::string scroll = fmt::format("window.scrollTo({}, {})", rec.view.scrollX, rec.view.scrollY);
    RVL_TRY_STATUS(tab.call("Runtime.evaluate", {{"expression", scroll}}));
    return {};
  };
}

browser::Action clickOnPicture(std::string mapPath, const RvlReq& rec) {
  browser::Action show = bringBackPicture(std::move(mapPath), rec);
  browser::Action click = browser::pictureClickAction(rec);
  return [show = std::move(show), click = std::move(click), rec](browser::Tab& tab) -> Status {
    RVL_TRY_STATUS(show(tab));
    RVL_LOG("{} Mouse Click {},{}\n", rec.client(), rec.mouseX, rec.mouseY);
    return click(tab);
  };
}

}  // namespace rvl

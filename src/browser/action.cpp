#include "browser/action.h"

#include <fmt/format.h>

#include "browser/keys.h"
#include "browser/load_wait.h"
#include "browser/viewport.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/utf8.h"

namespace rvl::browser {

using nlohmann::json;

namespace {

// The browser takes a missing field as empty or 0, so only the ones with a value are sent.
void put(json& ev, const char* name, std::string_view value) {
  if (!value.empty()) ev[name] = value;
}
void put(json& ev, const char* name, int value) {
  if (value != 0) ev[name] = value;
}

// A button's key, followed by the wait for any navigation it starts (Rt may submit a form).
Action pressButton(char32_t key, int modifiers = 0) {
  return followingNavigation(pressAction(key, modifiers));
}

// The buttons of the UI page, by their exact value; empty for an unknown one.
Action buttonAction(std::string_view button) {
  if (button == "Bk") return backAction();
  if (button == "St") return stopAction();
  if (button == "Re") return reloadAction();
  if (button == "Bs") return pressButton(0x08);
  if (button == "Rt") return pressButton(0x0D);
  if (button == "<") return pressButton(kArrowLeft);
  if (button == "^") return pressButton(kArrowUp);
  if (button == "v") return pressButton(kArrowDown);
  if (button == ">") return pressButton(kArrowRight);
  if (button == "Up") return pressButton(kPageUp);
  if (button == "Dn") return pressButton(kPageDown);
  if (button == "All") return pressButton('a', kModCtrl);
  return {};
}

// The page loads in the viewport its picture will be taken in. A page that lays itself out once,
// at load (a sidebar shown only on a wide screen), would otherwise look different as the first
// page of a new tab, loaded at the browser's own window size, than when it is loaded again or
// brought back for a click on its older picture, and that click would land on something else.
Action inCaptureViewport(const RvlReq& req, Action load) {
  if (req.width <= 0 || req.zoom <= 0) return load;
  json metrics = deviceMetrics(viewportWidth(req.width, req.zoom), viewportHeight(req.height, req.zoom, 0), req.zoom);
  return [metrics = std::move(metrics), load = std::move(load)](Tab& tab) -> Status {
    RVL_TRY_STATUS(tab.call("Emulation.setDeviceMetricsOverride", metrics));
    return load(tab);
  };
}

}  // namespace

Action action(const RvlReq& req) {
  const std::string& client = req.client();
  if (req.mouseX > 0 && req.mouseY > 0) {
    RVL_LOG("{} Mouse Click {},{}\n", client, req.mouseX, req.mouseY);
    return pictureClickAction(req);
  }
  if (!req.buttons.empty()) {
    // Logged for "Go" too, which then acts as no button.
    RVL_LOG("{} Button {}\n", client, req.buttons);
    if (Action act = buttonAction(req.buttons)) return act;
  }
  if (!req.keys.empty()) {
    // Counted before anything is logged: the body limit allows megabytes of text.
    std::size_t chars = decodeUtf8(req.keys).size();
    if (chars > kMaxTypedChars) {
      std::string why = fmt::format("text to type is too long: {} characters, at most {}", chars,
                                    kMaxTypedChars);
      RVL_LOG("{} Not sending keys: {}\n", client, why);
      return [why](Tab&) -> Status { return fail(why); };
    }
    RVL_LOG("{} Sending Keys: {}\n", client, quote(req.keys));
    return followingNavigation(typeAction(req.keys));
  }
  RVL_LOG("{} Processing Navigate Request for {}\n", client, req.url);
  return inCaptureViewport(req, loadAction(req.url));
}

ActionKind actionKind(const RvlReq& req) {
  if (req.mouseX > 0 && req.mouseY > 0) return ActionKind::click;
  if (!req.buttons.empty() && buttonAction(req.buttons)) {
    if (req.buttons == "St") return ActionKind::stop;
    if (req.buttons == "Bk" || req.buttons == "Re") return ActionKind::load;
    return ActionKind::keys;
  }
  if (!req.keys.empty()) return ActionKind::keys;
  return ActionKind::load;
}

Status runAction(Tab& tab, const Action& act) {
  RVL_TRY_STATUS(tab.start());
  return act(tab);
}

Action pictureClickAction(const RvlReq& req) {
  return followingNavigation(
      clickAction(static_cast<double>(req.mouseX) / req.zoom, static_cast<double>(req.mouseY) / req.zoom));
}

Action clickAction(double x, double y) {
  return [x, y](Tab& tab) -> Status {
    json press = {{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}};
    RVL_TRY_STATUS(tab.call("Input.dispatchMouseEvent", press));
    json release = press;
    release["type"] = "mouseReleased";
    RVL_TRY_STATUS(tab.call("Input.dispatchMouseEvent", release));
    return {};
  };
}

namespace {

// keyDown, char (printable keys and characters only) and keyUp for one character; `row` is its
// key, or nullptr for a character sent as "Unidentified".
void appendKeyEvents(std::vector<json>& events, char32_t ch, const KeyRow* row, int modifiers) {
  if (row) {
    json down = json::object();
    down["type"] = "keyDown";
    put(down, "modifiers", (row->shift ? kModShift : 0) | modifiers);
    put(down, "code", row->code);
    put(down, "key", row->key);
    put(down, "windowsVirtualKeyCode", row->windowsKeyCode);
    put(down, "nativeVirtualKeyCode", row->nativeKeyCode);
    json up = down;
    up["type"] = "keyUp";
    events.push_back(std::move(down));
    if (row->printable) {
      json chr = events.back();
      chr["type"] = "char";
      put(chr, "text", row->text);
      put(chr, "unmodifiedText", row->unmodifiedText);
      chr["windowsVirtualKeyCode"] = static_cast<int>(ch);
      chr["nativeVirtualKeyCode"] = static_cast<int>(ch);
      events.push_back(std::move(chr));
    }
    events.push_back(std::move(up));
  } else {
    json down = {{"type", "keyDown"}, {"key", "Unidentified"}};
    put(down, "modifiers", modifiers);
    json up = down;
    up["type"] = "keyUp";
    events.push_back(down);
    if (isGraphic(ch)) {
      json chr = down;
      chr["type"] = "char";
      chr["text"] = encodeUtf8(ch);
      chr["unmodifiedText"] = encodeUtf8(ch);
      events.push_back(std::move(chr));
    }
    events.push_back(std::move(up));
  }
}

Action sendKeyEvents(std::vector<json> events) {
  return [events = std::move(events)](Tab& tab) -> Status {
    for (const json& ev : events) {
      RVL_TRY_STATUS(tab.call("Input.dispatchKeyEvent", ev));
    }
    return {};
  };
}

}  // namespace

std::vector<json> keyEvents(std::string_view text, int modifiers) {
  std::vector<json> events;
  for (char32_t ch : decodeUtf8(text)) {
    if (ch == '\n') ch = '\r';
    appendKeyEvents(events, ch, findTextKey(ch), modifiers);
  }
  return events;
}

std::vector<json> pressEvents(char32_t key, int modifiers) {
  std::vector<json> events;
  appendKeyEvents(events, key, findKey(key), modifiers);
  return events;
}

Action typeAction(std::string text, int modifiers) {
  return sendKeyEvents(keyEvents(text, modifiers));
}

Action pressAction(char32_t key, int modifiers) { return sendKeyEvents(pressEvents(key, modifiers)); }

Action loadAction(std::string url) {
  return [url = std::move(url)](Tab& tab) {
    return waitForLoad(tab, [&]() -> Status {
      RVL_TRY(r, tab.call("Page.navigate", {{"url", url}}));
      if (r.value("isDownload", false)) return {};  // a file: its download ends the wait
      if (auto err = r.find("errorText"); err != r.end() && err->is_string() && !err->get<std::string>().empty()) {
        return fail(fmt::format("page load error {}", err->get<std::string>()));
      }
      return {};
    });
  };
}

Action backAction() {
  return [](Tab& tab) {
    return waitForLoad(tab, [&]() -> Status {
      RVL_TRY(history, tab.call("Page.getNavigationHistory"));
      std::int64_t current = history.value("currentIndex", std::int64_t{-1});
      const json entries = history.value("entries", json::array());
      if (current < 1 || current > static_cast<std::int64_t>(entries.size()) - 1) {
        return fail("invalid navigation entry");
      }
      const json& entry = entries[static_cast<std::size_t>(current - 1)];
      if (!entry.is_object() || !entry.contains("id")) return fail("invalid navigation entry");
      RVL_TRY_STATUS(tab.call("Page.navigateToHistoryEntry", {{"entryId", entry["id"]}}));
      return {};
    });
  };
}

Action reloadAction() {
  return [](Tab& tab) {
    return waitForLoad(tab, [&]() -> Status {
      RVL_TRY_STATUS(tab.call("Page.reload"));
      return {};
    });
  };
}

Action followingNavigation(Action input) {
  return [input = std::move(input)](Tab& tab) { return waitForNavigation(tab, [&] { return input(tab); }); };
}

Action stopAction() {
  return [](Tab& tab) -> Status {
    RVL_TRY_STATUS(tab.call("Page.stopLoading"));
    return {};
  };
}

}  // namespace rvl::browser

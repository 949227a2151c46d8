// Choosing the action from the request record, and what each action sends, against a tab that
// records commands instead of a browser.

#include <gtest/gtest.h>

#include "browser/action.h"
#include "fake_tab.h"

namespace rvl::browser {
namespace {

using nlohmann::json;
using rvl::testing::FakeTab;

struct Chosen {
  std::string log;
  Status result;
  std::vector<FakeTab::Sent> sent;
};

// Chooses the action for `req` (capturing its log lines) and runs it on a fresh fake tab.
Chosen choose(RvlReq req, FakeTab& tab) {
  http::Request r;
  r.remoteAddr = "10.0.0.7:4242";
  req.r = &r;
  if (req.zoom == 0) req.zoom = 1;
  ::testing::internal::CaptureStderr();
  Action act = action(req);
  std::string log = ::testing::internal::GetCapturedStderr();
  Status st = runAction(tab, act);
  return {log, st, tab.sent};
}

std::vector<std::string> methods(const std::vector<FakeTab::Sent>& sent) {
  std::vector<std::string> out;
  for (auto& s : sent) out.push_back(s.method);
  return out;
}

TEST(Action, ClickDividesByZoomAndPressesThenReleases) {
  FakeTab tab;
  RvlReq req;
  req.mouseX = 150;
  req.mouseY = 75;
  req.zoom = 1.5;
  req.buttons = "Bk";
  auto c = choose(req, tab);
  EXPECT_NE(c.log.find("10.0.0.7:4242 Mouse Click 150,75\n"), std::string::npos) << c.log;
  ASSERT_TRUE(c.result);
  ASSERT_EQ(c.sent.size(), 2u);
  EXPECT_EQ(c.sent[0].params, (json{{"type", "mousePressed"}, {"x", 100.0}, {"y", 50.0},
                                    {"button", "left"}, {"clickCount", 1}}));
  EXPECT_EQ(c.sent[1].params["type"], "mouseReleased");
  EXPECT_EQ(c.sent[1].params["x"], 100.0);

  // A failed press sends no release.
  FakeTab failing;
  failing.answer = [](const std::string&, const json&) -> Result<json> { return fail("boom"); };
  auto f = choose(req, failing);
  EXPECT_EQ(f.result.error().message, "boom");
  EXPECT_EQ(f.sent.size(), 1u);
}

TEST(Action, ChoiceOrderAndItsLogLines) {
  struct Case {
    std::int64_t x, y;
    std::string fn, keys;
    std::vector<std::string> logs;
    std::vector<std::string> methods;
  };
  const std::string url = "http://example.test/";
  std::vector<Case> cases = {
      // A zero coordinate is no click: the button decides.
      {0, 30, "St", "", {"Button St\n"}, {"Page.stopLoading"}},
      // A known button wins over the keys.
      {0, 0, "Rt", "hello", {"Button Rt\n"}, std::vector<std::string>(3, "Input.dispatchKeyEvent")},
      // Unknown buttons (case matters) fall through to the keys.
      {0, 0, "bk", "abc", {"Button bk\n", "Sending Keys: \"abc\"\n"},
       std::vector<std::string>(9, "Input.dispatchKeyEvent")},
      // "Go" is the page's default submit: logged like any button, then the keys or the address
      // decide.
      {0, 0, "Go", "", {"Button Go\n", "Processing Navigate Request for " + url + "\n"}, {"Page.navigate"}},
      {0, 0, "Go", "ab", {"Button Go\n", "Sending Keys: \"ab\"\n"},
       std::vector<std::string>(6, "Input.dispatchKeyEvent")},
      {0, 0, "", "", {"Processing Navigate Request for " + url + "\n"}, {"Page.navigate"}},
      {0, 0, "", "a\tb\"", {"Sending Keys: \"a\\tb\\\"\"\n"}, std::vector<std::string>(11, "Input.dispatchKeyEvent")},
      {0, 0, "Up", "", {"Button Up\n"}, {"Input.dispatchKeyEvent", "Input.dispatchKeyEvent"}},
  };
  for (const Case& c : cases) {
    FakeTab tab;
    // Page.navigate finishes at once through an in-document navigation.
    tab.answer = [&tab](const std::string& m, const json&) -> Result<json> {
      if (m == "Page.navigate") tab.emit("Page.navigatedWithinDocument", {{"frameId", "F"}});
      return json::object();
    };
    RvlReq req;
    req.mouseX = c.x;
    req.mouseY = c.y;
    req.buttons = c.fn;
    req.keys = c.keys;
    req.url = url;
    auto got = choose(req, tab);
    SCOPED_TRACE(c.fn + "/" + c.keys);
    EXPECT_TRUE(got.result) << got.result.error().message;
    std::size_t at = 0;
    for (const std::string& line : c.logs) {
      at = got.log.find("10.0.0.7:4242 " + line, at);
      EXPECT_NE(at, std::string::npos) << "missing " << line << " in " << got.log;
    }
    EXPECT_EQ(methods(got.sent), c.methods);
  }
}

// A new address loads in the viewport of the picture it is for (a page laid out once at load must
// look the same on a fresh tab as when brought back later); the whole page's height is left open.
TEST(Action, LoadSizesTheViewportFirst) {
  struct Case {
    std::int64_t height;
    json metrics;
  };
  for (const Case& c : {Case{600, {{"width", 768}, {"height", 400}, {"deviceScaleFactor", 1.5}, {"mobile", false}}},
                        Case{0, {{"width", 768}, {"height", 0}, {"deviceScaleFactor", 1.5}, {"mobile", false}}}}) {
    FakeTab tab;
    tab.answer = [&tab](const std::string& m, const json&) -> Result<json> {
      if (m == "Page.navigate") tab.emit("Page.navigatedWithinDocument", {{"frameId", "F"}});
      return json::object();
    };
    RvlReq req;
    req.url = "http://example.test/";
    req.width = 1152;
    req.height = c.height;
    req.zoom = 1.5;
    auto got = choose(req, tab);
    ASSERT_TRUE(got.result) << got.result.error().message;
    ASSERT_EQ(methods(got.sent), (std::vector<std::string>{"Emulation.setDeviceMetricsOverride", "Page.navigate"}));
    EXPECT_EQ(got.sent[0].params, c.metrics);
  }
}

// The cap counts characters, not bytes; past it nothing is typed and the text is not logged.
TEST(Action, TypedTextIsCapped) {
  std::string atCap;
  for (std::size_t i = 0; i < kMaxTypedChars; ++i) atCap += "\u00e9";
  FakeTab tab;
  RvlReq req;
  req.keys = atCap;
  auto typed = choose(req, tab);
  EXPECT_TRUE(typed.result) << typed.result.error().message;
  EXPECT_EQ(typed.sent.size(), 3 * kMaxTypedChars);

  FakeTab untouched;
  req.keys = atCap + "x";
  auto refused = choose(req, untouched);
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error().message, "text to type is too long: 1001 characters, at most 1000");
  EXPECT_TRUE(refused.sent.empty());
  EXPECT_EQ(refused.log.find("Sending Keys"), std::string::npos);
  EXPECT_NE(refused.log.find("10.0.0.7:4242 Not sending keys: text to type is too long"), std::string::npos);
}

TEST(Action, FunctionButtonsPressTheirKeys) {
  struct Case {
    std::string fn;
    std::string key;
    int modifiers;
  };
  for (const Case& c : {Case{"Bs", "Backspace", 0}, Case{"Rt", "Enter", 0}, Case{"<", "ArrowLeft", 0},
                        Case{"^", "ArrowUp", 0}, Case{"v", "ArrowDown", 0}, Case{">", "ArrowRight", 0},
                        Case{"Up", "PageUp", 0}, Case{"Dn", "PageDown", 0}, Case{"All", "a", 2}}) {
    FakeTab tab;
    RvlReq req;
    req.buttons = c.fn;
    auto got = choose(req, tab);
    ASSERT_FALSE(got.sent.empty()) << c.fn;
    EXPECT_EQ(got.sent.front().params["key"], c.key) << c.fn;
    EXPECT_EQ(got.sent.front().params.value("modifiers", 0), c.modifiers) << c.fn;
  }
}

TEST(Action, TypingStopsAtTheFirstFailedEvent) {
  FakeTab tab;
  int n = 0;
  tab.answer = [&n](const std::string&, const json&) -> Result<json> {
    if (++n == 2) return fail("no such session");
    return json::object();
  };
  Status st = typeAction("xyz")(tab);
  EXPECT_EQ(st.error().message, "no such session");
  EXPECT_EQ(tab.sent.size(), 2u);
}

TEST(Action, RefusedAddressFailsAtOnce) {
  FakeTab tab;
  tab.answer = [](const std::string&, const json&) -> Result<json> {
    return json{{"frameId", "F"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}};
  };
  Status st = loadAction("http://nowhere.invalid/")(tab);
  EXPECT_EQ(st.error().message, "page load error net::ERR_NAME_NOT_RESOLVED");
  EXPECT_EQ(tab.sent.at(0).params, (json{{"url", "http://nowhere.invalid/"}}));
}

TEST(Action, BackChecksTheHistoryAndGoesToThePreviousEntry) {
  struct Case {
    json history;
    std::string error;  // empty: goes to entry 7
  };
  json three = json::array({{{"id", 5}}, {{"id", 7}}, {{"id", 9}}});
  for (const Case& c : {Case{{{"currentIndex", 0}, {"entries", three}}, "invalid navigation entry"},
                        Case{{{"currentIndex", 3}, {"entries", three}}, "invalid navigation entry"},
                        Case{{{"currentIndex", 2}, {"entries", three}}, ""}}) {
    FakeTab tab;
    tab.answer = [&](const std::string& m, const json& p) -> Result<json> {
      if (m == "Page.getNavigationHistory") return c.history;
      if (m == "Page.navigateToHistoryEntry") {
        EXPECT_EQ(p, (json{{"entryId", 7}}));
        tab.emit("Page.lifecycleEvent", {{"frameId", "F"}, {"name", "init"}, {"loaderId", "L"}});
        tab.emit("Page.loadEventFired", json::object());
      }
      return json::object();
    };
    Status st = backAction()(tab);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().message;
      EXPECT_EQ(tab.methods().size(), 2u);
    } else {
      EXPECT_EQ(st.error().message, c.error);
      EXPECT_EQ(tab.methods().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace rvl::browser

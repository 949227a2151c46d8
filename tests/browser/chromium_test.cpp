// The browser control with the real Chromium against a fixture site on 127.0.0.1. One browser
// serves the whole navigation suite; the suites that replace the contexts start their own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "access/user_key.h"
#include "browser/action.h"
#include "browser/browser.h"
#include "browser/page_tab.h"
#include "browser/process.h"
#include "browser/users.h"
#include "support/eventually.h"
#include "support/fixture_site.h"
#include "ui/texts.h"

namespace rvl::browser {
namespace {

using nlohmann::json;
using rvl::testing::FixtureAnswer;
using rvl::testing::FixtureSite;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the user reads of the request's action, as the front shows it: the turn's notices, then
// what failed in plain words.
std::vector<std::string> whatTheUserReads(RvlReq& req) {
  Turn turn(userKey(*req.r));
  Status done = navigate(req, turn);
  std::vector<std::string> lines = turn.takeNotices();
  if (std::string sentence = failureSentence(done, turn); !sentence.empty()) lines.push_back(sentence);
  return lines;
}

LaunchOptions testOptions() {
  Config config;
  config.userAgent = "";
  return programLaunchOptions(config, [] { return ""; }, runningAsRoot());
}

FixtureAnswer page(std::string body) { return FixtureAnswer{.body = std::move(body), .contentType = "text/html"}; }

std::string eval(Tab& tab, const std::string& expression) {
  auto r = tab.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  if (!r) return "error: " + r.error().message;
  const json& v = (*r)["result"]["value"];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Whether the page's address comes to end with `suffix`.
bool landsOn(Tab& tab, const std::string& suffix) {
  return rvl::testing::eventually([&] { return eval(tab, "location.href").ends_with(suffix); });
}

// The tab of the user at 127.0.0.1, opened by a turn that is given back at once.
std::shared_ptr<Tab> currentTab() {
  Turn turn("127.0.0.1");
  if (!turn.take()) return nullptr;
  return turn.tab();
}

Status run(const Action& act) { return runAction(*currentTab(), act); }

Cancels install(LaunchOptions options) { return installBrowser(std::move(options), Deadlines{}, UserLimits{}); }

class Navigation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new FixtureSite();
    site->answer("/a.html", page("<title>A</title><body style='margin:0'>"
                              "<a id=l href='/b.html' style='display:block;width:400px;height:100px'>to B</a>"
                              "<a id=jump href='#end'>down</a><div style='height:3000px'></div>"
                              "<p id=end>end</p>"));
    site->answer("/b.html", page("<title>B</title><p>page B"));
    site->answer("/redirect", FixtureAnswer{.status = 302, .location = "/b.html", .contentType = "text/html"});
    site->answer("/form.html", page("<meta charset=utf-8><form action='/done.html'><input id=q name=q></form>"));
    site->answer("/done.html", page("<title>done</title>"));
    site->start();
    cancels = new Cancels(install(testOptions()));
  }
  static void TearDownTestSuite() {
    cancels->tab();
    cancels->browser();
    delete cancels;
    delete site;
  }

  static FixtureSite* site;
  static Cancels* cancels;
};

FixtureSite* Navigation::site = nullptr;
Cancels* Navigation::cancels = nullptr;

TEST_F(Navigation, LoadsRedirectsAndGoesBack) {
  auto tab = currentTab();
  ASSERT_TRUE(run(loadAction(site->url("/a.html"))));
  EXPECT_EQ(eval(*tab, "document.title"), "A");
  // Back at the first real entry: about:blank came first, so go back twice to reach the end.
  ASSERT_TRUE(run(loadAction(site->url("/redirect"))));
  EXPECT_EQ(eval(*tab, "location.href"), site->url("/b.html"));
  ASSERT_TRUE(run(backAction()));
  EXPECT_EQ(eval(*tab, "document.title"), "A");
  ASSERT_TRUE(run(backAction()));
  EXPECT_EQ(eval(*tab, "location.href"), "about:blank");
  Status st = run(backAction());
  EXPECT_EQ(st ? "success" : st.error().message, "invalid navigation entry");
  EXPECT_EQ(eval(*tab, "location.href"), "about:blank");
}

TEST_F(Navigation, ReloadWaitsForTheNewDocument) {
  auto tab = currentTab();
  ASSERT_TRUE(run(loadAction(site->url("/b.html"))));
  eval(*tab, "window.marker = 'old'");
  int before = site->requests("/b.html");
  ASSERT_TRUE(run(reloadAction()));
  EXPECT_EQ(eval(*tab, "String(window.marker)"), "undefined");
  EXPECT_EQ(site->requests("/b.html"), before + 1);
}

TEST_F(Navigation, AnchorFinishesWithinTheDocument) {
  auto tab = currentTab();
  ASSERT_TRUE(run(loadAction(site->url("/a.html"))));
  eval(*tab, "window.marker = 'same'");
  Status st = run(loadAction(site->url("/a.html#end")));
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(eval(*tab, "window.marker"), "same");
}

TEST_F(Navigation, RefusedAddressFailsAtOnce) {
  // The browser will not even try a port reserved for another protocol.
  Status st = run(loadAction("http://127.0.0.1:25/"));
  EXPECT_EQ(st ? "success" : st.error().message, "page load error net::ERR_UNSAFE_PORT");
}

TEST_F(Navigation, TypesIntoTheFocusedInputAndSubmitsWithReturn) {
  auto tab = currentTab();
  ASSERT_TRUE(run(loadAction(site->url("/form.html"))));
  eval(*tab, "document.getElementById('q').focus()");
  ASSERT_TRUE(run(typeAction("Hi there!\u00e9")));
  EXPECT_EQ(eval(*tab, "document.getElementById('q').value"), "Hi there!\u00e9");

  http::Request r;
  r.remoteAddr = "127.0.0.1:9";
  RvlReq req;
  req.r = &r;
  req.zoom = 1;
  req.buttons = "Rt";
  req.url = site->url("/ignored");
  EXPECT_THAT(whatTheUserReads(req), IsEmpty());
  EXPECT_TRUE(landsOn(*tab, "/done.html?q=Hi+there%21%C3%A9")) << eval(*tab, "location.href");
}

TEST_F(Navigation, ClickAtImagePositionOverZoomFollowsTheLink) {
  auto tab = currentTab();
  ASSERT_TRUE(run(loadAction(site->url("/a.html"))));
  http::Request r;
  RvlReq req;
  req.r = &r;
  // At zoom 2 the picture is twice the page: (600,150) on it is (300,75) on the link.
  req.zoom = 2;
  req.mouseX = 600;
  req.mouseY = 150;
  r.remoteAddr = "127.0.0.1:9";
  EXPECT_THAT(whatTheUserReads(req), IsEmpty());
  EXPECT_TRUE(landsOn(*tab, "/b.html"));
}

std::string profileDirOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg.starts_with("--user-data-dir=")) return arg.substr(16);
  }
  return {};
}

TEST(BrowserGone, AnIdleBrowserThatDiedIsReplacedByTheNextRequest) {
  FixtureSite site;
  site.answer("/a.html", page("<title>A</title>"));
  site.start();
  Cancels cancels = install(testOptions());
  http::Request r;
  r.remoteAddr = "127.0.0.1:9";
  RvlReq req;
  req.r = &r;
  req.zoom = 1;
  req.url = site.url("/a.html");
  auto visit = [&] { return whatTheUserReads(req); };

  ASSERT_THAT(visit(), IsEmpty());
  long pid = browserPid();
  std::string profile = profileDirOf(pid);
  ASSERT_FALSE(profile.empty());
  ASSERT_TRUE(std::filesystem::exists(profile));

  auto tab = currentTab();
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  ASSERT_TRUE(rvl::testing::eventually([&] { return tab->ended(); }));
  tab.reset();

  // The request goes ahead in a new browser, and says what the user lost.
  EXPECT_THAT(visit(), ElementsAre(text::kBrowserRestarted));
  EXPECT_EQ(eval(*currentTab(), "document.title"), "A");
  EXPECT_FALSE(std::filesystem::exists(profile));
  EXPECT_NE(browserPid(), pid);

  // The stop sequence: the browser is gone and its profile removed when the cancels return.
  auto live = currentTab();
  long livePid = browserPid();
  std::string liveProfile = profileDirOf(livePid);
  ASSERT_FALSE(liveProfile.empty());
  cancels.tab();
  cancels.browser();
  EXPECT_FALSE(std::filesystem::exists(liveProfile));
  EXPECT_NE(::kill(static_cast<pid_t>(livePid), 0), 0);
  EXPECT_EQ(live->call("Page.reload").error().message, text::kContextCanceled);
}

TEST(BrowserMissing, EveryRequestReportsTheLaunchError) {
  LaunchOptions options = testOptions();
  options.execPath = "/nonexistent";
  Cancels cancels = install(options);
  http::Request r;
  r.remoteAddr = "127.0.0.1:9";
  RvlReq req;
  req.r = &r;
  req.zoom = 1;
  req.url = "http://127.0.0.1:1/";
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(whatTheUserReads(req), ElementsAre(text::kBrowserDidNotStart));
  }
  cancels.tab();
  cancels.browser();
}

}  // namespace
}  // namespace rvl::browser

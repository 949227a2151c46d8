// A browser that hangs never holds a request for good: a server that never answers, a page that
// spins in a script (which costs its tab only), JavaScript dialogs, a "leave page?" question after
// a click and a stopped browser process (which costs the browser) each end in the page or a
// Context error, and the request after works. The deadlines are shortened through the environment
// so that the hangs end quickly.

#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "harness.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

RvlOptions shortDeadlines(const std::vector<std::string>& flags = {}) {
  RvlOptions o;
  o.args = {"-s", "200ms"};
  o.args.insert(o.args.end(), flags.begin(), flags.end());
  o.env = {{"RVL_LOAD_TIMEOUT", "6s"},
           {"RVL_COMMAND_TIMEOUT", "5s"},
           {"RVL_SCREENSHOT_TIMEOUT", "5s"},
           {"RVL_TURN_TIMEOUT", "2s"}};
  return o;
}

class StuckBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    site.handle("/a.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<html><body style='background:#00ff00'>fixture page A</body></html>");
    });
    site.handle("/spin.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<html><body>spinning<script>"
                "onload = () => setTimeout(() => { while (true) {} }, 100);</script></body></html>");
    });
    for (const char* kind : {"alert", "confirm", "prompt"}) {
      site.handle(std::string("/") + kind + ".html", [kind](http::ResponseWriter& w, const http::Request&) {
        answerHtml(w, fmt::format("<html><body>dialog<script>onload = () => {{ document.title = "
                              "String({}('asked by {}')); }};</script></body></html>",
                              kind, kind));
      });
    }
    // The link covers the top left corner; leaving the page asks first.
    site.handle("/leave.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<html><body style='margin:0'><a href='/a.html' style='display:block;width:400px;"
                "height:200px;background:#0000ff'></a><script>onbeforeunload = (e) => {"
                " e.preventDefault(); e.returnValue = 'stay?'; };</script></body></html>");
    });
    // An image from `hungImage`, which holds the browser's load until its deadline.
    site.handle("/stalled.html", [this](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<img src='" + hungImage + "' alt=''><p>Here all the same</p>");
    });
    site.start();
  }

  // An image-map page request that must show the page without any error.
  void expectWorks(RvlProcess& rvl, const std::string& path) {
    MapPage p = requestPage(rvl, "url=" + site.url(path) + "&w=400&h=300&t=png");
    EXPECT_EQ(p.res.body.find(text::kContextError), std::string::npos) << p.res.body;
    EXPECT_FALSE(p.imgPath.empty()) << p.res.body;
  }

  FixtureSite site;
  std::string hungImage;
};

// A page whose load timed out (an image never came) is shown as it stands, under the load's error
// line, with the form keeping the address.
TEST_F(StuckBrowser, HtmlPageWhoseLoadTimedOutIsShownAsItStands) {
  SilentServer silent;
  hungImage = silent.url();
  RvlProcess rvl(shortDeadlines({"-m", "html"}));
  HttpResult res = httpGet(rvl.url("/?m=html&url=" + site.url("/stalled.html")), {.timeout = 60s});
  EXPECT_EQ(res.status, 200) << res.body;
  // The load's own sentence (on a loaded machine perhaps another command's), then the page.
  EXPECT_TRUE(res.body.starts_with("The page did not finish loading within ") || res.body.starts_with("The site did not answer within "))
      << res.body;
  EXPECT_EQ(res.body.find(text::kContextError), std::string::npos) << res.body;
  EXPECT_NE(res.body.find("<p>Here all the same</p>"), std::string::npos) << res.body;
  EXPECT_NE(res.body.find("VALUE=\"" + site.url("/stalled.html") + "\""), std::string::npos) << res.body;
}

TEST_F(StuckBrowser, SilentServerEndsAtTheLoadLimitAndASpinningScriptCostsTheTab) {
  SilentServer silent;
  RvlProcess rvl(shortDeadlines());
  expectWorks(rvl, "/a.html");
  pid_t browser = browserOf(rvl);

  // While the navigation hangs, typing (which stops no load) waits for its turn only as long as
  // allowed.
  auto hung = std::async(std::launch::async, [&] { return requestPage(rvl, "url=" + silent.url()); });
  ASSERT_TRUE(rvl.waitForLog("Processing Navigate Request for " + silent.url()));
  HttpResult waiting = httpGet(rvl.url("/?m=html&k=abc&url=" + site.url("/a.html")));
  EXPECT_EQ(waiting.body.rfind(std::string(text::kBrowserBusy) + "<BR>\n", 0), 0u) << waiting.body;
  EXPECT_TRUE(rvl.waitForLog("the browser is busy: no turn on it within 2 seconds"));

  // The load gives up at its limit; the tab and the browser stay.
  MapPage p = hung.get();
  EXPECT_EQ(p.res.status, 200);
  EXPECT_EQ(p.res.body.rfind(fmt::format(fmt::runtime(text::kSiteSilent), 6) + "<BR>\n", 0), 0u) << p.res.body;
  EXPECT_NE(p.res.body.find("VALUE=\"" + silent.url() + "\""), std::string::npos) << p.res.body;
  EXPECT_EQ(rvl.log().find("Created new"), std::string::npos);
  expectWorks(rvl, "/a.html");

  // The script blocks the page for good once it has loaded; the capture's commands time out and
  // cost the tab, not the browser.
  MapPage spun = requestPage(rvl, "url=" + site.url("/spin.html") + "&w=400&h=300&t=png");
  EXPECT_NE(spun.res.body.find(std::string(text::kPageStoppedAnswering) + "<BR>\n"), std::string::npos) << spun.res.body;
  EXPECT_NE(spun.res.body.find("VALUE=\"" + site.url("/spin.html") + "\""), std::string::npos) << spun.res.body;
  EXPECT_TRUE(rvl.waitForLog(" timed out after 5 seconds"));
  EXPECT_TRUE(rvl.waitForLog(text::kCreatedNewTab));
  // "St" (and anything else) works again at once.
  HttpResult stop = httpGet(rvl.url("/?Fn=St&t=png&url=" + site.url("/spin.html")));
  EXPECT_EQ(stop.body.find(text::kContextError), std::string::npos) << stop.body;
  expectWorks(rvl, "/a.html");
  EXPECT_EQ(browserOf(rvl), browser);
}

TEST_F(StuckBrowser, DialogsAreDismissedAndLeavingAPageIsAccepted) {
  RvlProcess rvl(shortDeadlines());
  for (const char* kind : {"alert", "confirm", "prompt"}) {
    SCOPED_TRACE(kind);
    expectWorks(rvl, std::string("/") + kind + ".html");
    EXPECT_TRUE(rvl.waitForLog(fmt::format("JavaScript {} dialog dismissed: \"asked by {}\"", kind, kind), 5s));
  }

  // The click gives the page the user's gesture, which the browser wants before it asks.
  MapPage leave = requestPage(rvl, "url=" + site.url("/leave.html") + "&w=400&h=300&t=png");
  ASSERT_FALSE(leave.mapPath.empty()) << leave.res.body;
  HttpResult clicked = httpGet(rvl.url(leave.mapPath + "?100,100"));
  EXPECT_EQ(clicked.body.find(text::kContextError), std::string::npos) << clicked.body;
  EXPECT_TRUE(rvl.waitForLog("JavaScript beforeunload dialog accepted", 5s)) << rvl.log();
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/a.html"), 5s)) << rvl.log();
  expectWorks(rvl, "/leave.html");
  expectWorks(rvl, "/a.html");
}

TEST_F(StuckBrowser, StoppedBrowserIsReplaced) {
  RvlProcess rvl(shortDeadlines());
  expectWorks(rvl, "/a.html");
  pid_t browser = browserOf(rvl);
  ASSERT_GT(browser, 0);
  ASSERT_EQ(::kill(browser, SIGSTOP), 0);

  MapPage p = requestPage(rvl, "url=" + site.url("/a.html") + "&w=400&h=300&t=png");
  EXPECT_NE(p.res.body.find(std::string(text::kBrowserStartedAgain) + "<BR>\n"), std::string::npos) << p.res.body;
  EXPECT_TRUE(rvl.waitForLog(" timed out after "));
  EXPECT_TRUE(rvl.waitForLog(text::kCreatedNewContext));
  expectWorks(rvl, "/a.html");
  EXPECT_NE(browserOf(rvl), browser);
  ::kill(browser, SIGCONT);  // harmless if it is gone, as it should be
}

}  // namespace
}  // namespace rvl::e2e

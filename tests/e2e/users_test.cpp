// Users of the proxy, told apart by their address (clients bound to different 127.0.0.x source
// addresses): each has a browser context and tab of its own, so cookies and pages stay with their
// user; one user's hung page holds up nobody else, and that user's "St" or new address ends it at
// once; users waiting on a site that never answers hold no slot of browser work; a page that
// hangs in a script costs its tab, not the user's cookies; a page's own popups
// are closed while a link that opens a window shows its page; the cap on users hands the longest
// idle context to a newcomer, and an idle context is closed; and with -users 0 everybody shares
// one tab as before.


#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

HttpOptions from(const std::string& address) {
  HttpOptions o;
  o.from = address;
  o.timeout = 120s;
  return o;
}

// Counts the lines of the log that hold `text`.
std::size_t count(const std::string& log, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class Users : public ::testing::Test {
 protected:
  void SetUp() override {
    // /set?v sets the cookie "who=v"; /echo shows the cookie it was sent and records it.
    site.handle("/set", [](http::ResponseWriter& w, const http::Request& r) {
      w.setHeader("Set-Cookie", "who=" + r.rawQuery + "; Path=/");
      answerHtml(w, "<html><body>set</body></html>");
    });
    site.handle("/echo", [this](http::ResponseWriter& w, const http::Request& r) {
      std::string cookie;
      for (const auto& [name, value] : r.headers) {
        if (name == "Cookie" || name == "cookie") cookie = value;
      }
      {
        std::lock_guard lock(mu);
        cookies[r.rawQuery] = cookie;
      }
      answerHtml(w, "<html><body>cookie: " + cookie + "</body></html>");
    });
    for (const char* name : {"red", "blue"}) {
      site.handle(fmt::format("/{}.html", name), [name](http::ResponseWriter& w, const http::Request&) {
        answerHtml(w, fmt::format("<html><body style='background:{}'>{}</body></html>", name, name));
      });
    }
    // Its head at once, its body once the test lets it go: the page is loading, but not yet
    // drawn, once its stylesheet has been asked for.
    site.handle("/held.html", [this](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "text/html");
      w.write("<html><head><title>held</title><link rel='stylesheet' href='/held.css'></head>");
      w.flush();
      site.hold();
      w.write("<body style='background:#00ff00'>held</body></html>");
    });
    site.handle("/held.css", [this](http::ResponseWriter& w, const http::Request&) {
      heldCssAsked = true;
      w.setHeader("Content-Type", "text/css");
      w.write("body { margin: 0 }");
    });
    // Busy for `busy` seconds once loaded (the query), or for ever without one.
    site.handle("/busy.html", [](http::ResponseWriter& w, const http::Request& r) {
      std::string until = r.rawQuery.empty() ? "Infinity" : r.rawQuery + " * 1000";
      answerHtml(w, "<html><body>busy<script>onload = () => setTimeout(() => { const end = Date.now() + " +
                        until + "; while (Date.now() < end) {} }, 100);</script></body></html>");
    });
    site.handle("/popups.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<html><body>popups<script>for (let i = 0; i < 5; i++) window.open('/red.html?' + i);"
                    "</script></body></html>");
    });
    // The link covers the top left corner and opens its page in a new window.
    site.handle("/blank.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<html><body style='margin:0'><a href='/blue.html' target='_blank' style='display:block;"
                    "width:400px;height:200px;background:#0000ff'></a></body></html>");
    });
    // Takes the connection and never answers, until the test ends: a site that is down (or a
    // load that hangs); and a page whose picture is on it.
    site.handle("/dead", [this](http::ResponseWriter&, const http::Request&) {
      ++deadAsked;
      site.hold();
    });
    site.handle("/dead-picture.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<html><body>text<img src='/dead'></body></html>");
    });
    site.start();
  }

  std::string cookieSeen(const std::string& key) {
    std::lock_guard lock(mu);
    return cookies[key];
  }

  // A page request of `user`, in image-map mode with a small PNG picture.
  MapPage visit(RvlProcess& rvl, const std::string& user, const std::string& query) {
    return requestPage(rvl, query + "&w=400&h=300&t=png", from(user));
  }
  MapPage load(RvlProcess& rvl, const std::string& user, const std::string& path) {
    return visit(rvl, user, "url=" + site.url(path));
  }

  static RvlOptions options(std::vector<std::string> flags, std::vector<std::pair<std::string, std::string>> env = {}) {
    RvlOptions o;
    o.args = {"-s", "100ms"};
    o.args.insert(o.args.end(), flags.begin(), flags.end());
    o.env = std::move(env);
    return o;
  }

  // The cases with the default flags share one rvl, each with users of their own addresses,
  // reading the log from where it stood when they began; the others start their own.
  static RvlProcess& shared() { return suiteRvl.get(options({})); }
  static void TearDownTestSuite() { suiteRvl.reset(); }

  FixtureSite site;
  std::atomic<bool> heldCssAsked{false};
  std::mutex mu;
  std::map<std::string, std::string> cookies;
  std::atomic<int> deadAsked{0};

 private:
  static inline SharedRvl suiteRvl;
};

constexpr const char* kAlice = "127.0.0.2";
constexpr const char* kBob = "127.0.0.3";
constexpr const char* kCarol = "127.0.0.4";

TEST_F(Users, CookiesAndPagesStayWithTheirUser) {
  RvlProcess& rvl = shared();
  load(rvl, kAlice, "/set?alice");
  load(rvl, kAlice, "/echo?alice");
  load(rvl, kBob, "/echo?bob");
  EXPECT_EQ(cookieSeen("alice"), "who=alice");
  EXPECT_EQ(cookieSeen("bob"), "");

  load(rvl, kAlice, "/red.html");
  load(rvl, kBob, "/blue.html");
  MapPage a = visit(rvl, kAlice, "Fn=Re&url=http://ignored.invalid/");
  MapPage b = visit(rvl, kBob, "Fn=Re&url=http://ignored.invalid/");
  EXPECT_NE(a.res.body.find("<TITLE>RVL " + site.url("/red.html")), std::string::npos) << a.res.body;
  EXPECT_NE(b.res.body.find("<TITLE>RVL " + site.url("/blue.html")), std::string::npos) << b.res.body;
}

TEST_F(Users, AHungLoadHoldsUpNobodyAndStopOrANewAddressEndIt) {
  // The load limit stays a minute: an answer that waited for it would say so.
  RvlProcess& rvl = shared();
  const std::size_t mark = rvl.logSize();
  const char* alice = "127.0.0.31";
  const char* bob = "127.0.0.32";
  load(rvl, alice, "/red.html");
  for (const std::string& next : {std::string("Fn=St&url=http://ignored.invalid/"), "url=" + site.url("/blue.html")}) {
    SCOPED_TRACE(next);
    const int asked = deadAsked;
    auto hung = std::async(std::launch::async, [&] { return load(rvl, alice, "/dead"); });
    // The navigation has reached the site, which holds its answer.
    ASSERT_TRUE(rvl::testing::eventually([&] { return deadAsked > asked; })) << rvl.log();

    MapPage other = load(rvl, bob, "/blue.html");
    EXPECT_EQ(other.res.body.find(text::kContextError), std::string::npos) << other.res.body;
    EXPECT_EQ(hung.wait_for(0s), std::future_status::timeout) << "the hung load ended by itself";

    MapPage acted = visit(rvl, alice, next);
    EXPECT_EQ(acted.res.body.find(text::kContextError), std::string::npos) << acted.res.body;
    EXPECT_FALSE(acted.imgPath.empty()) << acted.res.body;
    MapPage ended = hung.get();
    EXPECT_EQ(ended.res.body.find(text::kContextError), std::string::npos) << ended.res.body;
    EXPECT_FALSE(ended.imgPath.empty()) << ended.res.body;
  }
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/blue.html"), 30s, mark));
  EXPECT_EQ(count(rvl.log(mark), "timed out"), 0u) << rvl.log(mark);
}

// Users waiting on a site that never answers hold no slot of browser work: with a single one,
// three of them (two on the site, one on a page whose picture is there) still leave it to a
// fourth user, whose page comes back while they wait, and they get their time-outs in the end.
TEST_F(Users, UsersWaitingOnADeadSiteHoldUpNobodyElse) {
  RvlProcess rvl(options({"-jobs", "1"}, {{"RVL_LOAD_TIMEOUT", "30s"}}));
  load(rvl, kAlice, "/red.html");  // the browser runs
  struct Waiting {
    const char* user;
    const char* path;
    const char* error;
    std::future<MapPage> page;
  };
  std::vector<Waiting> waiting;
  waiting.push_back({"127.0.0.21", "/dead", "The site did not answer within 30 seconds.", {}});
  waiting.push_back({"127.0.0.22", "/dead", "The site did not answer within 30 seconds.", {}});
  waiting.push_back({"127.0.0.23", "/dead-picture.html", "The page did not finish loading within 30 seconds.", {}});
  for (Waiting& w : waiting) {
    w.page = std::async(std::launch::async, [&rvl, &w, this] { return load(rvl, w.user, w.path); });
  }
  ASSERT_TRUE(rvl::testing::eventually([&] { return deadAsked == 3; })) << rvl.log();

  MapPage other = load(rvl, kAlice, "/blue.html");
  EXPECT_EQ(other.res.body.find(text::kContextError), std::string::npos) << other.res.body;
  EXPECT_FALSE(other.imgPath.empty()) << other.res.body;
  for (Waiting& w : waiting) EXPECT_EQ(w.page.wait_for(0s), std::future_status::timeout) << w.path << " answered";

  for (Waiting& w : waiting) {
    MapPage ended = w.page.get();
    EXPECT_TRUE(ended.res.body.starts_with(w.error)) << ended.res.body;
  }
}

// A new address while the user's page is still loading, but not yet drawn: a load that ends by
// itself moments later is no hung load and is left to end, so its own request gets its picture.
// Stopped at once, that page would never be drawn and its screenshot would wait out its deadline.
TEST_F(Users, ANewAddressLetsALoadAboutToEndFinish) {
  RvlProcess rvl(options({}, {{"RVL_SCREENSHOT_TIMEOUT", "10s"}}));
  load(rvl, kAlice, "/red.html");
  auto held = std::async(std::launch::async, [&] { return load(rvl, kAlice, "/held.html"); });
  ASSERT_TRUE(rvl::testing::eventually([&] { return heldCssAsked.load(); })) << rvl.log();

  // The new address reaches RVL while the page still loads; the page ends by itself right after.
  const std::size_t requests = count(rvl.log(), "Page Request for");
  auto nextPage = std::async(std::launch::async, [&] { return load(rvl, kAlice, "/blue.html"); });
  ASSERT_TRUE(rvl::testing::eventually([&] { return count(rvl.log(), "Page Request for") > requests; })) << rvl.log();
  site.release();
  MapPage next = nextPage.get();
  MapPage first = held.get();
  for (const MapPage* page : {&first, &next}) {
    EXPECT_EQ(page->res.body.find(text::kContextError), std::string::npos) << page->res.body;
    EXPECT_FALSE(page->imgPath.empty()) << page->res.body;
  }
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/held.html")));
  EXPECT_EQ(count(rvl.log(), "timed out"), 0u) << rvl.log();
}

TEST_F(Users, AHungPageCostsItsTabNotTheCookies) {
  RvlProcess rvl(options({}, {{"RVL_COMMAND_TIMEOUT", "3s"}, {"RVL_SCREENSHOT_TIMEOUT", "3s"}}));
  load(rvl, kAlice, "/set?alice");
  load(rvl, kBob, "/set?bob");
  for (const std::string& busy : {std::string("/busy.html?8"), std::string("/busy.html")}) {
    SCOPED_TRACE(busy);
    MapPage p = load(rvl, kAlice, busy);
    EXPECT_NE(p.res.body.find(std::string(text::kPageStoppedAnswering) + "<BR>\n"), std::string::npos) << p.res.body;
    // The next page of the same site loads in a new tab of the same context: cookie and all.
    MapPage next = load(rvl, kAlice, "/echo?alice-after");
    EXPECT_EQ(next.res.body.find(text::kContextError), std::string::npos) << next.res.body;
    EXPECT_EQ(cookieSeen("alice-after"), "who=alice");
  }
  // Nobody else noticed.
  load(rvl, kBob, "/echo?bob-after");
  EXPECT_EQ(cookieSeen("bob-after"), "who=bob");
  EXPECT_EQ(count(rvl.log(), text::kCreatedNewContext), 0u) << rvl.log();
}

TEST_F(Users, APagesOwnPopupsAreClosedAndALinkToANewWindowShowsItsPage) {
  RvlProcess& rvl = shared();
  const std::size_t mark = rvl.logSize();
  const char* alice = "127.0.0.41";
  MapPage p = load(rvl, alice, "/popups.html");
  EXPECT_EQ(p.res.body.find(text::kContextError), std::string::npos) << p.res.body;
  rvl::testing::eventually([&] { return count(rvl.log(mark), "Closing a window that a page opened by itself") >= 5; });
  EXPECT_EQ(count(rvl.log(mark), "Closing a window that a page opened by itself"), 5u) << rvl.log(mark);

  MapPage start = load(rvl, alice, "/blank.html");
  ASSERT_FALSE(start.mapPath.empty()) << start.res.body;
  HttpResult clicked = httpGet(rvl.url(start.mapPath + "?100,100"), from(alice));
  EXPECT_EQ(clicked.body.find(text::kContextError), std::string::npos) << clicked.body;
  EXPECT_NE(clicked.body.find("<TITLE>RVL " + site.url("/blue.html")), std::string::npos) << clicked.body;
}

TEST_F(Users, AThirdUserTakesTheLongestIdleContext) {
  RvlProcess rvl(options({"-users", "2"}));
  load(rvl, kAlice, "/set?alice");
  load(rvl, kBob, "/set?bob");
  load(rvl, kBob, "/red.html");  // Bob was busy since: Alice has been idle longest
  MapPage carol = load(rvl, kCarol, "/echo?carol");
  EXPECT_EQ(carol.res.body.find(text::kContextError), std::string::npos) << carol.res.body;
  EXPECT_EQ(cookieSeen("carol"), "");

  MapPage alice = load(rvl, kAlice, "/echo?alice");
  EXPECT_EQ(alice.res.body.rfind("Your earlier browser session was closed to make room for another user; "
                                 "this is a new one.<BR>\n", 0), 0u)
      << alice.res.body;
  EXPECT_FALSE(alice.imgPath.empty()) << alice.res.body;
  EXPECT_EQ(cookieSeen("alice"), "");
}

TEST_F(Users, AnIdleContextIsClosed) {
  RvlProcess rvl(options({}, {{"RVL_USER_IDLE", "2s"}}));
  load(rvl, kAlice, "/set?alice");
  ASSERT_TRUE(rvl.waitForLog("127.0.0.2 Closing browser context after 2s without use"));
  MapPage alice = load(rvl, kAlice, "/echo?alice");
  EXPECT_EQ(alice.res.body.rfind("Your earlier browser session was closed after 2s without use; this is a new one.<BR>\n", 0), 0u)
      << alice.res.body;
  EXPECT_FALSE(alice.imgPath.empty()) << alice.res.body;
  EXPECT_EQ(cookieSeen("alice"), "");
}

TEST_F(Users, WithNoUsersEverybodySharesOneTab) {
  RvlProcess rvl(options({"-users", "0"}));
  load(rvl, kAlice, "/set?shared");
  load(rvl, kBob, "/echo?bob");
  EXPECT_EQ(cookieSeen("bob"), "who=shared");
  MapPage again = visit(rvl, kCarol, "Fn=Re&url=http://ignored.invalid/");
  EXPECT_NE(again.res.body.find("<TITLE>RVL " + site.url("/echo?bob")), std::string::npos) << again.res.body;
}

}  // namespace
}  // namespace rvl::e2e

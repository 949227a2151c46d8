// Nothing on RVL's own machine is loaded for a user: a service on the loopback is refused whether
// it is typed, asked for through the proxy setting, named by a name that resolves there, or reached
// by a page's frame, image, script, redirect or html mode's image download; the private network
// stays reachable, and -block none loads the loopback too. RVL never renders itself: a page that
// frames RVL's own address makes one page request, not an endless chain of them, and what a page
// in a browser of today asks RVL for is refused.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"
#include "http/allow_list.h"
#include "http/query.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

using text::kRefusedTarget;

// Counts the lines of the log that hold `text`.
std::size_t count(const std::string& log, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// A service that only the machine itself should see, counting who reached it.
struct SecretService {
  explicit SecretService(std::string host = "127.0.0.1") : site(std::move(host)) {
    site.handle("/", [this](http::ResponseWriter& w, const http::Request&) {
      ++visits;
      answerHtml(w, "<html><body>the-secret-text</body></html>");
    });
    site.start();
  }
  FixtureSite site;
  std::atomic<int> visits{0};
};

// A name that this machine's hosts file gives a loopback address, other than "localhost" (which
// RVL refuses by its text): resolving it asks no name server. Empty when there is none.
std::string loopbackNameFromHostsFile() {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, name;
    fields >> address;
    if (!address.starts_with("127.")) continue;
    while (fields >> name) {
      if (name != "localhost" && !name.ends_with(".localhost") && name.find('.') == std::string::npos) return name;
    }
  }
  return {};
}

TEST(RefusedTargets, ALoopbackServiceIsRefusedByEveryWayOfAskingForIt) {
  SecretService secret;
  RvlProcess rvl({.args = {"-block", kDefaultBlock, "-s", "0"}});
  const std::string port = std::to_string(secret.site.port());
  struct Case {
    std::string what;
    std::string query;
  };
  std::vector<Case> cases = {
      {"typed, image-map mode", "url=" + queryEscape(secret.site.url("/"))},
      {"typed, html mode", "m=html&url=" + queryEscape(secret.site.url("/"))},
      {"localhost", "url=" + queryEscape("http://localhost:" + port + "/")},
      {"a name under localhost", "m=html&url=" + queryEscape("http://app.localhost:" + port + "/")},
      {"the short form of the address", "url=" + queryEscape("http://127.1:" + port + "/")},
      {"IPv6 loopback", "url=" + queryEscape("http://[::1]:" + port + "/")},
  };
  // This one goes to the browser, whose relay resolves the name and refuses where it leads.
  if (std::string name = loopbackNameFromHostsFile(); !name.empty()) {
    cases.push_back({"a name that resolves to the loopback", "url=" + queryEscape("http://" + name + ":" + port + "/")});
  }
  for (const Case& c : cases) {
    HttpResult page = httpGet(rvl.url("/?" + c.query), {.timeout = 90s});
    EXPECT_EQ(page.status, 403) << c.what << "\n" << page.body;
    EXPECT_NE(page.body.find(kRefusedTarget), std::string::npos) << c.what << "\n" << page.body;
    // The UI page keeps the address in its field, so the user sees what was refused.
    EXPECT_NE(page.body.find("<INPUT TYPE=\"TEXT\" NAME=\"url\""), std::string::npos) << c.what << "\n" << page.body;
    EXPECT_EQ(page.body.find("the-secret-text"), std::string::npos) << c.what;
  }
  // Through the proxy setting, as lynx sends it.
  std::string proxied = rawExchange(rvl.port(), "GET " + secret.site.url("/") + " HTTP/1.0\r\nUser-Agent: Lynx/2.9\r\n\r\n", 90s);
  EXPECT_NE(proxied.find(" 403 "), std::string::npos) << proxied;
  EXPECT_NE(proxied.find(kRefusedTarget), std::string::npos) << proxied;
  EXPECT_EQ(secret.visits, 0);
  EXPECT_TRUE(rvl.running());
}

// The private network stands in for 127.0.0.1 here: only 127.0.0.2 is refused, so that a page on
// an allowed address can be seen trying every way around the refusal.
TEST(RefusedTargets, APageReachesNothingRefusedThroughTheBrowserOrRvl) {
  SecretService secret("127.0.0.2");
  const std::string hidden = secret.site.url("/");
  FixtureSite site;
  site.handle("/page.html", [&](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body><p>visible-page</p><img src=\"" + hidden + "img.png\" alt=\"hidden-image\">"
                  "<iframe src=\"" + hidden + "frame\"></iframe>"
                  "<script>fetch('" + hidden + "fetch', {mode: 'no-cors'}).catch(() => {});"
                  "new Worker(URL.createObjectURL(new Blob([\"fetch('" + hidden + "worker')\"])));</script>"
                  "</body></html>");
  });
  site.handle("/go", [&](http::ResponseWriter& w, const http::Request&) {
    w.setHeader("Location", hidden + "redirected");
    w.writeHeader(302);
  });
  site.handle("/link.html", [&](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style='margin:0'><a href=\"" + hidden + "clicked\" style='display:block;"
                  "width:400px;height:200px;background:#00f'>hidden-link</a></body></html>");
  });
  site.start();
  RvlProcess rvl({.args = {"-block", "127.0.0.2/32", "-s", "500ms"}});

  MapPage page = requestPage(rvl, "url=" + queryEscape(site.url("/page.html")), {.timeout = 90s});
  EXPECT_EQ(page.res.status, 200) << page.res.body;
  EXPECT_FALSE(page.imgPath.empty()) << page.res.body;
  HttpResult html = httpGet(rvl.url("/?m=html&url=" + queryEscape(site.url("/page.html"))), {.timeout = 90s});
  EXPECT_NE(html.body.find("visible-page"), std::string::npos) << html.body;
  EXPECT_TRUE(rvl.waitForLog("refusing to fetch an address on RVL's own machine")) << rvl.log();
  // A redirect and a click that lead there are answered as the address itself would be.
  HttpResult redirected = httpGet(rvl.url("/?url=" + queryEscape(site.url("/go"))), {.timeout = 90s});
  EXPECT_EQ(redirected.status, 403) << redirected.body;
  EXPECT_NE(redirected.body.find(kRefusedTarget), std::string::npos) << redirected.body;
  MapPage link = requestPage(rvl, "url=" + queryEscape(site.url("/link.html")), {.timeout = 90s});
  ASSERT_FALSE(link.mapPath.empty()) << link.res.body;
  HttpResult clicked = httpGet(rvl.url(link.mapPath + "?20,20"), {.timeout = 90s});
  EXPECT_EQ(clicked.status, 403) << clicked.body;
  EXPECT_NE(clicked.body.find(kRefusedTarget), std::string::npos) << clicked.body;

  EXPECT_TRUE(rvl.waitForLog("Refused a page's connection to \"127.0.0.2\"")) << rvl.log();
  EXPECT_EQ(secret.visits, 0);
}

TEST(RefusedTargets, BlockNoneLoadsTheLoopback) {
  SecretService secret;
  RvlProcess rvl({.args = {"-block", "none", "-m", "html"}});
  HttpResult page = httpGet(rvl.url("/?url=" + queryEscape(secret.site.url("/"))), {.timeout = 90s});
  EXPECT_NE(page.body.find("the-secret-text"), std::string::npos) << page.body;
}

TEST(RvlItself, APageThatFramesRvlMakesOnePageRequest) {
  RvlOptions options;
  options.port = freePort();
  options.args = {"-s", "500ms"};
  FixtureSite site;
  const std::string loop = site.url("/loop.html");
  site.handle("/loop.html", [&](http::ResponseWriter& w, const http::Request&) {
    std::string self = "http://127.0.0.1:" + std::to_string(options.port) + "/?url=" + queryEscape(site.url("/loop.html"));
    answerHtml(w, "<html><body><p>loop</p><iframe src=\"" + self + "\"></iframe><iframe src=\"" + self +
                      "&amp;t=png\"></iframe></body></html>");
  });
  site.start();
  RvlProcess rvl(options);

  MapPage page = requestPage(rvl, "url=" + queryEscape(site.url("/loop.html")), {.timeout = 90s});
  EXPECT_EQ(page.res.status, 200) << page.res.body;
  // The frames loaded (or failed) before the page's load event, and so before the answer.
  EXPECT_EQ(count(rvl.log(), "Page Request for"), 1u) << rvl.log();
  EXPECT_TRUE(rvl.waitForLog("Refused a page's connection to \"127.0.0.1\"")) << rvl.log();
}

TEST(RvlItself, WhatAPageInATodaysBrowserAsksForIsRefused) {
  RvlProcess rvl({.args = {"-b", "/nonexistent-browser"}});
  struct Case {
    std::string request;
    long status;
  };
  const Case cases[] = {
      {"GET /?url=http%3A%2F%2F127.0.0.1%3A9%2F HTTP/1.1\r\nHost: h\r\nConnection: close\r\nSec-Fetch-Dest: iframe\r\n\r\n", 403},
      {"GET /img/AAAAAAAAAAAAAAAAAAAAAA.gif HTTP/1.1\r\nHost: h\r\nConnection: close\r\nSec-Fetch-Site: cross-site\r\n\r\n", 403},
      {"POST /map/AAAAAAAAAAAAAAAAAAAAAA.map HTTP/1.1\r\nHost: h\r\nConnection: close\r\nOrigin: http://example.org\r\n"
       "Content-Length: 0\r\n\r\n", 403},
      // An old browser that sends Origin sends RVL's own with the start page's form.
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\nOrigin: http://h\r\n\r\n", 200},
      {"GET / HTTP/1.0\r\n\r\n", 200},
      // A script's HTTP library (Node's fetch) marks only the mode of its request.
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\nSec-Fetch-Mode: cors\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    std::string answer = rawExchange(rvl.port(), c.request);
    EXPECT_NE(answer.find(" " + std::to_string(c.status) + " "), std::string::npos) << c.request << "\n" << answer;
  }
  EXPECT_EQ(count(rvl.log(), "asked for by a web page, not by a person"), 3u) << rvl.log();
}

}  // namespace
}  // namespace rvl::e2e

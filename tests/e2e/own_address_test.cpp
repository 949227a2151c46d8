// A page shown through the proxy cannot stop it: neither the browser it drives (its relay refuses
// RVL's own address) nor its own downloads reach /shutdown/, and its own address is never loaded
// as a page. Only the owner's own /shutdown/ stops it.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/page_server.h"
#include "app/stop.h"
#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"

namespace rvl::e2e {
namespace {

// A page that asks the proxy at `port` to stop in every way a page can: an image, a script's
// fetch and a link.
std::string stoppingPage(std::uint16_t port) {
  std::string stop = "http://127.0.0.1:" + std::to_string(port) + "/shutdown/";
  return "<html><body><p>Stopping</p><img src=\"" + stop + "\" alt=\"stop-image\">"
         "<script>fetch('" + stop + "', {mode: 'no-cors'});</script>"
         "<p><a href=\"" + stop + "\">stop-link</a></p></body></html>";
}

class OwnAddress : public ::testing::TestWithParam<const char*> {};

TEST_P(OwnAddress, ViewedPageCannotStopTheProxy) {
  const std::string mode = GetParam();
  RvlOptions options;
  options.port = freePort();
  options.args = {"-m", mode, "-s", "500ms"};
  RvlProcess rvl(options);
  FixtureSite site;
  site.handle("/stop.html", [port = options.port](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, stoppingPage(port));
  });
  site.start();

  HttpResult page = httpGet(rvl.url("/?m=" + mode + "&url=" + queryEscape(site.url("/stop.html"))), {.timeout = 90s});
  EXPECT_EQ(page.status, 200) << page.error;
  if (mode == "ismap") {
    // The browser tried /shutdown/ as the page loaded; its relay never connected it to RVL.
    EXPECT_TRUE(rvl.waitForLog("Refused a page's connection to \"127.0.0.1\"")) << rvl.log();
  } else {
    // html mode's own image download never connects to the proxy.
    EXPECT_TRUE(rvl.waitForLog("refusing to fetch the proxy's own address")) << rvl.log();
    // The page's link comes back through the proxy; following it loads nothing.
    std::string stop = "http://127.0.0.1:" + std::to_string(options.port) + "/shutdown/";
    HttpResult followed = httpGet(rvl.url("/?m=html&url=" + queryEscape(stop)), {.timeout = 60s});
    EXPECT_NE(followed.body.find(kOwnAddressNotLoaded), std::string::npos) << followed.body;
  }
  // Typed into the start page, in any spelling of this machine's address, it is not loaded either.
  for (std::string own : {"http://127.0.0.1:" + std::to_string(options.port) + "/shutdown/",
                          "http://localhost:" + std::to_string(options.port) + "/shutdown/"}) {
    HttpResult typed = httpGet(rvl.url("/?m=" + mode + "&url=" + queryEscape(own)), {.timeout = 60s});
    EXPECT_NE(typed.body.find(kOwnAddressNotLoaded), std::string::npos) << own << "\n" << typed.body;
  }
  EXPECT_TRUE(rvl.running());
  EXPECT_EQ(rvl.log().find("Shutdown Request"), std::string::npos) << rvl.log();
  EXPECT_EQ(httpGet(rvl.url("/")).status, 200);

  // The user's own stop, from a plain client, still works.
  HttpResult stopped = httpGet(rvl.url("/shutdown/"));
  EXPECT_EQ(stopped.status, 200);
  EXPECT_EQ(stopped.body, "Shutting down RVL...\n");
  EXPECT_EQ(rvl.waitExit(60s), 1);
}

INSTANTIATE_TEST_SUITE_P(BothModes, OwnAddress, ::testing::Values("ismap", "html"));

// The whole answer to `request` sent from the source address `from` (any 127/8 address is here).
std::string exchangeFrom(const char* from, std::uint16_t port, std::string_view request) {
  RawConnection c(port, from);
  return c.send(request) ? c.readAll(30s) : std::string();
}

// Only the owner (-admin 127.0.0.1, asking in origin form, without the headers of a page) stops
// RVL, sees the footer's stop link and reads the settings on /about/. Everyone else is refused with
// one line and one log line that says who and why, and RVL goes on.
TEST(Owner, OnlyTheOwnerStopsAndSeesTheSettings) {
  RvlProcess rvl({.args = {"-b", "/nonexistent-browser", "-admin", "127.0.0.1"}});
  const std::string port = std::to_string(rvl.port());
  struct Case {
    const char* from;
    std::string request;
    const char* path;
    const char* why;
  } refused[] = {
      {"127.0.0.2", "GET /shutdown/ HTTP/1.0\r\n\r\n", "/shutdown/", "not in the networks of -admin"},
      // An old browser set to use RVL as its proxy sends a page's link to RVL in absolute form.
      {"127.0.0.1", "GET http://127.0.0.1:" + port + "/shutdown/ HTTP/1.0\r\n\r\n", "/shutdown/",
       "sent in proxy form"},
      {"127.0.0.1", "GET http://localhost:" + port + "/shutdown/now HTTP/1.0\r\n\r\n", "/shutdown/now",
       "sent in proxy form"},
      {"127.0.0.1", "GET /shutdown/ HTTP/1.0\r\nSec-Fetch-Dest: image\r\n\r\n", "/shutdown/",
       "asked for by a web page"},
      {"127.0.0.1", "GET /shutdown/ HTTP/1.0\r\nOrigin: http://example.org\r\n\r\n", "/shutdown/",
       "asked for by a web page"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.request);
    std::string answer = exchangeFrom(c.from, rvl.port(), c.request);
    EXPECT_NE(answer.find(" 403 Forbidden\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::string(kNotOwnerText))) << answer;
    std::regex line(std::string("stop\\.cpp:[0-9]+: ") + c.from + ":[0-9]+ Shutdown refused for " +
                    c.path + ": " + c.why);
    // The log is read from RVL's standard error as it comes, so the line may trail the answer.
    EXPECT_TRUE(rvl::testing::eventually([&] { return std::regex_search(rvl.log(), line); })) << rvl.log();
  }
  EXPECT_TRUE(rvl.running());
  EXPECT_EQ(httpGet(rvl.url("/")).status, 200);

  struct Viewer {
    const char* from;
    bool owner;
  } viewers[] = {{"127.0.0.2", false}, {"127.0.0.1", true}};
  for (const auto& v : viewers) {
    SCOPED_TRACE(v.from);
    HttpResult page = httpGet(rvl.url("/"), {.from = v.from});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("/about/\">Ruvelo "), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("/shutdown/\">Shutdown RVL</A>") != std::string::npos, v.owner) << page.body;
    HttpResult about = httpGet(rvl.url("/about/"), {.from = v.from});
    EXPECT_EQ(about.status, 200);
    EXPECT_NE(about.body.find("<H1>Ruvelo "), std::string::npos) << about.body;
    for (auto settings : {"Flags in force", "\n-admin 127.0.0.1\n", "Image maps of recent pages"}) {
      EXPECT_EQ(about.body.find(settings) != std::string::npos, v.owner) << settings << "\n" << about.body;
    }
  }
  // Through the proxy setting even the owner's address is offered no stop.
  std::string proxied = rawExchange(rvl.port(), "GET http://127.0.0.1:" + port + "/ HTTP/1.0\r\n\r\n");
  EXPECT_NE(proxied.find("/about/\">Ruvelo "), std::string::npos) << proxied;
  EXPECT_EQ(proxied.find("Shutdown RVL"), std::string::npos) << proxied;

  // The owner's own plain request (an old browser's: HTTP/1.0, no Host) stops it.
  std::string answer = rawExchange(rvl.port(), "GET /shutdown/ HTTP/1.0\r\n\r\n");
  EXPECT_NE(answer.find("Shutting down RVL..."), std::string::npos) << answer;
  EXPECT_EQ(rvl.waitExit(60s), 1);
}

}  // namespace
}  // namespace rvl::e2e

// A page shown through the proxy cannot stop it: neither the browser it drives (its relay refuses
// RVL's own address) nor its own downloads reach /shutdown/, and its own address is never loaded as a page. The user's own
// /shutdown/ still stops it.

#include <gtest/gtest.h>

#include <string>

#include "app/page_server.h"
#include "harness.h"
#include "rvl/query.h"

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

TEST(OwnAddressRefusal, ModernBrowserHeadersAreRefused) {
  RvlOptions options;
  options.args = {"-b", "/nonexistent-browser"};
  RvlProcess rvl(options);
  for (std::string header : {"Sec-Fetch-Mode: no-cors", "Origin: http://example.org"}) {
    std::string answer = rawExchange(rvl.port(), "GET /shutdown/ HTTP/1.0\r\n" + header + "\r\n\r\n");
    EXPECT_NE(answer.find(" 403 Forbidden\r\n"), std::string::npos) << header << "\n" << answer;
    EXPECT_NE(answer.find("a web page cannot stop RVL"), std::string::npos) << answer;
  }
  EXPECT_TRUE(rvl.running());
  // An old browser's request (HTTP/1.0, no Host) stops it.
  std::string answer = rawExchange(rvl.port(), "GET /shutdown/ HTTP/1.0\r\n\r\n");
  EXPECT_NE(answer.find("Shutting down RVL..."), std::string::npos) << answer;
  EXPECT_EQ(rvl.waitExit(60s), 1);
}

}  // namespace
}  // namespace rvl::e2e
